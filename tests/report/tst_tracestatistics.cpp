// The statistics trees after traces: one row per trace in "Vital
// Statistics", one per Run in "Session Statistics", sorted by the instant a
// trace ended; the tally of a report tree; a blocked trace.
#include "grabfolder.h"
#include "reportfixtures.h"
#include "reporttabsframe.h"
#include "reporttabsframeui.h"
#include "reporttreebuilder.h"
#include "reporttreedelegate.h"
#include "reporttreefixture.h"
#include "statisticsrowitem.h"
#include "testsettings.h"
#include "tracestatistics.h"
#include "vitalstatisticsrows.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QSignalSpy>
#include <QTextBrowser>
#include <QtTest>

using namespace TraceStatistics;

namespace
{

// Both statistics trees as the report frame sets them up.
void setUpStatisticsTree(QTreeWidget &tree)
{
    tree.setColumnCount(9);
    tree.setHeaderLabels({"Source", "Target", "Protocol", "Distance", "Avg Latency", "Trace Began",
                          "Trace Ended", "Filters", ""});
    tree.setSortingEnabled(true);
    tree.sortByColumn(6, Qt::DescendingOrder);
}

// "Vital Statistics" as the report frame sets it up; the tree owns the
// keeper.
VitalStatisticsRows &vitalRows(QTreeWidget &tree, int limit = VitalStatisticsRows::DefaultLimit)
{
    setUpStatisticsTree(tree);
    return *new VitalStatisticsRows(&tree, limit);
}

TraceSummary summary(int protocol, const QString &start, const QString &finish)
{
    TraceSummary s;
    s.protocol = protocol;
    s.targetAddress = "93.184.216.34";
    s.targetText = "www.example.com";
    s.destinationPort = 80;
    s.localAddress = "10.0.0.5";
    s.sourcePort = 40000;
    s.localHostName = "desk.home.test";
    s.deviceName = "eth0";
    s.startTime = start;
    s.finishTime = finish;
    return s;
}

// A report frame in a window of its own, with private settings.
struct FrameOnTop {
    FrameOnTop() : frame(new ReportTabsFrame(&top))
    {
        top.resize(1000, 500);
        frame->resize(1000, 500);
    }
    TestSettings settings;
    QWidget top;
    ReportTabsFrame *frame;
};

QStringList column(const QTreeWidget &tree, int c)
{
    QStringList texts;
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        texts << tree.topLevelItem(i)->text(c);
    return texts;
}

} // namespace

class TestTraceStatistics : public QObject
{
    Q_OBJECT

private slots:
    void tallyOfARealisticReport()
    {
        RVTRepModel model;
        addRealisticTrace(model);
        QTreeWidget tree;
        ReportTreeDelegate delegate;
        setUpReportTree(tree, delegate);
        ReportTreeBuilder::GenerateDisplayTree(&model, &tree, &delegate, true);

        const ReportTally tally = tallyReport(&tree, "93.184.216.34");
        QCOMPARE(tally.distance, 9);  // the walk stops at the target
        QCOMPARE(tally.answering, 7); // hops 1, 2, 5, 6, 7, 8, 9
        QCOMPARE(tally.filters, 2);   // the silent run 3-4 and the anomalous hop 8
        QVERIFY(tally.hasTargetLatency);
        QCOMPARE(tally.targetLatency, tree.topLevelItem(7)->text(AvgLatencyColumn).toDouble());
        QVERIFY(!isBlocked(&tree));

        QVERIFY(!tallyReport(&tree, "198.51.100.1").hasTargetLatency);
    }

    void blockedReports()
    {
        QTreeWidget tree;
        ReportTreeDelegate delegate;
        setUpReportTree(tree, delegate);
        QVERIFY(isBlocked(&tree)); // no rows at all

        RVTRepModel model;
        model.firstTtl = 1;
        model.targetAddress = "93.184.216.34";
        addProbes(model, {{1, "62.115.42.118", 5.0, 0}, {2, "", 0, 0}, {3, "", 0, 0}});
        ReportTreeBuilder::GenerateDisplayTree(&model, &tree, &delegate, true);
        QCOMPARE(tree.topLevelItemCount(), 2);
        QVERIFY(isBlocked(&tree)); // ends in a silent run
    }

    void emptyReportGivesARowWithoutLatency()
    {
        QTreeWidget report, vital, session;
        VitalStatisticsRows &rows = vitalRows(vital);
        setUpStatisticsTree(session);
        TitleLines titles;
        QTreeWidgetItem *run = record(rows, &session, nullptr, summary(0, "01-Mar-26 10:00:00", ""),
                                      tallyReport(&report, "93.184.216.34"), titles);
        QVERIFY(run);
        QCOMPARE(vital.topLevelItemCount(), 1);
        const QTreeWidgetItem *row = vital.topLevelItem(0);
        QCOMPARE(row->text(0), QString("10.0.0.5:40000 (eth0: desk.home.test)"));
        QCOMPARE(row->text(1), QString("www.example.com:80"));
        QCOMPARE(row->text(2), QString("TCP"));
        QCOMPARE(row->text(3), QString("0"));
        QCOMPARE(row->text(4), QString());
        QCOMPARE(row->text(6), QString("01-Mar-26 10:00:00")); // no finish time: the start stands in
        QCOMPARE(row->text(7), QString("0"));
        QCOMPARE(titles.line1, QString("Ruvanta TCP trace from 10.0.0.5:40000 to www.example.com:80"));
        QCOMPARE(titles.line2, QString("Began: 01-Mar-26 10:00:00 Ended: 01-Mar-26 10:00:00"));
    }

    void icmpNamesNoPorts_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QString>("name");
        QTest::newRow("ICMP echo") << 2 << "ICMP";
        QTest::newRow("ICMP traceroute option") << 3 << "ICMP";
    }

    void icmpNamesNoPorts()
    {
        QFETCH(int, protocol);
        QFETCH(QString, name);
        QTreeWidget report, vital, session;
        VitalStatisticsRows &rows = vitalRows(vital);
        setUpStatisticsTree(session);
        TraceSummary s = summary(protocol, "01-Mar-26 10:00:00", "01-Mar-26 10:00:09");
        s.localHostName.clear();
        TitleLines titles;
        record(rows, &session, nullptr, s, tallyReport(&report, s.targetAddress), titles);
        QCOMPARE(titles.line1, "Ruvanta " + name + " trace from 10.0.0.5 to www.example.com");
        QCOMPARE(vital.topLevelItem(0)->text(0), QString("10.0.0.5 (eth0)"));
        QCOMPARE(vital.topLevelItem(0)->text(1), QString("www.example.com"));
    }

    void protocolNames()
    {
        QCOMPARE(protocolName(1), QString("UDP"));
        QCOMPARE(protocolName(4), QString("TCP"));
        QCOMPARE(protocolName(9), QString());
    }

    // Traces of one Run across the end of February, and a second Run: the
    // newest ending sorts first although "01-Mar" sorts before "28-Feb" as
    // text; the Run's row keeps the first start and the smallest distance.
    void severalTracesAcrossAMonthBoundary()
    {
        QTreeWidget vital, session;
        VitalStatisticsRows &rows = vitalRows(vital);
        setUpStatisticsTree(session);
        auto traceOf = [](int distance, bool reached, double latency) {
            ReportTally t;
            t.distance = distance;
            t.answering = distance;
            t.hasTargetLatency = reached;
            t.targetLatency = latency;
            t.filters = distance % 3;
            return t;
        };
        TitleLines titles;
        QTreeWidgetItem *run = nullptr;
        run = record(rows, &session, run, summary(0, "28-Feb-26 23:59:50", "28-Feb-26 23:59:58"),
                     traceOf(9, true, 40.0), titles);
        run = record(rows, &session, run, summary(0, "28-Feb-26 23:59:59", "01-Mar-26 00:00:07"),
                     traceOf(7, true, 50.0), titles);
        run = record(rows, &session, run, summary(0, "01-Mar-26 00:00:08", "01-Mar-26 00:00:15"),
                     traceOf(8, false, 0.0), titles);
        QCOMPARE(vital.topLevelItemCount(), 3);
        QCOMPARE(session.topLevelItemCount(), 1);
        QCOMPARE(column(vital, 6),
                 QStringList({"01-Mar-26 00:00:15", "01-Mar-26 00:00:07", "28-Feb-26 23:59:58"}));
        QCOMPARE(run->text(3), QString("7"));
        QCOMPARE(run->text(4), QString("45")); // mean of the traces that reached the target
        QCOMPARE(run->text(5), QString("28-Feb-26 23:59:50"));
        QCOMPARE(run->text(6), QString("01-Mar-26 00:00:15"));
        QCOMPARE(run->text(7), QString("2"));
        QCOMPARE(titles.line2, QString("Began: 28-Feb-26 23:59:50 Ended: 01-Mar-26 00:00:15"));
        // A new Run, a year later and in UTC mode: a row of its own, on top.
        vital.clear();
        QTreeWidgetItem *next =
            record(rows, &session, nullptr, summary(1, "02-Jan-27 08:00:00 UTC", "02-Jan-27 08:00:04 UTC"),
                   traceOf(5, true, 12.5), titles);
        QVERIFY(next != run);
        QCOMPARE(column(session, 6), QStringList({"02-Jan-27 08:00:04 UTC", "01-Mar-26 00:00:15"}));
        QCOMPARE(next->text(4), QString("12.5"));

        // Sorting by the start instead, oldest first.
        session.sortByColumn(5, Qt::AscendingOrder);
        QCOMPARE(column(session, 5), QStringList({"28-Feb-26 23:59:50", "02-Jan-27 08:00:00 UTC"}));
    }

    // A Run's mean with a long tail shows, and is exported, to the
    // hundredth; later means still start from the exact value.
    void runMeanShowsTheHundredth()
    {
        QTreeWidget vital, session;
        VitalStatisticsRows &rows = vitalRows(vital);
        setUpStatisticsTree(session);
        TitleLines titles;
        QTreeWidgetItem *run = nullptr;
        for (double latency : {40.0, 50.0, 102.2166}) {
            ReportTally t;
            t.distance = t.answering = 9;
            t.hasTargetLatency = true;
            t.targetLatency = latency;
            run = record(rows, &session, run, summary(0, "01-Mar-26 00:00:16", "01-Mar-26 00:00:17"), t,
                         titles);
        }
        QCOMPARE(run->text(4), QString("64.07"));
        ReportTally last;
        last.distance = last.answering = 9;
        last.hasTargetLatency = true;
        last.targetLatency = 0.0038;
        run =
            record(rows, &session, run, summary(0, "01-Mar-26 00:00:18", "01-Mar-26 00:00:19"), last, titles);
        QCOMPARE(run->text(4), QString("48.06")); // 48.0551, where the shown 64.07 would give 48.05
    }

    void equalSecondsKeepTheNewerOnTop()
    {
        QTreeWidget vital, session;
        VitalStatisticsRows &rows = vitalRows(vital);
        setUpStatisticsTree(session);
        TitleLines titles;
        QTreeWidgetItem *run = nullptr;
        for (int i = 0; i < 4; ++i) {
            ReportTally t;
            t.distance = 10 + i; // tells the rows apart
            run = record(rows, &session, run, summary(0, "05-May-26 12:00:00", "05-May-26 12:00:01"), t,
                         titles);
        }
        QCOMPARE(column(vital, 3), QStringList({"13", "12", "11", "10"}));
    }

    // Rows are placed, not re-sorted: whatever column the user sorts by, the
    // tree reads as a full sort would leave it, also with end times out of
    // order (a clock set back) and equal seconds.
    void rowsTakeTheirSortedPlace_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<Qt::SortOrder>("order");
        QTest::newRow("ended, newest first") << 6 << Qt::DescendingOrder;
        QTest::newRow("ended, oldest first") << 6 << Qt::AscendingOrder;
        QTest::newRow("began") << 5 << Qt::AscendingOrder;
        QTest::newRow("distance") << 3 << Qt::AscendingOrder;
        QTest::newRow("latency, empty last") << 4 << Qt::DescendingOrder;
        QTest::newRow("target text") << 1 << Qt::DescendingOrder;
    }

    void rowsTakeTheirSortedPlace()
    {
        QFETCH(int, column);
        QFETCH(Qt::SortOrder, order);
        QTreeWidget vital, session;
        VitalStatisticsRows &rows = vitalRows(vital);
        setUpStatisticsTree(session);
        const QStringList ends = {"10-Jun-26 10:00:05", "10-Jun-26 10:00:09", "10-Jun-26 09:59:58",
                                  "10-Jun-26 10:00:09", "09-Jun-26 23:00:00", "10-Jun-26 10:00:05",
                                  "11-Jun-26 00:00:01", "10-Jun-26 10:00:09"};
        TitleLines titles;
        QTreeWidgetItem *run = nullptr;
        for (int i = 0; i < ends.size(); ++i) {
            if (i == 3) // the user sorts by a column while rows keep coming
                vital.header()->setSortIndicator(column, order);
            ReportTally t;
            t.distance = (i * 5) % 7;
            t.answering = t.distance;
            t.hasTargetLatency = i % 3 != 0;
            t.targetLatency = 10.0 + (i * 3) % 4;
            TraceSummary s = summary(i % 2, ends[i], ends[i]);
            s.targetText = i % 2 ? "b.example" : "a.example";
            run = record(rows, &session, run, s, t, titles);
        }
        QCOMPARE(vital.topLevelItemCount(), ends.size());
        QCOMPARE(vital.header()->sortIndicatorSection(), column);
        QCOMPARE(vital.header()->sortIndicatorOrder(), order);
        QList<QTreeWidgetItem *> placed;
        for (int i = 0; i < vital.topLevelItemCount(); ++i)
            placed << vital.topLevelItem(i);
        vital.sortItems(column, order);
        for (int i = 0; i < vital.topLevelItemCount(); ++i)
            QVERIFY2(placed[i] == vital.topLevelItem(i), qPrintable(QString("row %1").arg(i)));
    }

    // Beyond the limit the oldest trace's row goes (not the last row shown),
    // the Stats tab and the log say so once, and the Run's row still counts
    // every trace.
    void oldestRowsDroppedBeyondTheLimit()
    {
        QTreeWidget vital, session;
        VitalStatisticsRows &rows = vitalRows(vital, 3);
        setUpStatisticsTree(session);
        vital.sortByColumn(3, Qt::AscendingOrder); // by distance: the oldest trace is not at an end
        QSignalSpy began(&rows, &VitalStatisticsRows::droppingBegan);
        const int distances[] = {4, 9, 6, 12, 5};
        TitleLines titles;
        QTreeWidgetItem *run = nullptr;
        for (int i = 0; i < 5; ++i) {
            ReportTally t;
            t.distance = distances[i];
            t.answering = t.distance;
            t.hasTargetLatency = true;
            t.targetLatency = 10.0 * (i + 1);
            t.filters = i;
            const QString start = QString("10-Jun-26 10:00:%1").arg(i * 10, 2, 10, QChar('0'));
            run = record(rows, &session, run, summary(0, start, start), t, titles);
        }
        QCOMPARE(column(vital, 3), QStringList({"5", "6", "12"})); // traces 3 to 5
        QCOMPARE(rows.dropped(), 2);
        QVERIFY(!rows.note()->isHidden());
        QCOMPARE(rows.note()->text(), VitalStatisticsRows::noteText(3));
        QVERIFY(rows.note()->text().contains("3 traces"));
        QCOMPARE(began.count(), 1);
        QCOMPARE(began.at(0).at(0).toString(), VitalStatisticsRows::droppingBeganText(3));

        QCOMPARE(session.topLevelItemCount(), 1);
        QCOMPARE(run->text(3), QString("4"));  // the first trace's, dropped from Vital Statistics
        QCOMPARE(run->text(4), QString("30")); // mean of all five, not of the three kept
        QCOMPARE(run->text(5), QString("10-Jun-26 10:00:00"));
        QCOMPARE(run->text(7), QString("4"));

        // A row taken out by someone else is not dropped twice.
        delete vital.takeTopLevelItem(0);
        record(rows, &session, run, summary(0, "10-Jun-26 10:01:00", "10-Jun-26 10:01:00"), {}, titles);
        QCOMPARE(vital.topLevelItemCount(), 3);
        record(rows, &session, run, summary(0, "10-Jun-26 10:01:10", "10-Jun-26 10:01:10"), {}, titles);
        QCOMPARE(column(vital, 3), QStringList({"0", "0", "12"}));
        QCOMPARE(rows.dropped(), 3);

        // A new Run starts a fresh list.
        vital.clear();
        QCOMPARE(rows.dropped(), 0);
        QVERIFY(rows.note()->isHidden());
        for (int i = 0; i < 3; ++i)
            record(rows, &session, nullptr, summary(0, "11-Jun-26 08:00:00", "11-Jun-26 08:00:05"), {},
                   titles);
        QCOMPARE(vital.topLevelItemCount(), 3);
        QCOMPARE(rows.dropped(), 0);
        QCOMPARE(began.count(), 1);
    }

    // Through the frame: a Run of two traces of the realistic report, then a
    // second Run; the Stats tab is saved for a person to look at.
    void statsTabAfterTwoRuns()
    {
        FrameOnTop shown;
        ReportTabsFrame *frame = shown.frame;
        QWidget &top = shown.top;
        RVTRepModel model;
        addRealisticTrace(model);
        ReportTreeBuilder::GenerateDisplayTree(&model, frame->ui->TraceReportTree, frame->delegate, true);
        QVERIFY(!frame->isTraceBlocked());
        frame->UpdateStatistics(0, "93.184.216.34", "www.example.com", 80, "10.0.0.5", 40000,
                                "desk.home.test", "eth0", "30-Apr-26 23:59:41", "30-Apr-26 23:59:52");
        frame->UpdateStatistics(0, "93.184.216.34", "www.example.com", 80, "10.0.0.5", 40000,
                                "desk.home.test", "eth0", "30-Apr-26 23:59:53", "01-May-26 00:00:04");
        QCOMPARE(frame->chartTitleLine1,
                 QString("Ruvanta TCP trace from 10.0.0.5:40000 to www.example.com:80"));
        QCOMPARE(frame->chartTitleLine2, QString("Began: 30-Apr-26 23:59:41 Ended: 01-May-26 00:00:04"));
        frame->runRow = nullptr; // a new Run
        frame->ui->SessionStatTreeWidget->clear();
        frame->UpdateStatistics(2, "93.184.216.34", "www.example.com", 0, "10.0.0.5", 0, "", "eth0",
                                "01-May-26 00:01:00", "01-May-26 00:01:09");
        const QTreeWidget *runs = frame->ui->StatTreeWidget;
        QCOMPARE(runs->topLevelItemCount(), 2);
        QCOMPARE(runs->topLevelItem(0)->text(2), QString("ICMP"));
        QCOMPARE(runs->topLevelItem(1)->text(5), QString("30-Apr-26 23:59:41"));
        QCOMPARE(runs->topLevelItem(1)->text(6), QString("01-May-26 00:00:04"));
        const double target = frame->ui->TraceReportTree->topLevelItem(7)->text(AvgLatencyColumn).toDouble();
        QCOMPARE(runs->topLevelItem(1)->text(4),
                 QString::number(target, 'g', QLocale::FloatingPointShortest));
        frame->ui->ReportTabs->setCurrentIndex(5);
        top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&top));
        QVERIFY(frame->grab().save(grabFolder() + "/stats-tab.png"));
    }

    // Through the frame: the note under "Vital Statistics" and the line in
    // both logs once rows are dropped.
    void statsTabNotesDroppedRows()
    {
        FrameOnTop shown;
        ReportTabsFrame *frame = shown.frame;
        QWidget &top = shown.top;
        frame->vitalRows->setLimit(2);
        for (int i = 0; i < 4; ++i) {
            const QString time = QString("12-Jun-26 09:00:%1").arg(i * 5, 2, 10, QChar('0'));
            frame->UpdateStatistics(0, "93.184.216.34", "www.example.com", 80, "10.0.0.5", 40000, "", "eth0",
                                    time, time);
        }
        QCOMPARE(frame->ui->SessionStatTreeWidget->topLevelItemCount(), 2);
        const QString line = VitalStatisticsRows::droppingBeganText(2);
        QCOMPARE(frame->ui->LogTextBrowser->toPlainText().count(line), 1);
        QCOMPARE(frame->ui->SessionLogTextBrowser->toPlainText().count(line), 1);
        frame->ui->ReportTabs->setCurrentIndex(5);
        top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&top));
        const QLabel *note = frame->vitalRows->note();
        QVERIFY(note->isVisible());
        QCOMPARE(note->text(), VitalStatisticsRows::noteText(2));
        QVERIFY(note->geometry().top() >= frame->ui->SessionStatTreeWidget->geometry().bottom());
        QVERIFY(frame->grab().save(grabFolder() + "/stats-tab-dropped.png"));
    }

    void timeTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("instant");
        QTest::newRow("local") << "07-Nov-26 09:15:02" << QDateTime(QDate(2026, 11, 7), QTime(9, 15, 2));
        QTest::newRow("UTC") << "31-Dec-25 23:59:59 UTC"
                             << QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59), Qt::UTC);
        QTest::newRow("unreadable") << "gestern" << QDateTime();
        QTest::newRow("empty") << "" << QDateTime();
    }

    void timeTexts()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, instant);
        const QDateTime parsed = StatisticsRowItem::parseTime(text);
        QCOMPARE(parsed.isValid(), instant.isValid());
        if (instant.isValid())
            QCOMPARE(parsed.toMSecsSinceEpoch(), instant.toMSecsSinceEpoch());
    }
};

QTEST_MAIN(TestTraceStatistics)
#include "tst_tracestatistics.moc"
