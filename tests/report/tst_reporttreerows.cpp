// Report tree rows built from hand-made report models, read through the roles.
#include "../session/recordingresolver.h"
#include "reportfixtures.h"
#include "reporttreebuilder.h"
#include "reporttreedelegate.h"
#include "reporttreerowitem.h"
#include "testsettings.h"

#include <QScrollBar>
#include <QTreeWidget>
#include <QtTest>

// A scroll bar that tells how many connections its valueChanged has.
class ScrollBarPeek : public QScrollBar
{
public:
    // QObject::receivers is protected. This public wrapper lets oneScrollConnection count the
    // connections to valueChanged(int).
    int valueChangedReceivers() const { return receivers(SIGNAL(valueChanged(int))); }
};

// One line per row, from the roles and texts only:
// "hop N ADDRESS", "run FIRST-LAST", "  ip ADDRESS", "  anomaly K ADDRESS".
static QStringList describe(const QTreeWidget &tree)
{
    QStringList lines;
    const QAbstractItemModel *m = tree.model();
    // Each top-level row becomes one line. A silent run shows its first TTL as display text and
    // keeps its last TTL in LastTtlRole.
    for (int r = 0; r < m->rowCount(); ++r) {
        const QModelIndex first = m->index(r, HopColumn);
        const int type = first.data(RowTypeRole).toInt();
        if (type == NoReplyRowType)
            lines << QString("run %1-%2").arg(first.data().toString()).arg(first.data(LastTtlRole).toInt());
        else
            lines << QString("hop %1 %2")
                         .arg(first.data().toString(), m->index(r, AddressColumn).data().toString());
        // Only one level of children is read. A child is tagged as an anomaly or a plain address
        // by its RowTypeRole.
        for (int c = 0; c < m->rowCount(first); ++c) {
            const QModelIndex child = m->index(c, HopColumn, first);
            const QString address = m->index(c, AddressColumn, first).data().toString();
            if (child.data(RowTypeRole).toInt() == AnomalyIPRowType)
                lines << QString("  anomaly %1 %2").arg(child.data(AnomalyRole).toInt()).arg(address);
            else
                lines << QString("  ip %1").arg(address);
        }
    }
    return lines;
}

class TestReportTreeRows : public QObject
{
    Q_OBJECT
private slots:
    // The settings object is created once and kept for every slot.
    void initTestCase() { settings = std::make_unique<TestSettings>(); }
    void init();
    void rows_data();
    void rows();
    void emptyModelKeepsLastHop();
    void hopRowCells();
    void lookupCellsAndSpecialAddresses();
    void anomalyColours();
    void expandedRowsStayExpanded();
    void oneScrollConnection();
    void generationsRenewed();

private:
    std::unique_ptr<TestSettings> settings;
};

void TestReportTreeRows::init()
{
    // Settings are cleared before each slot, so anomalyColours sees the default green and red.
    QSettings().clear();
}

void TestReportTreeRows::rows_data()
{
    QTest::addColumn<QList<ProbeResult>>("probes");
    QTest::addColumn<int>("firstTtl");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("lastHop");

    // The silent TTLs 3 to 5 merge into a single run row. lastHop is the TTL of the final probe,
    // 6.
    QTest::newRow("silent run between replies")
        << QList<ProbeResult>{{2, "198.51.100.2", 1, 0},
                              {3, "", 0, 0},
                              {4, "", 0, 0},
                              {5, "", 0, 0},
                              {6, "198.51.100.6", 6, 0}}
        << 1 << "198.51.100.6" << QStringList{"hop 2 198.51.100.2", "run 3-5", "hop 6 198.51.100.6"} << 6;
    // When nothing replied, the report becomes one run covering TTLs 1 to 3.
    QTest::newRow("nothing replied") << QList<ProbeResult>{{1, "", 0, 0}, {2, "", 0, 0}, {3, "", 0, 0}} << 1
                                     << "203.0.113.9" << QStringList{"run 1-3"} << 3;
    QTest::newRow("silent tail") << QList<ProbeResult>{{1, "198.51.100.1", 1, 0},
                                                       {2, "", 0, 0},
                                                       {3, "", 0, 0}}
                                 << 1 << "203.0.113.9" << QStringList{"hop 1 198.51.100.1", "run 2-3"} << 3;
    // firstTtl 3 drops TTLs 1 and 2, including the reply at 2. The single silent TTL 4 becomes
    // "run 4-4".
    QTest::newRow("below first ttl") << QList<ProbeResult>{{1, "", 0, 0},
                                                           {2, "198.51.100.2", 1, 0},
                                                           {3, "198.51.100.3", 1, 0},
                                                           {4, "", 0, 0}}
                                     << 3 << "203.0.113.9" << QStringList{"hop 3 198.51.100.3", "run 4-4"}
                                     << 4;
    // The target carries surrounding blanks and still matches 203.0.113.9. The rows stop at TTL 2,
    // so the reply at TTL 3 is left out and lastHop is 2.
    QTest::newRow("stops at target with blanks")
        << QList<ProbeResult>{{1, "198.51.100.1", 1, 0}, {2, "203.0.113.9", 2, 0}, {3, "203.0.113.9", 2, 0}}
        << 1 << "  203.0.113.9 " << QStringList{"hop 1 198.51.100.1", "hop 2 203.0.113.9"} << 2;
    // Two addresses answer at TTL 1. The hop row shows the one added later, and its children list
    // both, newest first.
    QTest::newRow("two repliers, newest first")
        << QList<ProbeResult>{{1, "198.51.100.1", 1, 0}, {1, "198.51.100.11", 1, 0}, {2, "203.0.113.9", 1, 0}}
        << 1 << "203.0.113.9"
        << QStringList{"hop 1 198.51.100.11", "  ip 198.51.100.11", "  ip 198.51.100.1", "hop 2 203.0.113.9"}
        << 2;
    // A non-zero fourth field gives an anomaly child, even though this hop has only one replier.
    QTest::newRow("single replier with anomaly")
        << QList<ProbeResult>{{1, "198.51.100.1", 1, 2}, {2, "203.0.113.9", 1, 0}} << 1 << "203.0.113.9"
        << QStringList{"hop 1 198.51.100.1", "  anomaly 2 198.51.100.1", "hop 2 203.0.113.9"} << 2;
    // The anomalous address heads the hop row and comes first among the children. The target is
    // never reached, so lastHop is the last TTL, 1.
    QTest::newRow("mixed anomaly children")
        << QList<ProbeResult>{{1, "198.51.100.1", 1, 0}, {1, "198.51.100.7", 1, 3}} << 1 << "203.0.113.9"
        << QStringList{"hop 1 198.51.100.7", "  anomaly 3 198.51.100.7", "  ip 198.51.100.1"} << 1;
    QTest::newRow("single silent hop mid-report")
        << QList<ProbeResult>{{6, "198.51.100.6", 1, 0}, {7, "", 0, 0}, {8, "198.51.100.8", 1, 0}} << 1
        << "198.51.100.8" << QStringList{"hop 6 198.51.100.6", "run 7-7", "hop 8 198.51.100.8"} << 8;
}

void TestReportTreeRows::rows()
{
    QFETCH(QList<ProbeResult>, probes);
    QFETCH(int, firstTtl);
    QFETCH(QString, target);
    QFETCH(QStringList, expected);
    QFETCH(int, lastHop);

    RVTRepModel model;
    // firstTtl and the target are set before the probes are added and the tree is built.
    model.firstTtl = firstTtl;
    model.targetAddress = target;
    addProbes(model, probes);
    QTreeWidget tree;
    // The column count is set, so every report column exists in the built rows.
    tree.setColumnCount(ReportColumnCount);
    ReportTreeDelegate delegate;
    ReportTreeBuilder::GenerateDisplayTree(&model, &tree, &delegate, true);
    QCOMPARE(describe(tree), expected);
    // The build leaves lastHop and a pointer to the tree on the delegate.
    QCOMPARE(delegate.lastHop, lastHop);
    QCOMPARE(delegate.tree, &tree);
}

void TestReportTreeRows::emptyModelKeepsLastHop()
{
    RVTRepModel model;
    QTreeWidget tree;
    ReportTreeDelegate delegate;
    // 17 is a preset value. Neither an empty model nor a walk that ends at its first hop may
    // overwrite it.
    delegate.lastHop = 17;
    ReportTreeBuilder::GenerateDisplayTree(&model, &tree, &delegate, true);
    QCOMPARE(tree.topLevelItemCount(), 0);
    QCOMPARE(delegate.lastHop, 17);

    // A walk that stops at the first hop leaves it too.
    model.targetAddress = "198.51.100.1";
    model.AddInfoItem(1, "198.51.100.1", true, 1.0, 0);
    ReportTreeBuilder::GenerateDisplayTree(&model, &tree, &delegate, true);
    QCOMPARE(tree.topLevelItemCount(), 1);
    QCOMPARE(delegate.lastHop, 17);
}

void TestReportTreeRows::hopRowCells()
{
    RVTRepModel model;
    // Three probes at TTL 4: replies of 10 and 20 ms and one silent probe. Loss is 1/3, shown as
    // 33.33. The mean is 15, and the deviation is sqrt((25 + 25) / 2) = 5.
    addProbes(model, {{4, "198.51.100.4", 10.0, 0}, {4, "198.51.100.4", 20.0, 0}, {4, "", 0, 0}});
    QTreeWidget tree;
    tree.setColumnCount(ReportColumnCount);
    ReportTreeDelegate delegate;
    // Passing false means no expansion state is kept, as expandedRowsStayExpanded shows. The
    // delegate's scale becomes the tree's overall 10 to 20 ms.
    ReportTreeBuilder::GenerateDisplayTree(&model, &tree, &delegate, false);
    QCOMPARE(delegate.minLatency, 10.0);
    QCOMPARE(delegate.maxLatency, 20.0);
    const QAbstractItemModel *m = tree.model();
    auto cell = [&](int column, int role = Qt::DisplayRole) { return m->index(0, column).data(role); };
    QCOMPARE(cell(HopColumn).toString(), QString("4"));
    QCOMPARE(cell(HopColumn, RowTypeRole).toInt(), int(HopRowType));
    QCOMPARE(cell(HopColumn, HopAddressRole).toString(), QString("198.51.100.4"));
    QCOMPARE(cell(LossColumn).toString(), QString("33.33"));
    QCOMPARE(cell(MinLatencyColumn).toString(), QString("10.00"));
    QCOMPARE(cell(AvgLatencyColumn).toString(), QString("15.00"));
    QCOMPARE(cell(MaxLatencyColumn).toString(), QString("20.00"));
    QCOMPARE(cell(StdDevColumn).toString(), QString("5.00"));
    // The bar column carries the latencies in roles and has no display text.
    QCOMPARE(cell(LatencyBarColumn, MinLatencyRole).toDouble(), 10.0);
    QCOMPARE(cell(LatencyBarColumn, MaxLatencyRole).toDouble(), 20.0);
    QVERIFY(cell(LatencyBarColumn).toString().isEmpty());
    // A hop without anomaly keeps the tree's own colours.
    QVERIFY(!reportRowColor(m->index(0, HopColumn), Qt::BackgroundRole).isValid());
}

void TestReportTreeRows::lookupCellsAndSpecialAddresses()
{
    RecordingResolver resolver;
    // The network " null " must show empty. networkText trims and ignores case here ("  NuLL  "),
    // but keeps a name that only starts with NULL.
    resolver.asnCache.insert("198.51.100.20", {0, " null "});
    resolver.asnCache.insert("93.184.216.34", {64500, "EXAMPLE-NET"});
    resolver.hostCache.insert("93.184.216.34", "core1.example.net");
    RVTRepModel model;
    model.setResolver(&resolver);
    model.targetAddress = "93.184.216.34";
    addProbes(model, {{1, "10.0.0.1", 1, 0},
                      {2, "198.51.100.20", 2, 0},
                      {3, "8.8.8.8", 2, 0},
                      {4, "93.184.216.34", 3, 0}});
    // An answer arriving after the first query is picked up by the rebuild.
    resolver.asnCache.insert("8.8.8.8", {15169, "GOOGLE"});
    QTreeWidget tree;
    tree.setColumnCount(ReportColumnCount);
    ReportTreeDelegate delegate;
    ReportTreeBuilder::GenerateDisplayTree(&model, &tree, &delegate, false);
    const QAbstractItemModel *m = tree.model();
    QCOMPARE(m->rowCount(), 4);
    QCOMPARE(m->index(0, NetworkColumn).data(SpecialAddressRole).toBool(), true);
    QVERIFY(m->index(0, AsnColumn).data().toString().isEmpty());
    // "documentation" block 198.51.100/24 is special too; a NULL network shows empty.
    QCOMPARE(m->index(1, NetworkColumn).data(SpecialAddressRole).toBool(), true);
    QVERIFY(m->index(1, NetworkColumn).data().toString().isEmpty());
    QCOMPARE(m->index(2, AsnColumn).data().toString(), QString("15169"));
    QCOMPARE(m->index(2, NetworkColumn).data().toString(), QString("GOOGLE"));
    QCOMPARE(m->index(2, NetworkColumn).data(SpecialAddressRole).toBool(), false);
    QCOMPARE(m->index(3, HostnameColumn).data().toString(), QString("core1.example.net"));
    QCOMPARE(m->index(3, AsnColumn).data().toString(), QString("64500"));
    QCOMPARE(ReportTreeRowItem::networkText("  NuLL  "), QString());
    QCOMPARE(ReportTreeRowItem::networkText("NULLNET"), QString("NULLNET"));
}

void TestReportTreeRows::anomalyColours()
{
    RVTRepModel model;
    addProbes(model, {{1, "198.51.100.1", 1, 1}, {2, "", 0, 0}, {3, "198.51.100.3", 1, 0}});
    QTreeWidget tree;
    tree.setColumnCount(ReportColumnCount);
    ReportTreeDelegate delegate;
    ReportTreeBuilder::GenerateDisplayTree(&model, &tree, &delegate, false);
    const QAbstractItemModel *m = tree.model();
    for (int column = 0; column < ReportColumnCount; ++column) {
        // Every column of a row carries the colour. Hop 1 has an anomaly, so it is green with
        // black text, and so is its anomaly child.
        QCOMPARE(reportRowColor(m->index(0, column), Qt::BackgroundRole), QColor(0, 255, 0));
        QCOMPARE(reportRowColor(m->index(0, column), Qt::ForegroundRole), QColor(0, 0, 0));
        // The silent TTL 2 becomes a run row, red with white text.
        QCOMPARE(reportRowColor(m->index(1, column), Qt::BackgroundRole), QColor(255, 0, 0));
        QCOMPARE(reportRowColor(m->index(1, column), Qt::ForegroundRole), QColor(255, 255, 255));
        QCOMPARE(reportRowColor(m->index(0, column, m->index(0, 0)), Qt::BackgroundRole), QColor(0, 255, 0));
    }
}

void TestReportTreeRows::expandedRowsStayExpanded()
{
    RVTRepModel model;
    addProbes(model, {{1, "198.51.100.1", 1, 0},
                      {1, "198.51.100.2", 1, 0},
                      {2, "198.51.100.3", 1, 0},
                      {2, "198.51.100.4", 1, 0}});
    QTreeWidget tree;
    tree.setColumnCount(ReportColumnCount);
    ReportTreeDelegate delegate;
    ReportTreeBuilder::GenerateDisplayTree(&model, &tree, &delegate, true);
    // An expanded row stays expanded across a rebuild with true and is collapsed by a rebuild with
    // false. The row that was not expanded stays closed.
    tree.topLevelItem(1)->setExpanded(true);
    ReportTreeBuilder::GenerateDisplayTree(&model, &tree, &delegate, true);
    QVERIFY(!tree.topLevelItem(0)->isExpanded());
    QVERIFY(tree.topLevelItem(1)->isExpanded());
    ReportTreeBuilder::GenerateDisplayTree(&model, &tree, &delegate, false);
    QVERIFY(!tree.topLevelItem(1)->isExpanded());
}

void TestReportTreeRows::oneScrollConnection()
{
    RVTRepModel model;
    addRealisticTrace(model);
    QTreeWidget tree;
    ReportTreeDelegate delegate;
    // setHorizontalScrollBar gives the tree ownership of the bar, so the bar is never deleted
    // here.
    auto *bar = new ScrollBarPeek;
    tree.setHorizontalScrollBar(bar);
    const int before = bar->valueChangedReceivers();
    ReportTreeBuilder::GenerateDisplayTree(&model, &tree, &delegate, true);
    // The first build adds exactly one valueChanged connection, and the five rebuilds that follow
    // add none.
    QCOMPARE(bar->valueChangedReceivers(), before + 1);
    for (int i = 0; i < 5; ++i)
        ReportTreeBuilder::GenerateDisplayTree(&model, &tree, &delegate, true);
    QCOMPARE(bar->valueChangedReceivers(), before + 1);
}

void TestReportTreeRows::generationsRenewed()
{
    RVTRepModel model;
    addProbes(model, {{1, "198.51.100.1", 1, 0}});
    // The model's generation is read before the build. The rows must carry this value, and the
    // build must then raise the model's counter.
    const int built = model.generation;
    QTreeWidget tree;
    ReportTreeDelegate delegate;
    ReportTreeBuilder::GenerateDisplayTree(&model, &tree, &delegate, true);
    QCOMPARE(tree.model()->index(0, 0).data(GenerationRole).toInt(), built);
    QVERIFY(model.generation > built);
}

// QTEST_MAIN supplies main() and runs the slots in declaration order.
QTEST_MAIN(TestReportTreeRows)
#include "tst_reporttreerows.moc"
