// The map with the committed layers and a route, grabbed at two zoom levels
// to PNG files (in the temporary folder) for a person to look at.

#include "grabfolder.h"
#include "mapfixture.h"
#include "qmaprouter.h"

#include <QDir>
#include <QLabel>
#include <QScrollArea>
#include <QSignalSpy>
#include <QtTest>

class TestMapScreenshot : public QObject
{
    Q_OBJECT
private slots:
    void routeOnTheWorldMap();
};

namespace
{

// Counts the pixels whose colour equals the given one exactly, scanning the whole image; an empty
// image gives 0.
int countColour(const QImage &image, const QColor &colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixelColor(x, y) == colour;
    return n;
}

} // namespace

void TestMapScreenshot::routeOnTheWorldMap()
{
    // No layer folder set in the environment is used.
    qunsetenv("RUVANTA_RESOURCES");
    FakeRouteSource source;
    // These places give longitude first, then latitude: Frankfurt is at longitude 8.68, latitude
    // 50.12.
    source.places.insert("192.0.2.1", {8.68417, 50.11552, "Germany", "Hesse", "Frankfurt am Main"});
    source.places.insert("192.0.2.2", {-0.12574, 51.50853, "United Kingdom", "England", "London"});
    source.places.insert("192.0.2.3", {-74.00597, 40.71427, "United States", "New York", "New York"});
    source.places.insert("192.0.2.4", {-87.65005, 41.85003, "United States", "Illinois", "Chicago"});
    source.places.insert("192.0.2.5", {-122.41942, 37.77493, "United States", "California", "San Francisco"});
    QMapRouter map;
    map.resize(900, 600);
    map.SetRouteSource(&source);
    map.show();
    QVERIFY(QTest::qWaitForWindowExposed(&map));
    QSignalSpy states(&map, &QMapRouter::StateIsChanged);
    map.ToggleGeoActive(true);
    // Changing the cities level starts another composition after the one that activation starts.
    map.setCitiesLevel(Cities1M);
    // Waits for two "Ready" reports, one for each composition, allowing up to two minutes.
    QTRY_VERIFY_WITH_TIMEOUT(states.count(QList<QVariant>{QString("Ready")}) == 2, 120000);

    map.BeginRoute(1, "192.0.2.1", "fra.example", 64500);
    for (int hop = 2; hop <= 4; ++hop)
        map.AddRoutePoint(hop, QString("192.0.2.%1").arg(hop), "", 64500 + hop);
    map.EndRoute(5, "192.0.2.5", "sfo.example", 64505);
    // The fake source places the route by the time EndRoute returns, so no wait is needed.
    QVERIFY(map.isRouteLocated());

    QScrollArea *area = map.findChild<QScrollArea *>("ScrollArea");
    // Fits the whole map into the scroll area's viewport.
    map.ZoomToRect(area->viewport()->rect());
    QImage fitted = map.grab().toImage();
    QVERIFY(fitted.save(grabFolder() + "/map-fitted.png"));
    // At least one pixel of the green start marker must be visible.
    QVERIFY(countColour(fitted, QColor(0, 255, 0)) > 0);

    // Divisor 2 shows the map at half its full size.
    map.zoom(2.0);
    int x, y;
    map.MapFromGeo(-40.0, 45.0, x, y);
    // The half-viewport margins centre the view on longitude -40, latitude 45, over the Atlantic
    // part of the route.
    area->ensureVisible(x, y, area->viewport()->width() / 2, area->viewport()->height() / 2);
    QImage zoomed = map.grab().toImage();
    QVERIFY(zoomed.save(grabFolder() + "/map-zoom2.png"));
    // Orange marks the middle hops.
    QVERIFY(countColour(zoomed, QColor(255, 128, 0)) > 0);
}

QTEST_MAIN(TestMapScreenshot)
#include "tst_mapscreenshot.moc"
