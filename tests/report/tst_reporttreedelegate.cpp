// The report tree delegate: text colours, bands, latency bars and row heights,
// checked on grabbed pictures of a real tree.
#include "../session/recordingresolver.h"
#include "grabfolder.h"
#include "reportfixtures.h"
#include "reporttreebuilder.h"
#include "reporttreefixture.h"
#include "testsettings.h"

#include <QDir>
#include <QScrollBar>
#include <QtTest>

// QtTest runs these slots in the order they are declared, with initTestCase once before all of
// them and init before each one; data functions feed rows into the slot of the same name without
// the suffix.
class TestReportTreeDelegate : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void textColourRule_data();
    void textColourRule();
    void coloursFromSettings();
    void barExtent_data();
    void barExtent();
    void bandTexts_data();
    void bandTexts();
    void paintedTree();
    void selectedBandUsesHighlight();
    void bandsFollowHorizontalScroll();

private:
    // Created once in initTestCase and held until the test object is destroyed, so it lasts for
    // every slot.
    std::unique_ptr<TestSettings> settings;
    // Folder returned by grabFolder(); paintedTree and bandsFollowHorizontalScroll save their
    // grabbed pictures here.
    QString outDir;
};

void TestReportTreeDelegate::initTestCase()
{
    settings = std::make_unique<TestSettings>();
    outDir = grabFolder();
}

void TestReportTreeDelegate::init()
{
    // Settings are emptied before each slot, so the colours written by coloursFromSettings cannot
    // leak into later slots; paintedTree, for example, expects the default red band (255, 0, 0).
    QSettings().clear();
}

void TestReportTreeDelegate::textColourRule_data()
{
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("text");
    QTest::newRow("default neglected red") << QColor(255, 0, 0) << QColor(Qt::white);
    QTest::newRow("yellow") << QColor(255, 255, 0) << QColor(Qt::black);
    // The two gray rows pin the switch point: gray 127 still gets white text, and gray 128 already
    // gets black.
    QTest::newRow("gray 127 below") << QColor(127, 127, 127) << QColor(Qt::white);
    QTest::newRow("gray 128 above") << QColor(128, 128, 128) << QColor(Qt::black);
    QTest::newRow("green") << QColor(0, 255, 0) << QColor(Qt::black);
    QTest::newRow("blue") << QColor(0, 0, 255) << QColor(Qt::white);
    QTest::newRow("purple") << QColor(100, 0, 100) << QColor(Qt::white);
}

void TestReportTreeDelegate::textColourRule()
{
    QFETCH(QColor, background);
    QFETCH(QColor, text);
    // textColorFor is static, so the rule can be checked without building a delegate.
    QCOMPARE(ReportTreeDelegate::textColorFor(background), text);
}

void TestReportTreeDelegate::coloursFromSettings()
{
    // Because init cleared the settings, this delegate shows the default colours: index 0 red, 1
    // green, 2 blue, 3 purple. Red then takes white text, as in the textColourRule table.
    ReportTreeDelegate defaults;
    QCOMPARE(defaults.backgroundColor(0), QColor(255, 0, 0));
    QCOMPARE(defaults.backgroundColor(1), QColor(0, 255, 0));
    QCOMPARE(defaults.backgroundColor(2), QColor(0, 0, 255));
    QCOMPARE(defaults.backgroundColor(3), QColor(100, 0, 100));
    QCOMPARE(defaults.textColor(0), QColor(255, 255, 255));

    QSettings s;
    s.setValue("display/neglected/r", 255);
    s.setValue("display/neglected/g", 255);
    s.setValue("display/neglected/b", 0);
    s.setValue("display/bcdbug/r", 300); // hand-edited out of range
    s.setValue("display/bcdbug/g", -20);
    s.setValue("display/bcdbug/b", 1000);
    // The values are synced before the delegate reads them again, so ReReadAnomalyColors sees
    // them.
    s.sync();
    // The delegate keeps its colours until ReReadAnomalyColors is called. After the call, index 0
    // is yellow, which takes black text by the textColourRule table.
    defaults.ReReadAnomalyColors();
    QCOMPARE(defaults.backgroundColor(0), QColor(255, 255, 0));
    QCOMPARE(defaults.textColor(0), QColor(0, 0, 0));
    QCOMPARE(defaults.backgroundColor(3), QColor(255, 0, 255));
    // This checks that clamping produces a valid colour and not an invalid QColor.
    QVERIFY(defaults.backgroundColor(3).isValid());
}

void TestReportTreeDelegate::barExtent_data()
{
    QTest::addColumn<double>("full");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("width");

    // Cell of 60 pixels starting at x 100.
    QTest::newRow("no latency at all") << 0.0 << 0.0 << 0.0 << 100 << 2;
    // The bar spans from the cell left plus min/full of the width to max/full of the width. Here
    // 20/40 of 60 is 30, so the bar starts at 130, and a zero span widens to the 2-pixel minimum.
    QTest::newRow("min equals max") << 40.0 << 20.0 << 20.0 << 130 << 2;
    // The bar starts at 100 + 10/40*60 = 115 and ends at 100 + 60 = 160, so its width is 45.
    QTest::newRow("largest hop reaches the right edge") << 40.0 << 10.0 << 40.0 << 115 << 45;
    // The bar starts at 115, and its width is (30 - 10)/40*60 = 30.
    QTest::newRow("middle") << 40.0 << 10.0 << 30.0 << 115 << 30;
    // A NaN minimum is drawn as 0, so the bar runs from 100 to 20/40*60 = 30 pixels.
    QTest::newRow("nan latency") << 40.0 << qQNaN() << 20.0 << 100 << 30;
    // With an infinite scale, every ratio collapses to the left edge, so the bar is the 2-pixel
    // minimum.
    QTest::newRow("infinite maximum of trace") << qInf() << 10.0 << 20.0 << 100 << 2;
    // A maximum above the scale is clamped to the right edge and gives the same bar as max ==
    // full.
    QTest::newRow("beyond the scale") << 40.0 << 10.0 << 400.0 << 115 << 45;
}

void TestReportTreeDelegate::barExtent()
{
    QFETCH(double, full);
    QFETCH(double, min);
    QFETCH(double, max);
    ReportTreeDelegate delegate;
    delegate.maxLatency = full;
    // bottom() is 20 + 22 - 1 = 41, so the expected bar is 2 pixels below the top (22) with height
    // 41 - 20 - 4 = 17.
    const QRect cell(100, 20, 60, 22);
    const QRect bar = delegate.latencyBarRect(cell, min, max);
    QTEST(bar.left(), "left");
    QTEST(bar.width(), "width");
    QCOMPARE(bar.top(), 22);
    QCOMPARE(bar.height(), cell.bottom() - cell.top() - 4);
    // QRect::right() of the bar may be at most one pixel past the cell's right() (159), which is x
    // = 160.
    QVERIFY(bar.right() <= cell.right() + 1);
}

void TestReportTreeDelegate::bandTexts_data()
{
    QTest::addColumn<QList<ProbeResult>>("probes");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("text");
    QTest::newRow("single silent hop")
        << QList<ProbeResult>{{6, "198.51.100.6", 1, 0}, {7, "", 0, 0}, {8, "198.51.100.8", 1, 0}} << 1
        << "No reply packets received from TTL 7";
    QTest::newRow("silent run") << QList<ProbeResult>{{2, "198.51.100.2", 1, 0},
                                                      {3, "", 0, 0},
                                                      {4, "", 0, 0},
                                                      {5, "", 0, 0},
                                                      {6, "198.51.100.6", 1, 0}}
                                << 1 << "No reply packets received from TTLs 3 through 5";
    // When the silence lasts to the end of the probes, the text names the first silent TTL and
    // says "after". The next row shows that it does so for one silent hop or for several.
    QTest::newRow("silent to the end, single")
        << QList<ProbeResult>{{11, "198.51.100.11", 1, 0}, {12, "", 0, 0}} << 1
        << "No reply packets received after TTL 12.  You may try changing settings";
    QTest::newRow("silent to the end")
        << QList<ProbeResult>{{11, "198.51.100.11", 1, 0}, {12, "", 0, 0}, {13, "", 0, 0}} << 1
        << "No reply packets received after TTL 12.  You may try changing settings";
}

void TestReportTreeDelegate::bandTexts()
{
    QFETCH(QList<ProbeResult>, probes);
    QFETCH(int, row);
    RVTRepModel model;
    // None of the probes reply from this address, so every probe row is built and the silent rows
    // are kept.
    model.targetAddress = "192.0.2.250";
    addProbes(model, probes);
    QTreeWidget tree;
    ReportTreeDelegate delegate;
    setUpReportTree(tree, delegate);
    ReportTreeBuilder::GenerateDisplayTree(&model, &tree, &delegate, true);
    // Row 1 is the silent row. Its text comes from the delegate for an index in column 5, not from
    // the item's display data.
    QTEST(delegate.bandText(tree.model()->index(row, 5)), "text");
}

// The delegate is parented to the tree, so the tree deletes it. The tree is expanded, sized and
// shown, and callers must wait for it to be exposed before they grab it.
static ReportTreeDelegate *paintedTreeFixture(QTreeWidget &tree, RVTRepModel &model)
{
    auto *delegate = new ReportTreeDelegate(&tree);
    setUpReportTree(tree, *delegate);
    addRealisticTrace(model);
    ReportTreeBuilder::GenerateDisplayTree(&model, &tree, delegate, true);
    tree.expandAll();
    tree.resize(980, 420);
    tree.show();
    return delegate;
}

// Pixels of the latency bar's stripes along one row of the picture.
static QList<int> stripeColumns(const QImage &image, int y, int from, int to)
{
    QList<int> xs;
    for (int x = from; x <= to; ++x) {
        const QColor c = image.pixelColor(x, y);
        // Only strongly yellow or near-black pixels count as stripe pixels. The list is built left
        // to right, so first() and last() give the bar's extent.
        const bool yellow = c.red() > 200 && c.green() > 200 && c.blue() < 60;
        const bool dark = c.red() < 40 && c.green() < 40 && c.blue() < 40;
        if (yellow || dark)
            xs.append(x);
    }
    return xs;
}

void TestReportTreeDelegate::paintedTree()
{
    QTreeWidget tree;
    RVTRepModel model;
    RecordingResolver resolver;
    resolver.hostCache.insert("62.115.42.118", "ffm-bb1-link.ip.twelve99.net");
    resolver.hostCache.insert("93.184.216.34", "www.example.com");
    resolver.asnCache.insert("62.115.42.118", {1299, "TWELVE99"});
    resolver.asnCache.insert("62.115.42.120", {1299, "TWELVE99"});
    resolver.asnCache.insert("93.184.216.34", {15133, "EDGECAST"});
    model.setResolver(&resolver);
    ReportTreeDelegate *delegate = paintedTreeFixture(tree, model);
    // This waits until the window is exposed, so the grab holds painted rows and not an empty
    // viewport.
    QVERIFY(QTest::qWaitForWindowExposed(&tree));
    // Pixel checks use the viewport alone, so x and y match the coordinates from visualRect. The
    // whole widget, header included, is saved for looking at.
    const QImage image = tree.viewport()->grab().toImage();
    QVERIFY(tree.grab().save(outDir + "/reporttree.png"));

    const QAbstractItemModel *m = tree.model();
    // Rows: 1, 2, run 3-4, 5 (+2 ips), 6, 7, 8 (+anomaly child), 9.
    QCOMPARE(m->rowCount(), 8);

    // Silent run: red band with white text across the whole visible row.
    const QRect run = tree.visualRect(m->index(2, 0));
    // Pixels near the far left and far right of the run row are both red, so the band spans the
    // whole visible row and not just one column.
    QCOMPARE(image.pixelColor(2, run.top() + 1), QColor(255, 0, 0));
    QCOMPARE(image.pixelColor(image.width() - 3, run.bottom() - 1), QColor(255, 0, 0));
    bool whiteText = false;
    // The first 400 pixels of the run row are searched for any pure white pixel, which is the text
    // drawn on the red band.
    for (int x = 0; x < 400 && !whiteText; ++x)
        for (int y = run.top(); y <= run.bottom(); ++y)
            whiteText = whiteText || image.pixelColor(x, y) == QColor(255, 255, 255);
    QVERIFY(whiteText);

    // Anomaly child row: twice the height of a hop row, green band on its upper half.
    const QModelIndex anomalyHop = m->index(6, 0);
    // Row 6 is hop 8. Its first child is the anomaly row.
    const QModelIndex anomalyChild = m->index(0, 0, anomalyHop);
    const QRect hopRect = tree.visualRect(anomalyHop);
    const QRect childRect = tree.visualRect(anomalyChild);
    QCOMPARE(childRect.height(), 2 * hopRect.height());
    const int bandX = tree.visualRect(m->index(0, 4, anomalyHop)).center().x();
    // The sample is taken 2 pixels below the child row's top, in the middle of column 4. It must
    // show green, which is the default colour at index 1.
    QCOMPARE(image.pixelColor(bandX, childRect.top() + 2), QColor(0, 255, 0));

    // Latency bar of the slowest hop (hop 8, max 93.5 ms) reaches the right edge of its cell.
    QCOMPARE(delegate->maxLatency, 93.5);
    // This is the bar cell of row 6 (hop 8). The building step set the delegate's scale to that
    // hop's maximum.
    const QRect barCell = tree.visualRect(m->index(6, LatencyBarColumn));
    QList<int> xs = stripeColumns(image, barCell.center().y(), barCell.left(), barCell.right());
    QVERIFY(!xs.isEmpty());
    // The slowest hop's maximum equals the scale, so its bar ends at the cell's right edge, as in
    // the barExtent row "largest hop reaches the right edge". The message prints both x values if
    // the check fails.
    QVERIFY2(xs.last() >= barCell.right() - 1,
             qPrintable(QString("%1 vs %2").arg(xs.last()).arg(barCell.right())));
    // The home router's bar (0.74..0.92 ms) is the 2-pixel minimum at the left.
    const QRect firstCell = tree.visualRect(m->index(0, LatencyBarColumn));
    xs = stripeColumns(image, firstCell.center().y(), firstCell.left(), firstCell.right());
    // 0.74 to 0.92 ms against a 93.5 ms scale is far below two pixels, so exactly the 2-pixel
    // minimum is drawn.
    QCOMPARE(xs.size(), 2);
    QVERIFY(xs.first() <= firstCell.left() + 1);
}

void TestReportTreeDelegate::selectedBandUsesHighlight()
{
    QTreeWidget tree;
    RVTRepModel model;
    paintedTreeFixture(tree, model);
    QVERIFY(QTest::qWaitForWindowExposed(&tree));
    tree.setFocus();
    const QModelIndex run = tree.model()->index(2, 0);
    tree.setCurrentIndex(run);
    // The whole run row is selected, so the band area is painted with the highlight colour instead
    // of red.
    tree.selectionModel()->select(run, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const QImage image = tree.viewport()->grab().toImage();
    const QRect r = tree.visualRect(run);
    const QColor highlight =
        tree.palette().color(tree.hasFocus() ? QPalette::Active : QPalette::Disabled, QPalette::Highlight);
    QCOMPARE(image.pixelColor(image.width() - 3, r.bottom() - 1), highlight);
    // Text on the highlight follows the same light/dark rule as text on the anomaly colours.
    const QColor text = ReportTreeDelegate::textColorFor(highlight);
    bool found = false;
    for (int x = 0; x < 400 && !found; ++x)
        for (int y = r.top(); y <= r.bottom(); ++y)
            found = found || image.pixelColor(x, y) == text;
    QVERIFY(found);
}

void TestReportTreeDelegate::bandsFollowHorizontalScroll()
{
    QTreeWidget tree;
    RVTRepModel model;
    paintedTreeFixture(tree, model);
    // The tree is narrowed below the width of its columns so a horizontal scroll range appears.
    // QTRY waits because the range is only updated after layout.
    tree.resize(400, 300);
    QVERIFY(QTest::qWaitForWindowExposed(&tree));
    QTRY_VERIFY(tree.horizontalScrollBar()->maximum() > 100);
    // After scrolling fully right, the band must still cover both viewport edges, so it is drawn
    // against the viewport and not against the scrolled columns.
    tree.horizontalScrollBar()->setValue(tree.horizontalScrollBar()->maximum());
    const QImage image = tree.viewport()->grab().toImage();
    QVERIFY(image.save(outDir + "/reporttree-scrolled.png"));
    const QRect run = tree.visualRect(tree.model()->index(2, 0));
    QCOMPARE(image.pixelColor(1, run.top() + 1), QColor(255, 0, 0));
    QCOMPARE(image.pixelColor(image.width() - 2, run.top() + 1), QColor(255, 0, 0));
}

// QTEST_MAIN supplies main(), creates the application object and runs the slots.
QTEST_MAIN(TestReportTreeDelegate)
#include "tst_reporttreedelegate.moc"
