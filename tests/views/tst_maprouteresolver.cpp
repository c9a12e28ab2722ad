// The route located through the shared resolver, whose geolocation worker
// asks a loopback HTTP peer.

#include "asnresolver.h"
#include "geohttppeer.h"
#include "geolocator.h"
#include "mapfixture.h"
#include "mapprojection.h"
#include "qmaprouter.h"

#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

using namespace MapProjection;

class TestMapRouteResolver : public QObject
{
    Q_OBJECT
private slots:
    void routeDrawnWhenTheLastAnswerArrives();
};

void TestMapRouteResolver::routeDrawnWhenTheLastAnswerArrives()
{
    MapFixture fixture;
    QVERIFY(fixture.isValid());
    GeoHttpPeer peer(GeoHttpPeer::NetGeoFormat);
    QVERIFY(peer.listen());
    GeoLocator::setNetGeoEndpoint({QStringLiteral("127.0.0.1"), peer.port()});
    GeoLocator::setNedrikEndpoint({QStringLiteral("127.0.0.1"), peer.port()});
    peer.addPlace("10.61.0.1", {20.0, -10.0, "ALPHA", "REGION", "US"});
    peer.addPlace("10.61.0.2", {30.0, 10.0, "BETA", "REGION", "US"});
    peer.addPlace("10.61.0.3", {10.0, 30.0, "GAMMA", "REGION", "US"});

    ASNResolver resolver(nullptr, RisSource);
    resolver.SetGetGeo(true);
    resolver.SetGeoDsToWhois(false);
    QMapRouter map;
    map.SetResolver(&resolver);
    map.sessionId = 9;
    connect(&resolver, &ASNResolver::geolocated, &map, &QMapRouter::GeolocationIsFound);
    connect(&resolver, &ASNResolver::ipresolved, &map, &QMapRouter::ASNIsFound);
    connect(&resolver, &ASNResolver::nameaquired, &map, &QMapRouter::HostnameIsFound);
    QSignalSpy states(&map, &QMapRouter::StateIsChanged);
    map.ToggleGeoActive(true);
    QTRY_VERIFY_WITH_TIMEOUT(states.contains({QString("Ready")}), 30000);

    peer.setHold(true);
    QSignalSpy located(&resolver, &ASNResolver::geolocated);
    map.BeginRoute(1, "10.61.0.1", "", 0);
    map.AddRoutePoint(2, "10.61.0.2", "", 0);
    map.EndRoute(3, "10.61.0.3", "", 0);
    QVERIFY(!map.isRouteLocated());
    QString kml = "none";
    map.GenerateKML(kml);
    QCOMPARE(kml, QString("none"));

    peer.release();
    QTRY_VERIFY_WITH_TIMEOUT(map.isRouteLocated(), 60000);
    const QImage shown = map.findChild<QLabel *>("MapLabel")->pixmap().toImage();
    auto at = [](double lon, double lat) { return QPoint(int(ProjectX(lon)), int(ProjectY(lat))); };
    QCOMPARE(shown.pixelColor(at(-10, 20)), QColor(0, 255, 0));
    QCOMPARE(shown.pixelColor(at(10, 30)), QColor(255, 128, 0));
    QCOMPARE(shown.pixelColor(at(30, 10)), QColor(0, 0, 255));
    map.GenerateKML(kml);
    QVERIFY(kml.contains("<b>CITY:&nbsp;&nbsp;&nbsp;</b>"));
    QCOMPARE(kml.count("<Placemark>"), 4);
}

QTEST_MAIN(TestMapRouteResolver)
#include "tst_maprouteresolver.moc"
