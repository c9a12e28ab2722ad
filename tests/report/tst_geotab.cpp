// The report frame's Geo tab: switching the map on and off, the layer tool
// bar, the zoom buttons at the map's sizes, the fitting of the map to the
// window, and the route placed from a finished report.
#include "grabfolder.h"
#include "mapfixture.h"
#include "mapglue.h"
#include "maplayercache.h"
#include "qmaprouter.h"
#include "reportfixtures.h"
#include "reporttabsframe.h"
#include "reporttabsframeui.h"
#include "reporttreebuilder.h"
#include "reporttreevocabulary.h"
#include "testsettings.h"

#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

// Tests the report frame's Geo tab: each test drives a fresh ReportTabsFrame and its QMapRouter,
// with a MapFixture of small layer images and a FakeRouteSource standing in for geolocation. init
// builds a 1000×700 top widget holding the frame, and cleanup destroys it, so no map state carries
// between tests. The fixture and the test settings live for the whole run. Pure helpers
// (MapGlue::fittedRect, citiesChoice, routePoints, ReadGraphColor) are checked directly from data
// rows. Map tests wait for the spied StateIsChanged "Ready" before reading composite pixels or the
// status line.
Q_DECLARE_METATYPE(RoutePointType)

namespace
{

// The status text the map reports once a composition has finished; tests compare both the status
// label and spied signal arguments against it.
const QString Ready = QStringLiteral("Ready");
// Appended as Ready + ". " + NothingPlaced to the status line when no hop of a finished trace can
// be placed.
const QString NothingPlaced =
    QStringLiteral("No hop has an address that can be placed on the map.");

// A trace with nothing placeable: private addresses and one silent hop (empty address). Its last
// address matches showReport's target, so it reads as a trace that reached its target.
const QList<ProbeResult> privateHops = {
    {1, "192.168.1.1", 1.0, 0}, {2, "10.12.0.1", 5.0, 0}, {3, "", 0, 0}, {4, "10.200.3.4", 9.0, 0}};

} // namespace

class TestGeoTab : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, before any test.
    void initTestCase()
    {
        settings = std::make_unique<TestSettings>();
        fixture = std::make_unique<MapFixture>();
        // Failing here fails the run before any test can compose the fixture's missing layers.
        QVERIFY(fixture->isValid());
    }

    // Qt calls init before each test function and each data row, so every case gets its own frame,
    // map and empty route source.
    void init() { makeFrame(); }

    // Deleting top deletes the frame and map as its Qt children; frame and map dangle until the
    // next init reassigns them.
    void cleanup() { top.reset(); }

    // geoTabPicture may already have reset the fixture; resetting an empty unique_ptr does
    // nothing.
    void cleanupTestCase() { fixture.reset(); }

    // The full map is 5098 pixels wide and a tenth of it is 509.8. So 509 disables zoom out and
    // 510 enables it, while zoom in is disabled only at 5098.
    void zoomButtons_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("zoomIn");
        QTest::addColumn<bool>("zoomOut");
        QTest::newRow("a tenth of the map") << 509 << true << false;
        QTest::newRow("just above a tenth") << 510 << true << true;
        QTest::newRow("just below full size") << 5097 << true << true;
        QTest::newRow("full size") << 5098 << false << true;
        // Zero width behaves like the smallest size: zoom in is on and zoom out is off.
        QTest::newRow("nothing shown") << 0 << true << false;
    }

    void zoomButtons()
    {
        QFETCH(int, width);
        QFETCH(bool, zoomIn);
        QFETCH(bool, zoomOut);
        // The height is two thirds of the width by integer division, e.g. 5097 → 3398; the rows
        // vary only the width.
        frame->AfterMapZoom(width, width * 2 / 3);
        QCOMPARE(frame->ui->tb_ZoomIn->isEnabled(), zoomIn);
        QCOMPARE(frame->ui->tb_ZoomOut->isEnabled(), zoomOut);
    }

    void zoomingTheMapSetsTheButtons()
    {
        map->sessionId = 1;
        frame->ToggleGeolocationTab(true);
        // 500 is below the 510 boundary found in zoomButtons_data, so zoom out must be off.
        map->zoom(10.0); // 500 pixels wide
        QVERIFY(!frame->ui->tb_ZoomOut->isEnabled());
        QVERIFY(frame->ui->tb_ZoomIn->isEnabled());
        map->zoom(1.0); // the fixture's 5000 pixels: still short of the full 5098
        QVERIFY(frame->ui->tb_ZoomIn->isEnabled());
        QVERIFY(frame->ui->tb_ZoomOut->isEnabled());
    }

    // Each fitted rectangle keeps the tree's top-left corner and only shrinks; a tree too low, too
    // narrow, empty or inverted gives a null QRect.
    void fitting_data()
    {
        QTest::addColumn<QRect>("tree");
        QTest::addColumn<QRect>("fitted");
        // From 800×400 the width loses 25 and the height 80, so a height of 80 (next rows) leaves
        // nothing.
        QTest::newRow("wide window: narrower") << QRect(0, 0, 800, 400) << QRect(0, 0, 775, 320);
        QTest::newRow("tall window: lower") << QRect(10, 20, 300, 600) << QRect(10, 20, 300, 495);
        QTest::newRow("no height left") << QRect(0, 0, 800, 80) << QRect();
        QTest::newRow("nothing left after the margin") << QRect(0, 0, 20, 100) << QRect();
        QTest::newRow("not laid out") << QRect(0, 0, 0, 0) << QRect();
        // Corners given in reverse give a width and height of 10 - 50 + 1 = -39.
        QTest::newRow("inverted") << QRect(QPoint(50, 50), QPoint(10, 10)) << QRect();
    }

    void fitting()
    {
        QFETCH(QRect, tree);
        QFETCH(QRect, fitted);
        // Static, so no frame or map is needed.
        QCOMPARE(MapGlue::fittedRect(tree), fitted);
    }

    void switchingOnAndOff()
    {
        // The spy exists before the map is switched on, so the loading state is counted.
        QSignalSpy states(map, &QMapRouter::StateIsChanged);
        frame->ToggleGeolocationTab(false); // already off: nothing
        QVERIFY(!map->isActive());
        // isVisibleTo checks visibility relative to the tab, which works while the window is still
        // hidden.
        QVERIFY(frame->ui->DisabledMapLabel->isVisibleTo(frame->ui->GeoTab));

        frame->ToggleGeolocationTab(true);
        // The second switch-on must not restart loading; the count below proves one load only.
        frame->ToggleGeolocationTab(true);
        QVERIFY(map->isActive());
        // QSignalSpy is a list of argument lists, so count({…}) counts emissions whose single
        // argument equals that text.
        QCOMPARE(states.count({QString("Initial map loading...")}), 1);
        QVERIFY(!frame->ui->DisabledMapLabel->isVisibleTo(frame->ui->GeoTab));
        QVERIFY(frame->ui->MapToolbar->isVisibleTo(frame->ui->GeoTab));
        QVERIFY(frame->ui->StatusFrame->isVisibleTo(frame->ui->GeoTab));
        QVERIFY(showGeoTab());
        // Composing the real map may be slow, hence the 60-second wait.
        QTRY_COMPARE_WITH_TIMEOUT(frame->ui->StatusTextLabel->text(), Ready, 60000);

        frame->ui->cb_Roads->setChecked(true);
        frame->ui->comboBox->setCurrentIndex(4);
        // Layers and tab are changed first, so the switch-off below can be shown to undo them.
        frame->ui->ReportTabs->setCurrentIndex(3);
        frame->ToggleGeolocationTab(false);
        QVERIFY(!map->isActive());
        // Switching off moves the report back to the first tab.
        QCOMPARE(frame->ui->ReportTabs->currentIndex(), 0);
        QVERIFY(frame->ui->DisabledMapLabel->isVisibleTo(frame->ui->GeoTab));
        QVERIFY(!frame->ui->MapFrame->isVisibleTo(frame->ui->GeoTab));

        // Back on: the layer controls show the map's own defaults again.
        frame->ToggleGeolocationTab(true);
        // Index 1 is "Only Capitals" (see citiesChoices_data), the map's default.
        QCOMPARE(frame->ui->comboBox->currentIndex(), 1);
        QVERIFY(frame->ui->cb_CountryNames->isChecked());
        QVERIFY(!frame->ui->cb_Roads->isChecked());
        QVERIFY(!frame->ui->cb_StateNames->isChecked());
    }

    // The layer tool bar reaches the map: each choice shows in the next
    // composition (the fixture's layers each mark one square).
    void layerControls()
    {
        QSignalSpy states(map, &QMapRouter::StateIsChanged);
        frame->ToggleGeolocationTab(true);
        QVERIFY(showGeoTab());
        // Each layer change yields exactly one more Ready; counting up to six makes each pixel
        // check read the composition for that change.
        QTRY_COMPARE_WITH_TIMEOUT(states.count({Ready}), 1, 60000);
        // The default composition includes capitals and country names, each marking its own square
        // in the fixture colour.
        QCOMPARE(colourAt("caps.png"), MapFixture::colourOf("caps.png"));
        QCOMPARE(colourAt("cntr.png"), MapFixture::colourOf("cntr.png"));

        frame->ui->comboBox->setCurrentIndex(0); // "None"
        QTRY_COMPARE_WITH_TIMEOUT(states.count({Ready}), 2, 60000);
        // With "None" the capitals square falls back to the base colour.
        QCOMPARE(colourAt("caps.png"), MapFixture::Base);

        frame->ui->comboBox->setCurrentIndex(6); // "All"
        QTRY_COMPARE_WITH_TIMEOUT(states.count({Ready}), 3, 60000);
        QCOMPARE(colourAt("ct.png"), MapFixture::colourOf("ct.png"));

        // Unchecking country names clears their square; the next steps each add one layer.
        frame->ui->cb_CountryNames->setChecked(false);
        QTRY_COMPARE_WITH_TIMEOUT(states.count({Ready}), 4, 60000);
        QCOMPARE(colourAt("cntr.png"), MapFixture::Base);
        frame->ui->cb_Roads->setChecked(true);
        QTRY_COMPARE_WITH_TIMEOUT(states.count({Ready}), 5, 60000);
        QCOMPARE(colourAt("roads.png"), MapFixture::colourOf("roads.png"));
        frame->ui->cb_StateNames->setChecked(true);
        QTRY_COMPARE_WITH_TIMEOUT(states.count({Ready}), 6, 60000);
        QCOMPARE(colourAt("states.png"), MapFixture::colourOf("states.png"));
    }

    // A window whose Geo tab is never opened holds no map: the layers are
    // decoded when the tab is first shown, with the layer choices made before.
    void layersWaitForTheGeoTab()
    {
        QSignalSpy states(map, &QMapRouter::StateIsChanged);
        top->show();
        QVERIFY(QTest::qWaitForWindowExposed(top.get()));
        frame->ToggleGeolocationTab(true);
        frame->ui->cb_Roads->setChecked(true);
        // Gives a composition time to happen if it wrongly started before the tab was shown.
        QTest::qWait(500);
        QVERIFY(map->Composite().isNull());
        QCOMPARE(states.count({Ready}), 0);
        // The process-wide layer cache holding no entry shows that no layer has been decoded yet.
        QCOMPARE(MapLayerCache::instance().size(), 0);

        // Showing the tab starts the first composition, which already includes the roads chosen
        // while it was hidden.
        frame->ui->ReportTabs->setCurrentIndex(3);
        QTRY_COMPARE_WITH_TIMEOUT(states.count({Ready}), 1, 60000);
        QCOMPARE(colourAt("roads.png"), MapFixture::colourOf("roads.png"));
        QCOMPARE(colourAt("cntr.png"), MapFixture::colourOf("cntr.png"));
    }

    // Two windows showing the same layers show one image.
    void framesShareTheirMap()
    {
        auto secondTop = std::make_unique<QWidget>();
        secondTop->resize(1000, 700);
        // Owned by secondTop, so it is destroyed with that widget at the end of the test.
        ReportTabsFrame *second = new ReportTabsFrame(secondTop.get());
        second->resize(1000, 700);
        QMapRouter *secondMap = second->ui->MapFrame;
        frame->ToggleGeolocationTab(true);
        second->ToggleGeolocationTab(true);
        QVERIFY(showGeoTab());
        second->ui->ReportTabs->setCurrentIndex(3);
        secondTop->show();
        QVERIFY(QTest::qWaitForWindowExposed(secondTop.get()));
        QTRY_VERIFY_WITH_TIMEOUT(!map->Composite().isNull() && !secondMap->Composite().isNull(), 60000);
        // Equal bits pointers and cache keys mean both maps hold one shared QImage, not two equal
        // copies.
        QCOMPARE(secondMap->Composite().constBits(), map->Composite().constBits());
        QCOMPARE(secondMap->Composite().cacheKey(), map->Composite().cacheKey());

        // Different layers: an image of its own, and the first one is kept.
        const QImage shared = map->Composite();
        second->ui->cb_Roads->setChecked(true);
        // Holding shared keeps the old buffer alive, so the new image cannot reuse its address and
        // fool the pointer comparison.
        QTRY_VERIFY_WITH_TIMEOUT(secondMap->Composite().constBits() != shared.constBits(), 60000);
        // The first frame's image is untouched by the second frame's layer change.
        QCOMPARE(map->Composite().constBits(), shared.constBits());
        QCOMPARE(secondMap->Composite().pixelColor(MapFixture::squareOf("roads.png")),
                 MapFixture::colourOf("roads.png"));
    }

    // Maps combo-box indexes to city levels. Index 0 hides cities; index -1 (no current item)
    // keeps them visible without setting a level.
    void citiesChoices_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("setLevel");
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("visible");
        QTest::newRow("None") << 0 << false << 0 << false;
        QTest::newRow("Only Capitals") << 1 << true << int(CapitalCities) << true;
        QTest::newRow("3 000 000 +") << 2 << true << int(Cities3M) << true;
        QTest::newRow("75 000 +") << 5 << true << int(Cities75K) << true;
        QTest::newRow("All") << 6 << true << int(AllCities) << true;
        QTest::newRow("no item") << -1 << false << 0 << true;
    }

    void citiesChoices()
    {
        QFETCH(int, index);
        QFETCH(bool, setLevel);
        QFETCH(int, level);
        QFETCH(bool, visible);
        const MapGlue::CitiesChoice choice = MapGlue::citiesChoice(index);
        QCOMPARE(choice.setLevel, setLevel);
        // The level is only meaningful when setLevel is true.
        if (setLevel)
            QCOMPARE(int(choice.level), level);
        QCOMPARE(choice.visible, visible);
    }

    // Hop 1 at a home router, hop 2 silent, hops 3 to 5 public: the route
    // begins at hop 3 and ends at hop 5.
    void routeOfAReport()
    {
        RVTRepModel model;
        // With the first TTL at 1, tree rows 0, 1, 2… hold hops 1, 2, 3…
        model.firstTtl = 1;
        model.targetAddress = "93.184.216.34";
        addProbes(model, {{1, "192.168.1.1", 1.0, 0},
                          {2, "", 0, 0},
                          {3, "62.115.42.118", 10.0, 0},
                          {4, "80.239.160.82", 20.0, 0},
                          {5, "93.184.216.34", 30.0, 0}});
        ReportTreeBuilder::GenerateDisplayTree(&model, frame->ui->TraceReportTree, frame->delegate, true);
        // Row 2 is hop 3, the route's start; hop 4 gets no ASN, so its point reads 0.
        frame->ui->TraceReportTree->topLevelItem(2)->setText(HostnameColumn, "core.example.net");
        frame->ui->TraceReportTree->topLevelItem(2)->setText(AsnColumn, "64503");

        // Route points are read from the tree's rows, so the host and ASN typed into row 2 appear
        // in points[0].
        const QVector<MapGlue::RoutePoint> points = MapGlue::routePoints(frame->ui->TraceReportTree);
        QCOMPARE(points.size(), 3);
        QCOMPARE(points[0].hop, 3);
        QCOMPARE(points[0].type, StartRoutePoint);
        QCOMPARE(points[0].host, QString("core.example.net"));
        QCOMPARE(points[0].asn, 64503);
        QCOMPARE(points[1].hop, 4);
        QCOMPARE(points[1].type, MidRoutePoint);
        QCOMPARE(points[1].asn, 0);
        QCOMPARE(points[2].hop, 5);
        QCOMPARE(points[2].type, EndRoutePoint);

        // Places are keyed by address and give longitude before latitude: 8.68 east, 50.11 north.
        source.places.insert("62.115.42.118", {8.68, 50.11, "Germany", "Hesse", "Frankfurt am Main"});
        source.places.insert("80.239.160.82", {-0.13, 51.51, "United Kingdom", "England", "London"});
        source.places.insert("93.184.216.34", {-74.0, 40.71, "United States", "New York", "New York"});
        frame->ToggleGeolocationTab(true);
        // false selects the CAIDA data source: its credit is shown and sourceShown stays false;
        // true selects Nedrik and sets sourceShown.
        frame->SetGeoDS(false);
        frame->PlaceRouteToMap();
        QVERIFY(map->isRouteEnded());
        QVERIFY(map->isRouteLocated());
        QVERIFY(!frame->sourceShown);
        QVERIFY(frame->attributionLabel->text().contains("Geocoding courtesy of CAIDA"));
        QString kml;
        // GenerateKML fills the string passed by reference.
        map->GenerateKML(kml);
        QVERIFY(kml.contains("62.115.42.118"));
        QVERIFY(kml.contains("93.184.216.34"));
        // The private first hop was never a route point, so it is absent from the KML.
        QVERIFY(!kml.contains("192.168.1.1"));
    }

    void singlePublicRowDrawsNoRoute()
    {
        RVTRepModel model;
        model.firstTtl = 1;
        model.targetAddress = "62.115.42.118";
        addProbes(model, {{1, "10.0.0.1", 1.0, 0}, {2, "62.115.42.118", 10.0, 0}});
        ReportTreeBuilder::GenerateDisplayTree(&model, frame->ui->TraceReportTree, frame->delegate, true);
        const QVector<MapGlue::RoutePoint> points = MapGlue::routePoints(frame->ui->TraceReportTree);
        // One public hop yields a start point only, so the route is placed but never ended.
        QCOMPARE(points.size(), 1);
        QCOMPARE(points[0].type, StartRoutePoint);
        source.places.insert("62.115.42.118", {8.68, 50.11, "Germany", "Hesse", "Frankfurt am Main"});
        frame->ToggleGeolocationTab(true);
        frame->SetGeoDS(true);
        frame->PlaceRouteToMap();
        QVERIFY(!map->isRouteEnded());
        QVERIFY(frame->sourceShown);
        QVERIFY(frame->attributionLabel->text().contains("Geocoding courtesy of Nedrik"));
    }

    // said is true exactly for the rows without a public address, including a trace where no hop
    // answered.
    void routeNote_data()
    {
        QTest::addColumn<QList<ProbeResult>>("hops");
        QTest::addColumn<bool>("said");
        QTest::newRow("private and special-use hops") << privateHops << true;
        QTest::newRow("loopback, link-local, shared and silent")
            << QList<ProbeResult>{{1, "127.0.0.1", 1.0, 0},
                                  {2, "169.254.10.1", 2.0, 0},
                                  {3, "", 0, 0},
                                  {4, "172.16.5.5", 4.0, 0}}
            << true;
        QTest::newRow("no hop answered") << QList<ProbeResult>{{1, "", 0, 0}, {2, "", 0, 0}} << true;
        QTest::newRow("one public hop")
            << QList<ProbeResult>{{1, "10.0.0.1", 1.0, 0}, {2, "62.115.42.118", 10.0, 0}} << false;
        QTest::newRow("a public route") << QList<ProbeResult>{{1, "192.168.1.1", 1.0, 0},
                                                              {2, "62.115.42.118", 10.0, 0},
                                                              {3, "93.184.216.34", 30.0, 0}}
                                        << false;
    }

    // A trace none of whose hops can be placed says why under the map, after
    // the map's state; any other trace says nothing more than the state.
    void routeNote()
    {
        QFETCH(QList<ProbeResult>, hops);
        QFETCH(bool, said);
        frame->ToggleGeolocationTab(true);
        QVERIFY(showGeoTab());
        // Waiting for Ready first means the status line starts from the plain state text.
        QTRY_COMPARE_WITH_TIMEOUT(frame->ui->StatusTextLabel->text(), Ready, 60000);
        showReport(hops);
        frame->PlaceRouteToMap();
        QCOMPARE(frame->ui->StatusTextLabel->text(), said ? Ready + ". " + NothingPlaced : Ready);
        // A trace with nothing placeable must not query the route source at all.
        if (said)
            QCOMPARE(source.geolocationQueries, 0);
    }

    // The sentence stays while the map is rebuilt and while the traces of a
    // Run go on finding nothing to place; a trace with a route, a new Run or
    // geolocation switched off takes it away.
    void routeNoteLasts()
    {
        QSignalSpy states(map, &QMapRouter::StateIsChanged);
        frame->ToggleGeolocationTab(true);
        QVERIFY(showGeoTab());
        QTRY_COMPARE_WITH_TIMEOUT(states.count({Ready}), 1, 60000);
        showReport(privateHops);
        frame->PlaceRouteToMap();
        const QString saying = Ready + ". " + NothingPlaced;
        QCOMPARE(frame->ui->StatusTextLabel->text(), saying);
        // Saved for a person to look at, next to the other pictures.
        QVERIFY(frame->grab().save(grabFolder() + "/geo-tab-nothing-placed.png"));

        frame->ui->cb_Roads->setChecked(true);
        QTRY_COMPARE_WITH_TIMEOUT(states.count({Ready}), 2, 60000);
        // The rebuild announced itself before this Ready, and the note survived it.
        QCOMPARE(states.at(states.count() - 2).at(0).toString(), QString("Map rebuilding is running..."));
        QCOMPARE(frame->ui->StatusTextLabel->text(), saying);
        showReport(privateHops); // the next trace of a continuous Run
        frame->PlaceRouteToMap();
        // A further unplaceable trace in the same Run keeps the note unchanged.
        QCOMPARE(frame->ui->StatusTextLabel->text(), saying);

        source.addTransatlanticPlaces();
        RVTRepModel model;
        addTransatlanticTrace(model);
        ReportTreeBuilder::GenerateDisplayTree(&model, frame->ui->TraceReportTree, frame->delegate, true);
        // A trace with placeable hops locates a route and clears the note.
        frame->PlaceRouteToMap();
        QVERIFY(map->isRouteLocated());
        QCOMPARE(frame->ui->StatusTextLabel->text(), Ready);

        showReport(privateHops);
        frame->PlaceRouteToMap();
        QCOMPARE(frame->ui->StatusTextLabel->text(), saying);
        // A new Run clears the note; stopping again restores the idle state for the steps that
        // follow.
        frame->SetStateRunning();
        QCOMPARE(frame->ui->StatusTextLabel->text(), Ready);
        frame->SetStateStopped();

        showReport(privateHops);
        frame->PlaceRouteToMap();
        // Switching geolocation off removes the note.
        frame->ToggleGeolocationTab(false);
        QVERIFY(!frame->ui->StatusTextLabel->text().contains(NothingPlaced));
        frame->PlaceRouteToMap(); // the map is off: nothing to say about it
        QVERIFY(!frame->ui->StatusTextLabel->text().contains(NothingPlaced));
    }

    void graphColour()
    {
        // Removing the whole display group makes every channel fall back to its default.
        QSettings().remove("display");
        QCOMPARE(ReportTabsFrame::ReadGraphColor(), QColor(0, 255, 0, 255));
        QSettings().setValue("display/primgraph/r", 200);
        QSettings().setValue("display/primgraph/b", 40);
        // Only red and blue are stored, so green keeps its default of 255.
        QCOMPARE(ReportTabsFrame::ReadGraphColor(), QColor(200, 255, 40, 255));
        // Hand-edited or damaged values come back inside the colour range.
        QSettings().setValue("display/primgraph/r", 300);
        QSettings().setValue("display/primgraph/g", -5);
        QSettings().setValue("display/primgraph/b", "blue");
        const QColor clamped = ReportTabsFrame::ReadGraphColor();
        QVERIFY(clamped.isValid());
        // Out-of-range values clamp: 300 → 255 and -5 → 0; the non-numeric "blue" reads as 0.
        QCOMPARE(clamped, QColor(255, 0, 0, 255));
        QSettings().remove("display");
    }

    // The layer controls' label is read whole at this platform's font size.
    void citiesLabelReadsWhole()
    {
        frame->ToggleGeolocationTab(true);
        frame->ui->ReportTabs->setCurrentIndex(3);
        top->show();
        QVERIFY(QTest::qWaitForWindowExposed(top.get()));
        QLabel *label = frame->ui->label_5;
        // On failure, the message prints the width the label actually got.
        QVERIFY2(label->contentsRect().width() >= label->fontMetrics().horizontalAdvance(label->text()),
                 qPrintable(QString::number(label->contentsRect().width())));
    }

    // The Geo tab with the world map and a route from Frankfurt to San
    // Francisco, saved for a person to look at.
    void geoTabPicture()
    {
        // Destroys the frame made by init before the fixture goes, so no map still holds the
        // fixture's layers.
        top.reset();
        fixture.reset(); // the committed map layers from here on
        makeFrame();
        source.addTransatlanticPlaces();
        RVTRepModel model;
        addTransatlanticTrace(model);
        ReportTreeBuilder::GenerateDisplayTree(&model, frame->ui->TraceReportTree, frame->delegate, true);
        top->show();
        QVERIFY(QTest::qWaitForWindowExposed(top.get()));
        QSignalSpy states(map, &QMapRouter::StateIsChanged);
        frame->ToggleGeolocationTab(true);
        frame->ui->ReportTabs->setCurrentIndex(3);
        // The full-size layers can take minutes; any Ready, not an exact count, is enough.
        QTRY_VERIFY_WITH_TIMEOUT(states.count({Ready}) >= 1, 240000);
        frame->SetGeoDS(true);
        frame->PlaceRouteToMap();
        QVERIFY(map->isRouteLocated());
        QTRY_COMPARE_WITH_TIMEOUT(frame->ui->StatusTextLabel->text(), Ready, 240000);
        QVERIFY(frame->grab().save(grabFolder() + "/geo-tab.png"));
    }

private:
    // Index 3 is the Geo tab. Returns whether the window was exposed, so callers can QVERIFY it.
    bool showGeoTab()
    {
        frame->ui->ReportTabs->setCurrentIndex(3);
        top->show();
        return QTest::qWaitForWindowExposed(top.get());
    }

    // A finished trace's report in the tree, as a trace end leaves it.
    void showReport(const QList<ProbeResult> &hops)
    {
        RVTRepModel model;
        model.firstTtl = 1;
        // The same target as privateHops' last hop, so the trace reads as one that ended at its
        // target.
        model.targetAddress = "10.200.3.4";
        addProbes(model, hops);
        ReportTreeBuilder::GenerateDisplayTree(&model, frame->ui->TraceReportTree, frame->delegate, true);
    }

    // Runs from init and again from geoTabPicture.
    void makeFrame()
    {
        top = std::make_unique<QWidget>();
        top->resize(1000, 700);
        frame = new ReportTabsFrame(top.get());
        frame->resize(1000, 700);
        map = frame->ui->MapFrame;
        // Assigning a fresh FakeRouteSource clears places and query counts left by the previous
        // test before the map is pointed at it.
        source = FakeRouteSource();
        map->SetRouteSource(&source);
    }

    QColor colourAt(const QString &file) const
    {
        // Reads the current composite at the fixture's square for that layer file.
        return map->Composite().pixelColor(MapFixture::squareOf(file));
    }

    // Lives for the whole run; released only when the test object is destroyed.
    std::unique_ptr<TestSettings> settings;
    std::unique_ptr<MapFixture> fixture;
    // Owns the frame and its map through Qt parenting.
    std::unique_ptr<QWidget> top;
    // Non-owning; valid only between init and cleanup.
    ReportTabsFrame *frame = nullptr;
    QMapRouter *map = nullptr;
    // A member, so it outlives every frame that points at it.
    FakeRouteSource source;
};

// Generates main for the test; the moc include is needed because the Q_OBJECT class lives in this
// .cpp.
QTEST_MAIN(TestGeoTab)
#include "tst_geotab.moc"
