// Report frame: the statistics trees, the synopsis counters and the reactions to resolver answers.
#include "reporttabsframe.h"

#include "columnfitter.h"
#include "logfeed.h"
#include "reportcellfill.h"
#include "reportresolver.h"
#include "reporttreevocabulary.h"
#include "resolveranswerqueue.h"
#include "rvtlogger.h"
#include "tracestatistics.h"
#include "ui_reporttabsframe.h"
#include "vitalstatisticsrows.h"

ReportTabsFrame::LookupSources ReportTabsFrame::lookupSources() const
{
    if (ownSources)
        return givenSources;
    return traceControl ? traceControl->lookupSources() : LookupSources();
}

void ReportTabsFrame::SetOwnLookupSources(const LookupSources &sources)
{
    ownSources = true;
    givenSources = sources;
}

ResolverAnswerQueue *ReportTabsFrame::resolverAnswers()
{
    if (!answerQueue) {
        answerQueue = new ResolverAnswerQueue(this);
        answerQueue->setHandler(
            [this](const QStringList &asn, const QStringList &host) { applyResolverAnswers(asn, host); });
    }
    return answerQueue;
}

void ReportTabsFrame::IPResolved(QString ip)
{
    resolverAnswers()->addAsn(ip);
}

void ReportTabsFrame::NameAcquired(QString ip)
{
    resolverAnswers()->addHost(ip);
}

void ReportTabsFrame::FlushResolverAnswers()
{
    if (answerQueue)
        answerQueue->flush();
}

void ReportTabsFrame::applyResolverAnswers(const QStringList &asnAnswers, const QStringList &hostAnswers)
{
    const LookupSources sources = lookupSources();
    if (!sources.resolver)
        return;

    // A miss (not expected for an announced address) queues the address
    // again and changes nothing here.
    QHash<QString, ReportCellFill::AsnAnswer> asn;
    for (const QString &ip : asnAnswers) {
        if (asn.contains(ip))
            continue;
        int number = 0;
        QString network;
        if (sources.resolver->GetAsnNetwork(sources.sessionId, ip, sources.lookupSession, number, network,
                                            false))
            asn.insert(ip, {number, ReportCellFill::networkCellText(network)});
    }
    const QSet<QString> onRows = ReportCellFill::fillAsnNetwork(ui->TraceReportTree, asn);

    // The resolver is shared by every window: an answer counts a network
    // crossing only for an address that is a hop of this window's report.
    bool counted = false;
    for (const QString &ip : asnAnswers) {
        if (!onRows.contains(ip))
            continue;
        IncSynNetCount(ReportCellFill::countedNetwork(asn.value(ip)));
        counted = true;
    }

    QHash<QString, QString> names;
    for (const QString &ip : hostAnswers) {
        QString name;
        if (!names.contains(ip) && sources.resolver->GetHost(ip, name))
            names.insert(ip, name);
    }
    ReportCellFill::fillHostNames(ui->TraceReportTree, names);

    if (counted)
        RecomposeSynopsisPage(-1);
}

void ReportTabsFrame::ClearReport()
{
    // Answers that arrived before the new report began belong to the old
    // counts.
    FlushResolverAnswers();
    synopsisHopCount = 0;
    synopsisNetCount = 0;
    networkList.clear();
}

void ReportTabsFrame::IncSynHopCount(QString address)
{
    if (!address.isEmpty())
        ++synopsisHopCount;
}

void ReportTabsFrame::IncSynNetCount(QString network)
{
    if (network.isEmpty())
        return;
    ++synopsisNetCount;
    if (!networkList.contains(network))
        networkList.append(network);
}

void ReportTabsFrame::UpdateStatistics(int protocol, QString targetAddress, QString targetText,
                                       int destinationPort, QString localAddress, int sourcePort,
                                       QString localHostName, QString deviceName, QString startTime,
                                       QString endTime)
{
    RVTLogger::WriteToLog(5, "Prepare images header");
    TraceStatistics::TraceSummary summary;
    summary.protocol = protocol;
    summary.targetAddress = targetAddress;
    summary.targetText = targetText;
    summary.destinationPort = destinationPort;
    summary.localAddress = localAddress;
    summary.sourcePort = sourcePort;
    summary.localHostName = localHostName;
    summary.deviceName = deviceName;
    summary.startTime = startTime;
    summary.finishTime = endTime;

    const TraceStatistics::ReportTally tally =
        TraceStatistics::tallyReport(ui->TraceReportTree, targetAddress);
    RVTLogger::WriteToLog(
        5, QStringLiteral("UpdateStatistics: avgcnt=%1, anomcnt=%2").arg(tally.answering).arg(tally.filters));

    TraceStatistics::TitleLines titles;
    runRow = TraceStatistics::record(*vitalRows, ui->StatTreeWidget, runRow, summary, tally, titles);
    chartTitleLine1 = titles.line1;
    tracedTarget = targetText;

    // Every trace ends here: the columns grow toward what it brought, as far
    // as the window has room (a report on a tab not shown, once shown).
    ColumnFitter::of(ui->TraceReportTree)->fitContentsWhenShown();
    // Measuring every row of a long Run at every trace would make its end
    // cost more and more.
    if (QTreeWidgetItem *added = vitalRows->newest())
        ColumnFitter::of(ui->SessionStatTreeWidget)
            ->fitRow(ui->SessionStatTreeWidget->indexOfTopLevelItem(added));
    ColumnFitter::of(ui->StatTreeWidget)->fitContents();
    chartTitleLine2 = titles.line2;
}

void ReportTabsFrame::logStatisticsNote(const QString &text)
{
    RVTLogger::WriteToLog(5, text);
    AppendLogLine(text);
    // A note is rare: it need not wait for the lines after it.
    FlushLogs();
}

void ReportTabsFrame::AppendLogLine(const QString &line)
{
    traceLog->append(line);
    sessionLog->append(line);
}

void ReportTabsFrame::FlushLogs()
{
    traceLog->flush();
    sessionLog->flush();
}

bool ReportTabsFrame::isTraceBlocked()
{
    return TraceStatistics::isBlocked(ui->TraceReportTree);
}
