#pragma once

// The values the preferences dialog edits: read from the store with the
// dialog's own defaults, edited as a copy, written back together.

#include <QColor>

struct Preferences {
    bool utcTime = true;
    bool advancedProbeOptions = false;   // stored inverted, as "General/advoppdisable"
    bool advancedTracingOptions = false; // stored inverted, as "General/advoptdisable"
    bool updateCheckAtStartup = true;    // stored inverted, as "General/chkupddisable"
    int logLevel = 0;
    int tcpSourcePort = 53;
    bool tcpRandomSource = false;
    int tcpDestinationPort = 80;
    int udpSourcePort = 53;
    bool udpRandomSource = false;
    int udpDestinationPort = 53;
    // 1 Nedrik, 0 RIPE NCC; the stored 2 (Team Cymru) has no control and
    // shows as Nedrik, which OK then stores.
    bool asnFromNedrik = true;
    QColor primaryGraph;
    QColor neglected;
    QColor inspectingFirewall;
    QColor filteringFirewall;
    QColor bsdBug;
    bool geoEnabled = true;
    bool geoFromNedrik = true;

    static Preferences load();
    // Writes every key, even unchanged ones, and flushes the store.
    void save() const;
};
