// The target synopsis of a main window: the request the report frame fills
// before each run, and the pages of the last finished job.
#pragma once

#include "synopsisrequest.h"

#include <QObject>

class SynopsisThread;

// Lives on the GUI thread. The report frame writes the request members,
// calls GenerateSynopsis() and shows what the signals announce; it reads
// the result members only after synopsisReady() (they change only then, and
// are emptied by GenerateSynopsis()).
class SynopsisGenerator : public QObject
{
    Q_OBJECT

public:
    explicit SynopsisGenerator(QObject *parent);
    ~SynopsisGenerator() override;

    // Starts a job for the request below; returns at once. The job of an
    // earlier request is abandoned and nothing it still reports applies.
    void GenerateSynopsis();

    // Request.
    QList<QDnsMailExchangeRecord> mxRecords; // MX records of the e-mail domain (from the DNS dialog)
    QList<QHostAddress> aRecords;            // A records, used only when there are no MX records
    QString emailAddress;                    // the e-mail target as typed
    QString emailDomain;                     // the part after "@"
    QString host;                            // the host to analyse (for e-mail: the chosen server)
    bool emailMode = false;                  // the target is an e-mail address
    bool nedrikSource = false;               // the resolver's AS data source is Nedrik
    _velt_session_params *session = nullptr; // the window's lookup session, not owned

    // Result of the last finished job.
    QStringList emailPages;                                // e-mail section, one page per mail record
    std::vector<std::unique_ptr<SynopsisByEmail>> records; // one record per analysed host
    int selected = 0;                                      // record the page shows first
    QString statusText;                                    // progress or idle text on show
    bool emailResult = false;                              // the job ran in e-mail mode

    SynopsisThread *thread;

signals:
    // A step started: show statusText in the progress frame, hide the page.
    void synopsisProgress(const QString &statusText);
    // The job finished: compose the page with record `selected` and show it.
    void synopsisReady(int selected);
    // The job was abandoned: show statusText in place of the page.
    void synopsisIdle(const QString &statusText);

protected:
    bool event(QEvent *event) override;

private:
    quint64 currentSerial = 0; // the job whose events apply
};
