// The map widget: projection, zoom, the composition thread and the layers.

#include "mapfixture.h"
#include "maplayercache.h"
#include "qmaprecomposer.h"
#include "qmaprouter.h"
#include "qmaproutertestpeer.h"

#include <QLabel>
#include <QScrollArea>
#include <QSignalSpy>
#include <QtTest>

class TestQMapRouter : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void inactiveMapDoesNothing();
    void projection_data();
    void projection();
    void zoomLimits();
    void zoomKeepsTheCentre();
    void zoomToRect_data();
    void zoomToRect();
    void burstOfEqualRequestsIsServedOnce();
    void differentRequestsAreServedInOrder();
    void citiesLevelChangedWhileHidden();
    void layerAppearsAndDisappears_data();
    void layerAppearsAndDisappears();
    void switchingOffAndOnAgain();
    void layerSwitchedOffIsLetGo_data();
    void layerSwitchedOffIsLetGo();
    void layerKeptWhileAnotherMapShowsIt();
    void requestsAroundTheThreadsEndAreServed();
    void stoppingEndsARunningComposition_data();
    void stoppingEndsARunningComposition();
    void missingLayerFiles();
    void composedWhenFirstShown();
    void imageWantedBeforeTheMapIsShown();

private:
    std::unique_ptr<MapFixture> fixture;
};

namespace
{

// An active map whose first composition has arrived.
struct ReadyMap {
    QMapRouter map;
    QSignalSpy states{&map, &QMapRouter::StateIsChanged};
    ReadyMap()
    {
        map.resize(400, 300);
        // The map composes its layers once it is seen.
        map.show();
        map.ToggleGeoActive(true);
    }
    bool waitReady(int count = 1)
    {
        auto ready = [&] {
            int n = 0;
            for (const QList<QVariant> &args : states)
                n += args.at(0).toString() == "Ready";
            return n;
        };
        // QTRY_* cannot return a value; poll the event loop by hand.
        for (int i = 0; i < 600 && ready() < count; ++i)
            QTest::qWait(50);
        return ready() == count;
    }
    QStringList messages() const
    {
        QStringList list;
        for (const QList<QVariant> &args : states)
            list << args.at(0).toString();
        return list;
    }
};

// Stops the composition thread right after it drew the base of its first
// map and lets it go on only once its abort flag is set, recording the
// layers drawn after that.
struct CompositionGate {
    QSemaphore entered;
    std::atomic<bool> passed{false};
    std::atomic<QMapRecomposer *> recomposer{nullptr};
    QMutex mutex;
    QStringList drawnAfter; // under mutex
    void install(QMapRouter &map)
    {
        QMapRouterTestPeer::watchLayers(map, [this](const QString &layer) {
            if (layer == "base.png" && !passed.exchange(true)) {
                entered.release();
                // Bounded, so a thread never told to stop fails the test
                // instead of hanging it.
                QDeadlineTimer limit(60000);
                for (;;) {
                    const QMapRecomposer *running = recomposer.load();
                    if ((running && running->abort) || limit.hasExpired())
                        break;
                    QThread::msleep(1);
                }
                return;
            }
            QMutexLocker lock(&mutex);
            drawnAfter << layer;
        });
    }
    QStringList drawn()
    {
        QMutexLocker lock(&mutex);
        return drawnAfter;
    }
};

QColor compositeAt(const QMapRouter &map, const QString &layerFile)
{
    return map.Composite().pixelColor(MapFixture::squareOf(layerFile));
}

// The colour on screen where a layer's square lies.
QColor shownAt(QMapRouter &map, const QString &layerFile)
{
    const QImage shown = map.findChild<QLabel *>("MapLabel")->grab().toImage();
    return shown.pixelColor(MapFixture::squareOf(layerFile) / map.divisor());
}

// Switches one layer: roads, country names, state names, cities at their
// level, or (4) every city.
void setLayer(QMapRouter &map, int setter, bool on)
{
    switch (setter) {
    case 0: map.setRoadsVisible(on); break;
    case 1: map.setCountryNamesVisible(on); break;
    case 2: map.setStateNamesVisible(on); break;
    case 4: map.setCitiesLevel(AllCities); Q_FALLTHROUGH();
    default: map.setCitiesVisible(on); break;
    }
}

// The switches of a map showing its base alone.
MapLayers bareLayers()
{
    MapLayers layers;
    layers.cities = false;
    layers.countryNames = false;
    return layers;
}

// A ready map switched to its base alone, shown at half size.
void showBareBase(QMapRouter &map)
{
    map.setCountryNamesVisible(false);
    map.setCitiesVisible(false);
    QMapRouterTestPeer::settle(map);
    map.zoom(2.0);
}

} // namespace

void TestQMapRouter::initTestCase()
{
    fixture = std::make_unique<MapFixture>();
    QVERIFY(fixture->isValid());
}

void TestQMapRouter::inactiveMapDoesNothing()
{
    QMapRouter map;
    QSignalSpy zooms(&map, &QMapRouter::ZoomingFactorChanged);
    QCOMPARE(map.zoom(3.0), 0.0);
    QCOMPARE(map.zoomIn(), 0.0);
    QCOMPARE(map.zoomOut(), 0.0);
    map.ZoomToRect(QRect(0, 0, 100, 100));
    map.setRoadsVisible(true);
    map.setCitiesLevel(AllCities);
    map.BeginRoute(1, "10.0.0.1", "", 0);
    map.EndRoute(2, "10.0.0.2", "", 0);
    QString kml = "unchanged";
    map.GenerateKML(kml);
    QCOMPARE(kml, QString("unchanged"));
    QVERIFY(map.GetMapImage().isNull());
    QCOMPARE(map.GetCurrentWidth(), 0);
    QCOMPARE(zooms.count(), 0);
    QCOMPARE(map.findChild<QLabel *>("MapLabel")->text(), QString("No data"));
}

void TestQMapRouter::projection_data()
{
    QTest::addColumn<double>("divisor");
    QTest::addColumn<double>("lon");
    QTest::addColumn<double>("lat");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::newRow("origin at 2") << 2.0 << 0.0 << 0.0 << 1196 << 1155;
    QTest::newRow("origin at 1") << 1.0 << 0.0 << 0.0 << 2392 << 2310;
    // 212/15 pixels per degree; truncation toward zero.
    QTest::newRow("east") << 1.0 << 15.0 << 0.0 << 2604 << 2310;
    QTest::newRow("west edge") << 1.0 << -169.245 << 0.0 << 0 << 2310;
    QTest::newRow("north") << 1.0 << 0.0 << 45.0 << 2392 << 1598;
}

void TestQMapRouter::projection()
{
    QFETCH(double, divisor);
    QFETCH(double, lon);
    QFETCH(double, lat);
    QFETCH(int, x);
    QFETCH(int, y);
    ReadyMap ready;
    ready.map.zoom(divisor);
    int px, py;
    ready.map.MapFromGeo(lon, lat, px, py);
    QCOMPARE(px, x);
    QCOMPARE(py, y);
    double backLon, backLat;
    ready.map.MapToGeo(px, py, backLon, backLat);
    // Back within one shown pixel of the start.
    QVERIFY(std::abs(backLon - lon) <= divisor * 15.0 / 212.0);
    QVERIFY(std::abs(backLat - lat) <= divisor * 0.1);
}

void TestQMapRouter::zoomLimits()
{
    ReadyMap ready;
    QVERIFY(ready.waitReady());
    QMapRouter &map = ready.map;
    QSignalSpy zooms(&map, &QMapRouter::ZoomingFactorChanged);
    QCOMPARE(map.zoomIn(), 1.0);
    QCOMPARE(zooms.count(), 0);
    QCOMPARE(map.zoom(0.3), 1.0);
    QCOMPARE(map.divisor(), 1.0);
    QCOMPARE(zooms.takeFirst(), QList<QVariant>({MapFixture::Width, MapFixture::Height}));
    for (int i = 0; i < 12; ++i)
        map.zoomOut();
    QCOMPARE(map.divisor(), 10.0);
    zooms.clear();
    map.zoomOut();
    QCOMPARE(zooms.count(), 0);
    QCOMPARE(map.divisor(), 10.0);
    map.zoomIn();
    QCOMPARE(map.divisor(), 9.0);
    QCOMPARE(zooms.takeLast(), QList<QVariant>({5000 / 9, 3000 / 9}));
    QCOMPARE(map.GetCurrentWidth(), 5000 / 9);
    QCOMPARE(map.findChild<QLabel *>("MapLabel")->pixmap().size(), QSize(5000 / 9, 3000 / 9));
}

void TestQMapRouter::zoomKeepsTheCentre()
{
    ReadyMap ready;
    ready.map.show();
    QVERIFY(QTest::qWaitForWindowExposed(&ready.map));
    QVERIFY(ready.waitReady());
    QScrollArea *area = ready.map.findChild<QScrollArea *>("ScrollArea");
    QLabel *label = ready.map.findChild<QLabel *>("MapLabel");
    ready.map.zoom(3.0);
    int x, y;
    ready.map.MapFromGeo(20.0, 30.0, x, y);
    area->ensureVisible(x, y, area->viewport()->width() / 2, area->viewport()->height() / 2);
    auto centre = [&] {
        double lon, lat;
        ready.map.MapToGeo(area->viewport()->width() / 2 - label->x(),
                           area->viewport()->height() / 2 - label->y(), lon, lat);
        return QPointF(lon, lat);
    };
    const QPointF before = centre();
    QVERIFY(std::abs(before.x() - 20.0) < 1.0 && std::abs(before.y() - 30.0) < 1.0);
    ready.map.zoomIn();
    QCOMPARE(ready.map.divisor(), 2.0);
    const QPointF after = centre();
    QVERIFY2(
        std::abs(after.x() - before.x()) < 0.5 && std::abs(after.y() - before.y()) < 0.5,
        qPrintable(QString("%1,%2 -> %3,%4").arg(before.x()).arg(before.y()).arg(after.x()).arg(after.y())));
}

void TestQMapRouter::zoomToRect_data()
{
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<double>("divisor");
    QTest::addColumn<double>("afterIn");
    QTest::addColumn<double>("afterOut");
    QTest::newRow("12.5") << QRect(0, 0, 400, 240) << 12.5 << 11.5 << 10.0;
    QTest::newRow("wide rectangle, height decides") << QRect(0, 0, 2000, 600) << 2.5 << 1.5 << 3.5;
    QTest::newRow("larger than the map") << QRect(0, 0, 9000, 9000) << 1.0 << 1.0 << 2.0;
    QTest::newRow("empty") << QRect() << 1.0 << 1.0 << 2.0;
    QTest::newRow("no height") << QRect(0, 0, 300, 0) << 1.0 << 1.0 << 2.0;
}

void TestQMapRouter::zoomToRect()
{
    QFETCH(QRect, rect);
    QFETCH(double, divisor);
    QFETCH(double, afterIn);
    QFETCH(double, afterOut);
    ReadyMap ready;
    ready.map.ZoomToRect(rect);
    QCOMPARE(ready.map.divisor(), divisor);
    ready.map.zoomIn();
    QCOMPARE(ready.map.divisor(), afterIn);
    ready.map.zoom(divisor);
    ready.map.zoomOut();
    QCOMPARE(ready.map.divisor(), afterOut);
}

void TestQMapRouter::burstOfEqualRequestsIsServedOnce()
{
    ReadyMap ready;
    QVERIFY(ready.waitReady());
    ready.states.clear();
    QMapRouterTestPeer::holdRecomposer(ready.map);
    for (int i = 0; i < 5; ++i) {
        ready.map.setRoadsVisible(true);
        ready.map.setRoadsVisible(false);
    }
    ready.map.setRoadsVisible(true);
    QMapRouterTestPeer::releaseRecomposer(ready.map);
    QVERIFY(ready.waitReady(1));
    QTest::qWait(100);
    QCOMPARE(ready.messages(), QStringList({"Map rebuilding is running...", "Ready"}));
    // The one rebuild used the newest flags.
    QCOMPARE(compositeAt(ready.map, "roads.png"), MapFixture::colourOf("roads.png"));
}

void TestQMapRouter::differentRequestsAreServedInOrder()
{
    ReadyMap ready;
    QVERIFY(ready.waitReady());
    ready.states.clear();
    // What each rebuild showed: roads, 3M cities, country names.
    QList<QList<bool>> shown;
    connect(&ready.map, &QMapRouter::StateIsChanged, this, [&](const QString &message) {
        if (message != "Ready")
            return;
        shown << QList<bool>{compositeAt(ready.map, "roads.png") != MapFixture::Base,
                             compositeAt(ready.map, "ct3m.png") != MapFixture::Base,
                             compositeAt(ready.map, "cntr.png") != MapFixture::Base};
    });
    QMapRouterTestPeer::holdRecomposer(ready.map);
    ready.map.setRoadsVisible(true);         // 2
    ready.map.setCitiesLevel(Cities3M);      // 1
    ready.map.setCountryNamesVisible(false); // 2
    QMapRouterTestPeer::releaseRecomposer(ready.map);
    QVERIFY(ready.waitReady(3));
    QTest::qWait(100);
    // Each rebuild used the flags of its own request.
    QCOMPARE(shown, (QList<QList<bool>>{{true, false, true}, {true, true, true}, {true, true, false}}));
}

void TestQMapRouter::citiesLevelChangedWhileHidden()
{
    ReadyMap ready;
    QVERIFY(ready.waitReady());
    ready.map.setCitiesVisible(false);
    QVERIFY(ready.waitReady(2));
    const QImage hidden = ready.map.Composite();
    QCOMPARE(compositeAt(ready.map, "caps.png"), MapFixture::Base);
    ready.states.clear();

    ready.map.setCitiesLevel(Cities1M);
    QTest::qWait(300);
    QCOMPARE(ready.states.count(), 0); // no status texts, composite untouched
    QCOMPARE(ready.map.Composite(), hidden);

    ready.map.setCitiesVisible(true);
    QVERIFY(ready.waitReady(1));
    for (const char *file : {"caps.png", "ct3m.png", "ct1m.png"})
        QCOMPARE(compositeAt(ready.map, file), MapFixture::colourOf(file));
    QCOMPARE(compositeAt(ready.map, "ct250k.png"), MapFixture::Base);
}

void TestQMapRouter::layerAppearsAndDisappears_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("setter");
    QTest::addColumn<bool>("onByDefault");
    QTest::newRow("roads") << "roads.png" << 0 << false;
    QTest::newRow("country names") << "cntr.png" << 1 << true;
    QTest::newRow("state names") << "states.png" << 2 << false;
    QTest::newRow("cities") << "caps.png" << 3 << true;
}

void TestQMapRouter::layerAppearsAndDisappears()
{
    QFETCH(QString, file);
    QFETCH(int, setter);
    QFETCH(bool, onByDefault);
    ReadyMap ready;
    QVERIFY(ready.waitReady());
    auto set = [&](bool on) {
        switch (setter) {
        case 0: ready.map.setRoadsVisible(on); break;
        case 1: ready.map.setCountryNamesVisible(on); break;
        case 2: ready.map.setStateNamesVisible(on); break;
        default: ready.map.setCitiesVisible(on); break;
        }
    };
    const QColor layer = MapFixture::colourOf(file);
    QCOMPARE(compositeAt(ready.map, file), onByDefault ? layer : MapFixture::Base);
    set(!onByDefault);
    QVERIFY(ready.waitReady(2));
    QCOMPARE(compositeAt(ready.map, file), onByDefault ? MapFixture::Base : layer);
    set(onByDefault);
    QVERIFY(ready.waitReady(3));
    QCOMPARE(compositeAt(ready.map, file), onByDefault ? layer : MapFixture::Base);
    // What is shown is the composite, scaled to the zoom.
    const QImage shown = ready.map.findChild<QLabel *>("MapLabel")->pixmap().toImage();
    QCOMPARE(shown.pixelColor(MapFixture::squareOf(file)), onByDefault ? layer : MapFixture::Base);
}

void TestQMapRouter::switchingOffAndOnAgain()
{
    ReadyMap ready;
    ready.map.setRoadsVisible(true);
    ready.map.ToggleGeoActive(false); // while a rebuild may be running
    QCOMPARE(ready.map.findChild<QLabel *>("MapLabel")->text(), QString("No data"));
    QVERIFY(ready.map.Composite().isNull());
    QTest::qWait(100);
    ready.states.clear();
    ready.map.ToggleGeoActive(true);
    QVERIFY(ready.waitReady(1));
    QCOMPARE(compositeAt(ready.map, "roads.png"), MapFixture::Base); // defaults again
    QCOMPARE(ready.messages().first(), QString("Initial map loading..."));
}

void TestQMapRouter::layerSwitchedOffIsLetGo_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("setter");
    QTest::newRow("roads") << "roads.png" << 0;
    QTest::newRow("country names") << "cntr.png" << 1;
    QTest::newRow("state names") << "states.png" << 2;
    QTest::newRow("every city") << "ct.png" << 4;
}

// A layer switched off in the only map that showed it leaves nothing in the
// shared cache: not its file, not a cities layer, not a map made with it.
// Switched on again, it is decoded afresh and drawn.
void TestQMapRouter::layerSwitchedOffIsLetGo()
{
    QFETCH(QString, file);
    QFETCH(int, setter);
    MapLayerCache &cache = MapLayerCache::instance();
    const QStringList bare{MapLayerCache::mapKey(fixture->folder(), bareLayers())};
    ReadyMap ready;
    QVERIFY(ready.waitReady());
    showBareBase(ready.map);
    QCOMPARE(cache.keys(), bare);

    setLayer(ready.map, setter, true);
    QMapRouterTestPeer::settle(ready.map);
    QCOMPARE(shownAt(ready.map, file), MapFixture::colourOf(file));
    setLayer(ready.map, setter, false);
    QMapRouterTestPeer::settle(ready.map);
    QCOMPARE(shownAt(ready.map, file), MapFixture::Base);
    QCOMPARE(cache.keys(), bare);

    setLayer(ready.map, setter, true);
    QMapRouterTestPeer::settle(ready.map);
    QCOMPARE(shownAt(ready.map, file), MapFixture::colourOf(file));
    QCOMPARE(cache.keys().count(), setter == 4 ? 2 : 1); // the map, and the cities layer it shows
}

// Maps share what they show: a layer one map switches off stays for the
// other, and goes once neither shows it.
void TestQMapRouter::layerKeptWhileAnotherMapShowsIt()
{
    MapLayerCache &cache = MapLayerCache::instance();
    const QString folder = fixture->folder();
    MapLayers withCities = bareLayers();
    withCities.cities = true;
    withCities.citiesLevel = AllCities;
    const QString bare = MapLayerCache::mapKey(folder, bareLayers());
    const QString citiesMap = MapLayerCache::mapKey(folder, withCities);
    const QString citiesLayer = MapLayerCache::citiesKey(folder, AllCities);

    ReadyMap first, second;
    QVERIFY(first.waitReady());
    QVERIFY(second.waitReady());
    for (QMapRouter *map : {&first.map, &second.map}) {
        showBareBase(*map);
        setLayer(*map, 4, true);
        QMapRouterTestPeer::settle(*map);
    }
    QCOMPARE(first.map.Composite().constBits(), second.map.Composite().constBits());

    setLayer(first.map, 4, false);
    QMapRouterTestPeer::settle(first.map);
    QCOMPARE(shownAt(first.map, "ct.png"), MapFixture::Base);
    QCOMPARE(shownAt(second.map, "ct.png"), MapFixture::colourOf("ct.png"));
    QStringList held{bare, citiesLayer, citiesMap};
    held.sort();
    QCOMPARE(cache.keys(), held);

    // On again: the other map's pixels, not a copy of its own.
    setLayer(first.map, 4, true);
    QMapRouterTestPeer::settle(first.map);
    QCOMPARE(first.map.Composite().constBits(), second.map.Composite().constBits());
    QCOMPARE(shownAt(first.map, "ct.png"), MapFixture::colourOf("ct.png"));

    for (QMapRouter *map : {&first.map, &second.map}) {
        setLayer(*map, 4, false);
        QMapRouterTestPeer::settle(*map);
    }
    QCOMPARE(cache.keys(), QStringList{bare});
    QCOMPARE(first.map.Composite().constBits(), second.map.Composite().constBits());
}

// Requests arrive at every moment of a rebuild, also while the thread is
// leaving run(); the last one must always be served.
void TestQMapRouter::requestsAroundTheThreadsEndAreServed()
{
    ReadyMap ready;
    QVERIFY(ready.waitReady());
    bool roads = false;
    for (int i = 0; i < 16; ++i) {
        roads = !roads;
        ready.map.setRoadsVisible(roads);
        QTest::qWait(i * 25);
    }
    const QColor expected = roads ? MapFixture::colourOf("roads.png") : MapFixture::Base;
    QTRY_COMPARE_WITH_TIMEOUT(compositeAt(ready.map, "roads.png"), expected, 60000);
}

void TestQMapRouter::stoppingEndsARunningComposition_data()
{
    QTest::addColumn<bool>("destroy");
    QTest::newRow("switched off") << false;
    QTest::newRow("destroyed") << true;
}

// Switching the map off or destroying it waits for the composition thread;
// a composition in progress ends at its next layer instead of being finished
// and thrown away.
void TestQMapRouter::stoppingEndsARunningComposition()
{
    QFETCH(bool, destroy);
    CompositionGate gate;
    auto map = std::make_unique<QMapRouter>();
    QSignalSpy states(map.get(), &QMapRouter::StateIsChanged);
    gate.install(*map);
    map->show();
    map->ToggleGeoActive(true);
    gate.recomposer = map->findChild<QMapRecomposer *>();
    QVERIFY(gate.recomposer.load());
    QVERIFY(gate.entered.tryAcquire(1, 60000));

    if (destroy) {
        map.reset();
        QCOMPARE(gate.drawn(), QStringList()); // cities and country names not drawn
        return;
    }
    map->ToggleGeoActive(false);
    QCOMPARE(gate.drawn(), QStringList());
    QTest::qWait(100);
    for (const QList<QVariant> &args : states)
        QVERIFY(args.at(0).toString() != "Ready");
    QVERIFY(map->Composite().isNull());

    // The next activation composes the whole map again.
    states.clear();
    map->ToggleGeoActive(true);
    QTRY_VERIFY_WITH_TIMEOUT(!map->Composite().isNull(), 30000);
    QCOMPARE(gate.drawn(), QStringList({"base.png", "cities", "cntr.png"}));
    QCOMPARE(states.last().at(0).toString(), QString("Ready"));
    QCOMPARE(map->Composite().pixelColor(MapFixture::squareOf("cntr.png")), MapFixture::colourOf("cntr.png"));
}

// Without layer files the map has no size: it stays "No data" and fits
// nothing.
void TestQMapRouter::missingLayerFiles()
{
    QTemporaryDir empty;
    qputenv("RUVANTA_RESOURCES", empty.path().toLocal8Bit());
    ReadyMap ready;
    qputenv("RUVANTA_RESOURCES", fixture->folder().toLocal8Bit());
    QVERIFY(ready.waitReady());
    QVERIFY(ready.map.Composite().isNull());
    QCOMPARE(ready.map.findChild<QLabel *>("MapLabel")->text(), QString("No data"));
    ready.map.ZoomToRect(QRect(0, 0, 400, 300));
    QCOMPARE(ready.map.divisor(), 1.0);
    QVERIFY(ready.map.GetMapImage().isNull());
}

// An active map that is not seen decodes nothing; its first sight composes
// it with the layer choices made meanwhile.
void TestQMapRouter::composedWhenFirstShown()
{
    QMapRouter map;
    map.resize(400, 300);
    QSignalSpy states(&map, &QMapRouter::StateIsChanged);
    map.ToggleGeoActive(true);
    map.setRoadsVisible(true);
    map.ZoomToRect(QRect(0, 0, 400, 240)); // the size is known from the base file
    QCOMPARE(map.divisor(), 12.5);
    QTest::qWait(300);
    QCOMPARE(states.count({QString("Ready")}), 0);
    QVERIFY(map.Composite().isNull());
    QCOMPARE(MapLayerCache::instance().size(), 0);

    map.show();
    QTRY_COMPARE_WITH_TIMEOUT(states.count({QString("Ready")}), 1, 60000);
    QCOMPARE(compositeAt(map, "roads.png"), MapFixture::colourOf("roads.png"));
    QCOMPARE(map.findChild<QLabel *>("MapLabel")->pixmap().size(), QSize(400, 240));
}

// An export of a map never shown composes it there and then.
void TestQMapRouter::imageWantedBeforeTheMapIsShown()
{
    QMapRouter map;
    map.ToggleGeoActive(true);
    map.setStateNamesVisible(true);
    const QImage image = map.GetMapImage();
    QCOMPARE(image.size(), QSize(MapFixture::Width, MapFixture::Height));
    QCOMPARE(image.pixelColor(MapFixture::squareOf("states.png")), MapFixture::colourOf("states.png"));
    QCOMPARE(image.pixelColor(MapFixture::squareOf("caps.png")), MapFixture::colourOf("caps.png"));
    QCOMPARE(image.pixelColor(MapFixture::squareOf("roads.png")), MapFixture::Base);
    QCOMPARE(map.Composite().pixelColor(MapFixture::squareOf("states.png")),
             MapFixture::colourOf("states.png"));
}

QTEST_MAIN(TestQMapRouter)
#include "tst_qmaprouter.moc"
