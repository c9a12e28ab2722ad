/*
 * Records one finished trace in the statistics trees. tallyReport reads the report tree's
 * top-level rows into a ReportTally, and record turns that tally and the session's TraceSummary
 * into a row for "Vital Statistics". It also creates or updates the Run's row in "Session
 * Statistics" and writes the two title lines. The Run's row keeps its count of latency traces and
 * their exact mean in item data, so each later trace can update the mean without the rounded text.
 * isBlocked reads only the last report row.
 */
#include "tracestatistics.h"

#include "reporttreevocabulary.h"
#include "statisticsrowitem.h"
#include "vitalstatisticsrows.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QLocale>
#include <QTreeWidget>

#include <cmath>

namespace
{

// How many traces of the Run took part in its "Avg Latency" (column 4), and
// their exact mean: the text shows it to the hundredth, as the report does.
const int LatencyTracesRole = Qt::UserRole + 2;
const int LatencyMeanRole = Qt::UserRole + 3;

// Began and Ended come from StatisticsRowItem, so setTime writes the columns that the item treats
// as times.
enum StatisticsColumn {
    SourceCol = 0,
    TargetCol = 1,
    ProtocolCol = 2,
    DistanceCol = 3,
    AvgLatencyCol = 4,
    BeganCol = StatisticsRowItem::TraceBeganColumn,
    EndedCol = StatisticsRowItem::TraceEndedColumn,
    FiltersCol = 7,
};

// Looks texts up in the "ReportTabsFrame" translation context.
QString tr(const char *text)
{
    return QCoreApplication::translate("ReportTabsFrame", text);
}

QString latencyText(double ms)
{
    // Rounds to the hundredth and prints the shortest form: 12.3456 gives "12.35", 20.0 gives
    // "20".
    return QString::number(std::round(ms * 100.0) / 100.0, 'g', QLocale::FloatingPointShortest);
}

// One row per Run: few enough for Qt's sorting, which re-sorts all rows
// after an insertion.
void sortNewestFirst(QTreeWidget *tree)
{
    // Re-sorts by the header's current column and order, and only when the tree sorts at all.
    if (tree->isSortingEnabled())
        tree->sortItems(tree->sortColumn(), tree->header()->sortIndicatorOrder());
}

} // namespace

namespace TraceStatistics
{

// Both 0 and 4 read as TCP, and both 2 and 3 as ICMP.
QString protocolName(int protocol)
{
    switch (protocol) {
    case 0: return QStringLiteral("TCP");
    case 1: return QStringLiteral("UDP");
    case 2:
    case 3: return QStringLiteral("ICMP");
    case 4: return QStringLiteral("TCP");
    default: return QString();
    }
}

// Example: rows hop 1 answered, hop 2 silent, hop 3 the target at 20.5 ms give distance 3,
// answering 2, filters 1 and target latency 20.5.
ReportTally tallyReport(const QTreeWidget *reportTree, const QString &targetAddress)
{
    ReportTally tally;
    for (int i = 0; i < reportTree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = reportTree->topLevelItem(i);
        // Silent rows count toward the distance too.
        tally.distance = qMax(tally.distance, row->text(HopColumn).toInt());
        const QString address = row->text(AddressColumn);
        if (address.isEmpty()) {
            ++tally.filters;
            continue;
        }
        ++tally.answering;
        // A hop cell with a background marks an anomalous row, which is both answering and a
        // filter.
        if (row->data(HopColumn, Qt::BackgroundRole).isValid())
            ++tally.filters;
        // Each later match overwrites, so the last row of the target address wins.
        if (address == targetAddress) {
            tally.hasTargetLatency = true;
            tally.targetLatency = row->text(AvgLatencyColumn).toDouble();
        }
    }
    return tally;
}

QTreeWidgetItem *record(VitalStatisticsRows &vital, QTreeWidget *session, QTreeWidgetItem *runRow,
                        const TraceSummary &summary, const ReportTally &tally, TitleLines &titles)
{
    const QString protocol = protocolName(summary.protocol);
    // ICMP traces have no ports, so the title, source and target leave them out.
    const bool icmp = summary.protocol == 2 || summary.protocol == 3;
    titles.line1 =
        icmp ? tr("Ruvanta %1 trace from %2 to %3").arg(protocol, summary.localAddress, summary.targetText)
             : tr("Ruvanta %1 trace from %2:%3 to %4:%5")
                   .arg(protocol, summary.localAddress, QString::number(summary.sourcePort),
                        summary.targetText, QString::number(summary.destinationPort));

    const QString suffix = summary.localHostName.isEmpty() ? QString() : ": " + summary.localHostName;
    const QString source =
        icmp
            ? QStringLiteral("%1 (%2%3)").arg(summary.localAddress, summary.deviceName, suffix)
            : QStringLiteral("%1:%2 (%3%4)")
                  .arg(summary.localAddress, QString::number(summary.sourcePort), summary.deviceName, suffix);
    const QString target =
        icmp ? summary.targetText
             : QStringLiteral("%1:%2").arg(summary.targetText, QString::number(summary.destinationPort));
    // A trace without a finish time shows its start time as its end.
    const QString finish = summary.finishTime.isEmpty() ? summary.startTime : summary.finishTime;
    const QString latency = tally.hasTargetLatency ? latencyText(tally.targetLatency) : QString();

    // Writes every column; it is used for the Vital row and for a new Run row.
    auto fill = [&](StatisticsRowItem *row) {
        row->setText(SourceCol, source);
        row->setText(TargetCol, target);
        row->setText(ProtocolCol, protocol);
        row->setText(DistanceCol, QString::number(tally.distance));
        row->setText(AvgLatencyCol, latency);
        // This trace counts once toward the Run's mean only if it reached the target.
        row->setData(AvgLatencyCol, LatencyTracesRole, tally.hasTargetLatency ? 1 : 0);
        row->setData(AvgLatencyCol, LatencyMeanRole, tally.hasTargetLatency ? tally.targetLatency : 0.0);
        row->setTime(BeganCol, summary.startTime);
        row->setTime(EndedCol, finish);
        row->setText(FiltersCol, QString::number(tally.filters));
    };

    // Every trace gets its own Vital row, whatever happens to the Run row.
    auto *vitalRow = new StatisticsRowItem;
    fill(vitalRow);
    vital.add(vitalRow);

    // A null runRow, or one that is not a StatisticsRowItem, starts a new Run row.
    auto *run = dynamic_cast<StatisticsRowItem *>(runRow);
    if (!run) {
        run = new StatisticsRowItem;
        fill(run);
        session->addTopLevelItem(run);
        titles.line2 = tr("Began: %1 Ended: %2").arg(summary.startTime, finish);
    } else {
        // The Run keeps its shortest distance: a Run at 12 and a trace at 10 give 10.
        run->setText(DistanceCol, QString::number(qMin(tally.distance, run->text(DistanceCol).toInt())));
        // The Run's latency is the mean over its traces that reached the
        // target; a trace without a target latency leaves it as it was.
        if (tally.answering != 0 && tally.hasTargetLatency) {
            const int traces = run->data(AvgLatencyCol, LatencyTracesRole).toInt();
            // The stored mean is read only once a trace has counted.
            const double mean = traces > 0 ? run->data(AvgLatencyCol, LatencyMeanRole).toDouble() : 0.0;
            // Example: 2 traces with a mean of 20 and a new latency of 26 give (40 + 26) / 3 = 22.
            const double updated = (mean * traces + tally.targetLatency) / (traces + 1);
            run->setData(AvgLatencyCol, LatencyTracesRole, traces + 1);
            run->setData(AvgLatencyCol, LatencyMeanRole, updated);
            run->setText(AvgLatencyCol, latencyText(updated));
        }
        titles.line2 = tr("Began: %1 Ended: %2").arg(run->text(BeganCol), finish);
        run->restamp();
        run->setTime(EndedCol, finish);
        // Filters show the latest trace's count; they are not summed.
        run->setText(FiltersCol, QString::number(tally.filters));
    }
    // The updated values may move the Run row.
    sortNewestFirst(session);
    // The caller passes this back as runRow for the Run's next trace.
    return run;
}

bool isBlocked(const QTreeWidget *reportTree)
{
    const int rows = reportTree->topLevelItemCount();
    // An empty report counts as blocked.
    return rows == 0 || reportTree->topLevelItem(rows - 1)->text(AddressColumn).isEmpty();
}

} // namespace TraceStatistics
