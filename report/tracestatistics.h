#pragma once

#include <QString>

class QTreeWidget;
class QTreeWidgetItem;
class VitalStatisticsRows;

// What the statistics trees record of one finished trace: plain functions
// over the report tree and the two statistics trees, so they run without a
// window.
namespace TraceStatistics
{

// The trace summary the main window copies when a session ends.
struct TraceSummary {
    int protocol = 0;      // VeltProtocol
    QString targetAddress; // dotted
    QString targetText;    // the target as the session names it
    int destinationPort = 0;
    QString localAddress; // dotted
    int sourcePort = 0;
    QString localHostName; // reverse name of the local address; may be empty
    QString deviceName;    // capture device
    QString startTime;     // time texts, " UTC" appended in UTC mode
    QString finishTime;
};

// What the top-level rows of a finished report tree say.
struct ReportTally {
    int distance = 0;  // largest hop number (a silent run gives its first TTL)
    int answering = 0; // rows with an address
    int filters = 0;   // silent runs plus coloured (anomalous) rows with an address
    bool hasTargetLatency = false;
    double targetLatency = 0.0; // "Avg Latency" of the last row of the target address, ms
};

// "TCP", "UDP", "ICMP" by VeltProtocol; empty for an unknown value.
QString protocolName(int protocol);

ReportTally tallyReport(const QTreeWidget *reportTree, const QString &targetAddress);

// The two title lines drawn above the chart and map pictures.
struct TitleLines {
    QString line1;
    QString line2;
};

// Adds the trace's row to "Vital Statistics", creates or updates the Run's
// row in "Session Statistics" and returns it (the tree owns it). runRow is
// the Run's row so far, null for the first trace of a Run.
QTreeWidgetItem *record(VitalStatisticsRows &vital, QTreeWidget *session, QTreeWidgetItem *runRow,
                        const TraceSummary &summary, const ReportTally &tally, TitleLines &titles);

// True when the trace did not reach its target: the last top-level row is
// silent, or there is no row at all.
bool isBlocked(const QTreeWidget *reportTree);

} // namespace TraceStatistics
