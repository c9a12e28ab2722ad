// What a synopsis job analyses, and what it hands back.
#pragma once

#include "synopsisbyemail.h"

#include <QDnsMailExchangeRecord>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

struct _velt_session_params;

struct SynopsisRequest {
    QList<QDnsMailExchangeRecord> mxRecords; // MX records of the e-mail domain
    QList<QHostAddress> aRecords;            // its A records, used only without MX records
    QString emailAddress;                    // the e-mail target as typed
    QString emailDomain;                     // the part after "@"
    QString host;                            // the host to analyse (for e-mail: the chosen server)
    bool emailMode = false;                  // the target is an e-mail address
    bool nedrikSource = false;               // routing from Nedrik (else RIPE RIS)
    _velt_session_params *session = nullptr; // the window's lookup session, not owned
};

// The pages of one finished job, handed over whole to the GUI thread.
struct SynopsisResult {
    QStringList emailPages;                                // one page per mail record
    std::vector<std::unique_ptr<SynopsisByEmail>> records; // one per analysed host
    int selected = 0;                                      // record the page shows first
    bool emailResult = false;                              // the job ran in e-mail mode
};
