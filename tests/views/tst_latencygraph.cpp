// The latency chart: geometry, hit tests, scale, styles and pixels.
#include "../report/reportfixtures.h"
#include "../report/reporttreefixture.h"
#include "grabfolder.h"
#include "latencygraphview.h"
#include "reporttreebuilder.h"

#include <QDir>
#include <QFontMetrics>
#include <QIdentityProxyModel>
#include <QPainter>
#include <QPrinter>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QtTest>

// A chart model row by row, as the report tree fills it.
class ChartModel : public QStandardItemModel
{
public:
    // Starts with no rows and every report column, as the view expects.
    ChartModel() : QStandardItemModel(0, ReportColumnCount) {}

    // One replying hop: latencies become two-decimal text (37 becomes "37.00"), and a valid
    // anomaly colour goes on the hop cell's background only.
    void addHop(int hop, const QString &address, double min, double avg, double max,
                QColor anomaly = QColor())
    {
        QList<QStandardItem *> items;
        for (int c = 0; c < ReportColumnCount; ++c)
            items << new QStandardItem;
        items[HopColumn]->setText(QString::number(hop));
        items[HopColumn]->setData(int(HopRowType), RowTypeRole);
        if (anomaly.isValid())
            items[HopColumn]->setBackground(anomaly);
        items[AddressColumn]->setText(address);
        items[MinLatencyColumn]->setText(QString::number(min, 'f', 2));
        items[AvgLatencyColumn]->setText(QString::number(avg, 'f', 2));
        items[MaxLatencyColumn]->setText(QString::number(max, 'f', 2));
        appendRow(items);
    }

    // A run of silent hops from first to last: the hop cell holds the first hop and LastTtlRole
    // the last, and the latency cells stay empty.
    void addSilent(int first, int last)
    {
        QList<QStandardItem *> items;
        for (int c = 0; c < ReportColumnCount; ++c)
            items << new QStandardItem;
        items[HopColumn]->setText(QString::number(first));
        items[HopColumn]->setData(int(NoReplyRowType), RowTypeRole);
        items[HopColumn]->setData(last, LastTtlRole);
        appendRow(items);
    }

    // The cell must exist; the change reaches the view as a data change.
    void setText(int row, int column, const QString &text) { item(row, column)->setText(text); }
};

// Counts the chart's reads of the replying addresses: a full measurement
// reads each row's address at least once.
class ReadCounter : public QIdentityProxyModel
{
public:
    QVariant data(const QModelIndex &index, int role) const override
    {
        // Only display reads of the address column count; the counter is mutable because data() is
        // const.
        if (index.column() == AddressColumn && role == Qt::DisplayRole)
            ++reads;
        return QIdentityProxyModel::data(index, role);
    }
    mutable int reads = 0;
};

// Counts the paints of a widget.
class PaintCounter : public QObject
{
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // Returning false lets every paint through to the viewport.
        return false;
    }
    int paints = 0;
};

static void sizeView(LatencyGraphView &view, int w, int h)
{
    // Without a frame the viewport is the whole widget, so the sizes asked for are the viewport's;
    // a failed check here returns from this helper only.
    view.setFrameShape(QFrame::NoFrame);
    view.resize(w, h);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_COMPARE(view.viewport()->size(), QSize(w, h));
}

class TestLatencyGraph : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void emptyModel();
    void hitTests_data();
    void hitTests();
    void valueRangeFollowsStyle();
    void mirroredToggling();
    void keyboardMovesStopAtEnds();
    void tickStep_data();
    void tickStep();
    void flatPlotKeepsScale();
    void exportDrawingKeepsHitTestState();
    void barLevelColours_data();
    void barLevelColours();
    void anomalyColumns();
    void mirroredAnomalyColumn();
    void stairsBreakAtSilentColumn();
    void degenerateInputs_data();
    void degenerateInputs();
    void measurement();
    void burstOfChangesMeasuredOnce();
    void realTracePictures();

private:
    QString outDir;
};

void TestLatencyGraph::initTestCase()
{
    outDir = grabFolder();
}

// With no rows the value range is left inverted, the visual rect of a row that does not exist is
// the whole viewport, no point hits a row, and drawing covers the magenta fill with the palette's
// base colour, checked at every seventh pixel.
void TestLatencyGraph::emptyModel()
{
    ChartModel model;
    LatencyGraphView view;
    sizeView(view, 300, 200);
    view.setModel(&model);
    QCOMPARE(view.measuredRowCount(), 0);
    QVERIFY(view.valueRangeMin() > view.valueRangeMax());
    const QRect vp = view.viewport()->rect();
    QCOMPARE(view.visualRect(model.index(0, 0)), vp);
    QVERIFY(!view.indexAt(vp.center()).isValid());

    QImage image(300, 200, QImage::Format_ARGB32);
    image.fill(Qt::magenta);
    QPainter p(&image);
    view.DrawOn(p);
    p.end();
    const QColor base = view.palette().color(QPalette::Base);
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            QCOMPARE(image.pixelColor(x, y), base);
}

void TestLatencyGraph::hitTests_data()
{
    QTest::addColumn<QString>("where");
    // A row of -1 means the point must hit nothing.
    QTest::addColumn<int>("row");
    QTest::newRow("axis strip") << "axis" << -1;
    QTest::newRow("first pixel of first column") << "first" << 0;
    QTest::newRow("last pixel of last column") << "last" << 2;
    QTest::newRow("left over after last column") << "leftover" << -1;
    QTest::newRow("right of W - m") << "right" << -1;
    QTest::newRow("above the plot") << "above" << -1;
    QTest::newRow("at H - L") << "labels edge" << 1;
    QTest::newRow("below H - L") << "labels" << -1;
}

void TestLatencyGraph::hitTests()
{
    QFETCH(QString, where);
    QFETCH(int, row);
    ChartModel model;
    model.addHop(1, "198.51.100.1", 1, 2, 3);
    model.addHop(2, "198.51.100.2", 5, 6, 8);
    model.addHop(3, "198.51.100.3", 9, 10, 12);
    LatencyGraphView view;
    view.setMargin(10);
    view.setModel(&model);
    const int A = view.latencyAxisWidth(), L = view.hopLabelWidth(), m = 10;
    // Leave 2 pixels over after three columns.
    const int W = A + m + 3 * 50 + 2, H = 300;
    sizeView(view, W, H);
    const QRect vp = view.viewport()->rect();
    QCOMPARE(vp.size(), QSize(W, H));
    // (W - A - m) / 3 is 152 / 3, and integer division leaves columns 50 wide with 2 pixels over.
    const int C = (W - A - m) / 3;
    QCOMPARE(C, 50);
    // Axis pixel A - 1 and leftover pixel A + 150 miss; A and A + 149 are the first column's first
    // and the last column's last pixels. x = A + C + 1 lies in the second column, so the label
    // edge H - L still hits row 1 and one pixel lower does not.
    const QHash<QString, QPoint> points{
        {"axis", {A - 1, H / 2}},
        {"first", {A, H / 2}},
        {"last", {A + 3 * C - 1, H / 2}},
        {"leftover", {A + 3 * C, H / 2}},
        {"right", {W - m + 1, H / 2}},
        {"above", {A + 1, m - 1}},
        {"labels edge", {A + C + 1, H - L}},
        {"labels", {A + C + 1, H - L + 1}},
    };
    const QModelIndex hit = view.lgv_internal_indexAt(vp, points.value(where));
    if (row < 0) {
        QVERIFY(!hit.isValid());
    } else {
        QVERIFY(hit.isValid());
        QCOMPARE(hit.row(), row);
        QCOMPARE(hit.column(), 0);
    }
}

void TestLatencyGraph::valueRangeFollowsStyle()
{
    ChartModel model;
    model.addHop(1, "198.51.100.1", 1, 2, 30);
    model.addHop(2, "198.51.100.2", 5, 6, 8);
    model.addSilent(3, 4);
    LatencyGraphView view;
    view.setModel(&model);
    QCOMPARE(view.graphStyle(), int(LatencyGraphView::BarStyle));
    // Bars range over the averages, 2 to 6; stairs over the maxima, 8 to 30. The silent row counts
    // as measured without adding a value.
    QCOMPARE(view.valueRangeMin(), 2.0);
    QCOMPARE(view.valueRangeMax(), 6.0);
    QCOMPARE(view.measuredRowCount(), 3);
    view.setGraphStyle(LatencyGraphView::StairsStyle);
    QCOMPARE(view.valueRangeMin(), 8.0);
    QCOMPARE(view.valueRangeMax(), 30.0);
    // Turning a style off leaves the style as it is; only turning one on switches.
    view.turnonStairsStyle(false);
    view.turnonCandlesStyle(false);
    QCOMPARE(view.graphStyle(), int(LatencyGraphView::StairsStyle));
    view.turnonCandlesStyle(true);
    QCOMPARE(view.graphStyle(), int(LatencyGraphView::CandlesStyle));
    QCOMPARE(view.valueRangeMax(), 30.0);
}

void TestLatencyGraph::mirroredToggling()
{
    LatencyGraphView view;
    view.setMirrored(true);
    QVERIFY(view.isMirrored());
    view.turnonStairsStyle(true);
    // Stairs show no mirroring but keep the bars' setting, which comes back with bars.
    QVERIFY(!view.isMirrored());
    QVERIFY(view.isMirroredForBars());
    view.turnonBarStyle(true);
    QVERIFY(view.isMirrored());

    view.turnonStairsStyle(true);
    // Outside bar style setMirrored changes only the stored bars setting; the last one given, here
    // turnonMirrored(false), is what bars show.
    view.setMirrored(false); // stored for bars only
    QVERIFY(!view.isMirrored());
    view.setMirrored(true);
    QVERIFY(!view.isMirrored());
    view.turnonMirrored(false);
    view.turnonBarStyle(true);
    QVERIFY(!view.isMirrored());
}

void TestLatencyGraph::keyboardMovesStopAtEnds()
{
    ChartModel model;
    for (int hop = 1; hop <= 4; ++hop)
        model.addHop(hop, QString("198.51.100.%1").arg(hop), hop, hop, hop);
    LatencyGraphView view;
    sizeView(view, 400, 300);
    view.setModel(&model);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.setCurrentIndex(model.index(0, 0));
    // Left and Up at the first column stay there, six Rights over four columns stop at the last,
    // Down there stays, and Up steps back one; keys move the current index without selecting.
    QTest::keyClick(&view, Qt::Key_Left);
    QCOMPARE(view.currentIndex().row(), 0);
    QTest::keyClick(&view, Qt::Key_Up);
    QCOMPARE(view.currentIndex().row(), 0);
    for (int i = 0; i < 6; ++i)
        QTest::keyClick(&view, Qt::Key_Right);
    QCOMPARE(view.currentIndex().row(), 3);
    QTest::keyClick(&view, Qt::Key_Down);
    QCOMPARE(view.currentIndex().row(), 3);
    QTest::keyClick(&view, Qt::Key_Up);
    QCOMPARE(view.currentIndex().row(), 2);
    QCOMPARE(view.currentIndex().column(), 0);
    QVERIFY(view.selectionModel()->selectedIndexes().isEmpty());
}

// A view whose plot is E pixels high (labels hidden, margin m), painted once.
static void paintWithPlotHeight(LatencyGraphView &view, int E, int m, int width = 400)
{
    view.setMargin(m);
    view.setIpVisible(false);
    // The viewport is E + 2m high and grab forces a paint, so the scale is computed for that
    // geometry.
    sizeView(view, width, E + 2 * m);
    view.viewport()->grab();
}

// The chart drawn on an offscreen image the size of the view's viewport, so
// the geometry of the widget's last painting applies to its pixels.
static QImage drawnImage(LatencyGraphView &view)
{
    QImage image(view.viewport()->size(), QImage::Format_ARGB32);
    QPainter p(&image);
    view.DrawOn(p);
    return image;
}

void TestLatencyGraph::tickStep_data()
{
    QTest::addColumn<double>("avg");
    QTest::addColumn<double>("scale");
    // A plot 200 pixels high with a margin of 10 (bars: the value is the average).
    QTest::newRow("37 ms: 2 ms every 10 pixels") << 37.0 << 40.0;
    // 0.3 ms: one 1 ms step every 666 pixels gives a 200-pixel plot a scale of 200 / 666 ms.
    QTest::newRow("all zero: 1 ms step") << 0.0 << 1.0;
    QTest::newRow("1234 ms: 100 ms every 16 pixels") << 1234.0 << 1250.0;
    QTest::newRow("0.3 ms: a 1 ms step 666 pixels apart") << 0.3 << 200.0 / 666;
}

void TestLatencyGraph::tickStep()
{
    QFETCH(double, avg);
    ChartModel model;
    model.addHop(1, "198.51.100.1", avg, avg, avg);
    LatencyGraphView view;
    view.setModel(&model);
    paintWithPlotHeight(view, 200, 10);
    // QTEST compares with the "scale" column of the current data row.
    QTEST(view.scaleMaximum(), "scale");
    QVERIFY(view.scaleMaximum() >= avg);
    if (avg == 37.0) {
        // The 38 ms line is 190 pixels above the baseline.
        const QRect vp = view.viewport()->rect();
        // The baseline lies at m + E = 210; 38 ms at 40 ms per 200 pixels is 190 pixels up, so y =
        // 20.
        QCOMPARE(view.lgv_LatencyToDeviceCoord(vp, 0.0), 210);
        QCOMPARE(view.lgv_LatencyToDeviceCoord(vp, 38.0), 20);
    }
}

void TestLatencyGraph::flatPlotKeepsScale()
{
    ChartModel model;
    model.addHop(1, "198.51.100.1", 30, 37, 37);
    LatencyGraphView view;
    view.setModel(&model);
    paintWithPlotHeight(view, 200, 10);
    QCOMPARE(view.scaleMaximum(), 40.0);
    // A 20-pixel plot is no taller than twice the margin, and the scale from the earlier painting
    // stays 40.
    paintWithPlotHeight(view, 20, 10); // E not above 2m
    QCOMPARE(view.scaleMaximum(), 40.0);
}

void TestLatencyGraph::exportDrawingKeepsHitTestState()
{
    ChartModel model;
    model.addHop(1, "198.51.100.1", 30, 37, 37);
    model.addHop(2, "198.51.100.2", 3, 4, 9);
    LatencyGraphView view;
    view.setModel(&model);
    paintWithPlotHeight(view, 200, 10);
    const QRect vp = view.viewport()->rect();
    const QRect before = view.visualRect(model.index(0, 0));
    QCOMPARE(view.scaleMaximum(), 40.0);

    QImage image(1600, 977, QImage::Format_ARGB32);
    QPainter p(&image);
    view.DrawOn(p);
    p.end();
    // Drawing onto a larger image, and then a high-resolution PDF, must leave the scale and the
    // widget's hit geometry as the last widget paint set them.
    QCOMPARE(view.scaleMaximum(), 40.0);

    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("chart.pdf"));
    QPainter onPrinter(&printer);
    view.DrawOn(onPrinter);
    onPrinter.end();
    QVERIFY(QFileInfo(dir.filePath("chart.pdf")).size() > 0);
    QCOMPARE(view.scaleMaximum(), 40.0);
    QCOMPARE(view.visualRect(model.index(0, 0)), before);
    QCOMPARE(view.lgv_internal_indexAt(vp, before.center()).row(), 0);
}

void TestLatencyGraph::barLevelColours_data()
{
    QTest::addColumn<double>("avg");
    QTest::addColumn<QColor>("topColour");
    QTest::addColumn<bool>("zones");
    QTest::newRow("90 ms: red, yellow, green") << 90.0 << QColor(255, 0, 0) << true;
    // The zones start above 50 and above 80 ms: at exactly 80 the top is still yellow, and only
    // above 80 are all three colours checked.
    QTest::newRow("exactly 80 ms: yellow") << 80.0 << QColor(255, 255, 0) << false;
    QTest::newRow("60 ms: yellow over green") << 60.0 << QColor(255, 255, 0) << false;
    QTest::newRow("20 ms: green") << 20.0 << QColor(0, 255, 0) << false;
}

void TestLatencyGraph::barLevelColours()
{
    QFETCH(double, avg);
    QFETCH(QColor, topColour);
    QFETCH(bool, zones);
    ChartModel model;
    // In bar style the value is the average, so the bar's top stands at avg.
    model.addHop(1, "198.51.100.1", 1, avg, avg + 5);
    model.addHop(2, "198.51.100.2", 1, 100, 120); // sets the scale above every bar
    LatencyGraphView view;
    view.setModel(&model);
    paintWithPlotHeight(view, 400, 10, 300);
    const QRect vp = view.viewport()->rect();
    const QImage image = drawnImage(view);
    QVERIFY(image.save(outDir + QString("/bars-%1.png").arg(avg)));

    const QRect bar = view.lgv_internal_visualRect(vp, model.index(0, 0));
    const int x = bar.center().x();
    const int y80 = view.lgv_LatencyToDeviceCoord(vp, 80.0);
    const int y50 = view.lgv_LatencyToDeviceCoord(vp, 50.0);
    QCOMPARE(image.pixelColor(x, bar.top() + 2), topColour);
    if (avg > 50.0)
        QCOMPARE(image.pixelColor(x, y50 + 2), QColor(0, 255, 0));
    if (zones) {
        QCOMPARE(image.pixelColor(x, (y80 + y50) / 2), QColor(255, 255, 0));
        QCOMPARE(image.pixelColor(x, y80 - 2), QColor(255, 0, 0));
    }
}

void TestLatencyGraph::anomalyColumns()
{
    ChartModel model;
    model.addHop(1, "198.51.100.1", 1, 5, 9);
    model.addSilent(2, 4);
    model.addHop(5, "198.51.100.5", 10, 12, 14, QColor(0, 0, 255));
    LatencyGraphView view;
    view.noReplyColor = QColor(255, 0, 255);
    view.setModel(&model);
    paintWithPlotHeight(view, 300, 12, 320);
    const QRect vp = view.viewport()->rect();
    const QImage image = drawnImage(view);
    QVERIFY(image.save(outDir + "/anomaly-columns.png"));

    const int m = 12;
    // The viewport is 300 + 24 = 324 high, so stripY is 317, inside the bottom margin under the
    // plot.
    const int stripY = vp.height() - m / 2 - 1; // inside the anomaly strip under the plot
    const QRect silent = view.lgv_internal_visualRect(vp, model.index(1, 0));
    // The silent column draws no bar: its rect starts at the strip.
    QVERIFY(silent.top() >= vp.height() - m - 1);
    QCOMPARE(image.pixelColor(silent.center().x(), stripY), QColor(255, 0, 255));
    const QRect anomaly = view.lgv_internal_visualRect(vp, model.index(2, 0));
    QCOMPARE(image.pixelColor(anomaly.center().x(), stripY), QColor(0, 0, 255));
    // The anomaly hop still draws its bar above the strip.
    QCOMPARE(image.pixelColor(anomaly.center().x(), anomaly.bottom() - 3), QColor(0, 255, 0));
    // A plain hop has no strip colour: hatching only.
    const QRect plain = view.lgv_internal_visualRect(vp, model.index(0, 0));
    const QColor under = image.pixelColor(plain.center().x(), stripY);
    QVERIFY(under != QColor(255, 0, 255) && under != QColor(0, 0, 255));
}

void TestLatencyGraph::mirroredAnomalyColumn()
{
    ChartModel model;
    model.addHop(1, "198.51.100.1", 1, 70, 90);
    model.addHop(2, "198.51.100.2", 10, 60, 70, QColor(0, 0, 255));
    LatencyGraphView view;
    view.setMirrored(true);
    view.setLabelsVisible(true);
    view.setModel(&model);
    paintWithPlotHeight(view, 400, 10, 300);
    const QRect vp = view.viewport()->rect();
    const QImage image = drawnImage(view);
    QVERIFY(image.save(outDir + "/mirrored-anomaly.png"));
    const QRect anomaly = view.lgv_internal_visualRect(vp, model.index(1, 0));
    // Wholly the anomaly colour: no level colours, no value label box above.
    for (int y = anomaly.top() + 2; y < anomaly.bottom() - 3; y += 5)
        QCOMPARE(image.pixelColor(anomaly.center().x(), y), QColor(0, 0, 255));
    // The pixel four above the anomaly column is only checked not to be black.
    const QColor aboveAnomaly = image.pixelColor(anomaly.center().x(), anomaly.top() - 4);
    const QRect bar = view.lgv_internal_visualRect(vp, model.index(0, 0));
    // The plain bar is symmetric about the central band and yellow at its top (70 ms).
    QCOMPARE(image.pixelColor(bar.center().x(), bar.top() + 2), QColor(255, 255, 0));
    QCOMPARE(image.pixelColor(bar.center().x(), bar.bottom() - 3), QColor(255, 255, 0));
    QVERIFY(aboveAnomaly != QColor(0, 0, 0));
}

// Pixels of the navy joining line inside a column.
static int navyPixels(const QImage &image, const QRect &column)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = column.left() + 6; x <= column.right() - 6; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.blue() > 90 && c.red() < 60 && c.green() < 60)
                ++n;
        }
    return n;
}

void TestLatencyGraph::stairsBreakAtSilentColumn()
{
    for (bool silentMiddle : {true, false}) {
        ChartModel model;
        model.addHop(1, "198.51.100.1", 1, 5, 9);
        if (silentMiddle)
            model.addSilent(2, 2);
        else
            model.addHop(2, "198.51.100.2", 10, 20, 30);
        model.addHop(3, "198.51.100.3", 40, 50, 60);
        LatencyGraphView view;
        view.setGraphStyle(LatencyGraphView::StairsStyle);
        view.setModel(&model);
        paintWithPlotHeight(view, 300, 10, 360);
        const QRect vp = view.viewport()->rect();
        const QImage image = drawnImage(view);
        const QRect first = view.lgv_internal_visualRect(vp, model.index(0, 0));
        const QRect middle = view.lgv_internal_visualRect(vp, model.index(1, 0));
        // From just right of the first column's centre to the middle column's right edge, over the
        // full height: with a silent middle no joining line may cross it.
        const QRect gap(QPoint(first.center().x() + 6, 0), QPoint(middle.right(), vp.height()));
        if (silentMiddle)
            QCOMPARE(navyPixels(image, gap), 0);
        else
            QVERIFY(navyPixels(image, gap) > 0);
    }
}

void TestLatencyGraph::degenerateInputs_data()
{
    QTest::addColumn<QString>("maxText");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QSize>("size");
    QTest::newRow("nan latency") << "nan" << 3 << QSize(300, 200);
    QTest::newRow("infinite latency") << "inf" << 3 << QSize(300, 200);
    QTest::newRow("negative latency") << "-5" << 3 << QSize(300, 200);
    QTest::newRow("huge latency") << "1e300" << 3 << QSize(300, 200);
    QTest::newRow("more rows than pixels") << "10" << 600 << QSize(300, 200);
    QTest::newRow("tiny widget") << "10" << 3 << QSize(4, 4);
    QTest::newRow("zero margin, large latency") << "5000" << 3 << QSize(300, 200);
}

void TestLatencyGraph::degenerateInputs()
{
    QFETCH(QString, maxText);
    QFETCH(int, rows);
    QFETCH(QSize, size);
    ChartModel model;
    for (int r = 0; r < rows; ++r)
        model.addHop(r + 1, QString("198.51.100.%1").arg(r % 250 + 1), 1, 2, 3);
    // Row 1 gets the odd text in both its average and its maximum, so every style reads it.
    model.setText(1, MaxLatencyColumn, maxText);
    model.setText(1, AvgLatencyColumn, maxText);
    // 0, 1 and 2 are passed as plain ints to setGraphStyle, one view per value.
    for (int style : {0, 1, 2}) {
        LatencyGraphView view;
        view.setGraphStyle(style);
        view.setModel(&model);
        if (QTest::currentDataTag() == QByteArray("zero margin, large latency"))
            view.setMargin(0);
        sizeView(view, size.width(), size.height());
        view.viewport()->grab();
        // Only the results are checked: a finite, positive scale, a finite range, and drawing and
        // hit tests that complete.
        QVERIFY(std::isfinite(view.scaleMaximum()));
        QVERIFY(view.scaleMaximum() > 0.0);
        QVERIFY(std::isfinite(view.valueRangeMax()));
        QImage image(size, QImage::Format_ARGB32);
        QPainter p(&image);
        view.DrawOn(p);
        p.end();
        const QRect vp = view.viewport()->rect();
        for (int x = 0; x < vp.width(); x += 3)
            view.lgv_internal_indexAt(vp, QPoint(x, vp.height() / 2));
        view.lgv_internal_visualRect(vp, model.index(1, 0));
    }
}

void TestLatencyGraph::measurement()
{
    ChartModel model;
    model.addSilent(7, 9);
    LatencyGraphView view;
    view.setModel(&model);
    const QFontMetrics fm(view.font());
    // Silent hop labels pad the hop numbers, so 7 to 9 reads " 7 -  9 - No reply"; with no
    // replying hop the axis needs no width.
    QCOMPARE(view.hopLabelWidth(), fm.horizontalAdvance(" 7 -  9 - No reply"));
    QCOMPARE(view.latencyAxisWidth(), 0);

    // Inserted rows are measured at once but counted only at the next full measurement.
    model.addSilent(12, 12);
    QCOMPARE(view.measuredRowCount(), 1);
    model.addHop(13, "198.51.100.123", 100, 200, 300);
    QCOMPARE(view.measuredRowCount(), 1);
    const int withAddress = fm.horizontalAdvance("13 - 198.51.100.123 ") + view.margin();
    QCOMPARE(view.hopLabelWidth(), qMax(withAddress, fm.horizontalAdvance(" 7 -  9 - No reply")));
    // The axis fits the wider of " Anomaly " and the largest bar value, 200, plus the margin.
    QCOMPARE(view.latencyAxisWidth(),
             qMax(fm.horizontalAdvance(" Anomaly "), fm.horizontalAdvance(" 200 ") + view.margin()));
    // A data change makes the view measure every row again, so the count reaches 3.
    model.setText(2, MinLatencyColumn, "101.00"); // any change brings the count up to date
    QCOMPARE(view.measuredRowCount(), 3);
}

void TestLatencyGraph::burstOfChangesMeasuredOnce()
{
    const int hops = 30;
    ChartModel model;
    for (int hop = 1; hop <= hops; ++hop)
        model.addHop(hop, QString("198.51.100.%1").arg(hop), 1, 2, 3);
    ReadCounter counter;
    counter.setSourceModel(&model);
    LatencyGraphView view;
    view.setModel(&counter);
    sizeView(view, 600, 300);
    PaintCounter painted;
    view.viewport()->installEventFilter(&painted);

    counter.reads = 0;
    // Called directly to force one full measurement and count its address reads, at least one per
    // row.
    view.rowsRemoved();
    const int oneMeasurement = counter.reads;
    QVERIFY(oneMeasurement >= hops);

    // A report written cell by cell, as the tree builder and the lookup
    // answers do: every latency cell of every row changes.
    QCoreApplication::processEvents();
    painted.paints = 0;
    counter.reads = 0;
    for (int row = 0; row < hops; ++row) {
        model.setText(row, MinLatencyColumn, "10.00");
        model.setText(row, AvgLatencyColumn, QString::number(20 + row, 'f', 2));
        model.setText(row, MaxLatencyColumn, "90.00");
    }
    // Measured on the next turn of the event loop, once for the burst
    // (the paint that follows reads every row again).
    QTRY_VERIFY(painted.paints > 0);
    // Ninety cell changes may read rows for at most three measurements, so the changes must have
    // been measured together.
    QVERIFY2(counter.reads <= 3 * oneMeasurement,
             qPrintable(QString("%1 reads, one measurement reads %2").arg(counter.reads).arg(oneMeasurement)));
    QCOMPARE(view.valueRangeMin(), 20.0);
    // The averages go from 20 to 20 + 29 = 49.
    QCOMPARE(view.valueRangeMax(), double(20 + hops - 1));

    // A reader that asks before the event loop turns gets the new state.
    model.setText(0, AvgLatencyColumn, "500.00");
    // Asked before the event loop turns, the view measures at once and sees 500.
    QCOMPARE(view.valueRangeMax(), 500.0);
    model.addHop(hops + 1, "198.51.100.99", 1, 2, 3);
    model.setText(hops, AvgLatencyColumn, "1.00");
    // The added row and its change count at once: 31 rows, minimum 1.
    QCOMPARE(view.measuredRowCount(), hops + 1);
    QCOMPARE(view.valueRangeMin(), 1.0);
}

void TestLatencyGraph::realTracePictures()
{
    QTreeWidget tree;
    ReportTreeDelegate delegate;
    setUpReportTree(tree, delegate);
    RVTRepModel report;
    LatencyGraphView view;
    view.noReplyColor = delegate.backgroundColor(0);
    view.setModel(tree.model());
    addRealisticTrace(report);
    ReportTreeBuilder::GenerateDisplayTree(&report, &tree, &delegate, true);
    // The view follows the tree's own model through full rebuilds: 8 rows for the trace, 0 for an
    // empty report, 8 again.
    QCOMPARE(view.measuredRowCount(), 8);
    RVTRepModel empty;
    ReportTreeBuilder::GenerateDisplayTree(&empty, &tree, &delegate, true);
    QCOMPARE(view.measuredRowCount(), 0);
    ReportTreeBuilder::GenerateDisplayTree(&report, &tree, &delegate, true);
    QCOMPARE(view.measuredRowCount(), 8);
    sizeView(view, 720, 420);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const struct {
        int style;
        bool mirrored;
        bool labels;
        const char *name;
    } shots[] = {
        {LatencyGraphView::StairsStyle, false, false, "stairs"},
        {LatencyGraphView::BarStyle, false, true, "bars"},
        {LatencyGraphView::BarStyle, true, true, "bars-mirrored"},
        {LatencyGraphView::CandlesStyle, false, true, "candles"},
    };
    for (const auto &shot : shots) {
        view.setGraphStyle(shot.style);
        view.setMirrored(shot.mirrored);
        view.setLabelsVisible(shot.labels);
        // Each shot is saved to the grab folder under its name.
        QVERIFY(view.grab().save(outDir + QString("/chart-%1.png").arg(shot.name)));
    }
}

// Creates the application and runs each private slot as a test function, in declaration order.
QTEST_MAIN(TestLatencyGraph)
#include "tst_latencygraph.moc"
