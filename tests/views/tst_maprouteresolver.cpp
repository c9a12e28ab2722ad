// The route located through the shared resolver, whose geolocation worker
// asks a loopback HTTP peer.

#include "asnresolver.h"
#include "geohttppeer.h"
#include "geolocator.h"
#include "mapfixture.h"
#include "mapprojection.h"
#include "qmaprouter.h"
#include "velt.h"
#include "whois.h"
#include "whoispeer.h"

#include <QLabel>
#include <QSignalSpy>
#include <QtTest>
#include <memory>
#include <sstream>

using namespace MapProjection;

namespace
{

// Where the geolocations come from.
enum GeoMode {
    // The resolver asks over RIS and does not send geolocation to whois, so the three places come
    // from the web peer in NetGeo format.
    NetGeoWeb,         // any AS source, NetGeo's web query
    // The resolver asks over RIS, but geolocation goes to whois; the web peer answers in Nedrik
    // format.
    NedrikWeb,         // AS from RIS, Nedrik's web query
    // The resolver uses NedrikSource, so the whois registry's bulk reply carries the positions
    // along with the AS numbers.
    NedrikBulk,        // Nedrik for both: places come with the AS bulk lookup
    // Geolocation stays off until all five ipresolved signals have arrived, and only then is it
    // switched on.
    NedrikBulkAsKnown, // the same, with the AS numbers cached before places were asked for
};

// How the service answers for the hop it cannot place.
enum Unplaceable { NoRecord, AtZeroZero };

// Five public hops; the middle one has no position.
struct Hop {
    // Dotted address, matched exactly against each line of a bulk request.
    const char *ip;
    double longitude, latitude;
};
// Listed in route order: index 0 begins the route and index 4 ends it.
const Hop Hops[] = {
    {"81.2.69.1", -20.0, 20.0}, {"81.2.69.2", -5.0, 35.0}, {"81.2.69.3", 0.0, 0.0},
    {"81.2.69.4", 15.0, 25.0},  {"81.2.69.5", 30.0, 10.0},
};
// Index of the hop that the web peer and the bulk reply either leave out or give at 0/0.
const int Unplaced = 2;

// A Nedrik bulk reply for the addresses of a request, places for the hops
// that have one.
std::string nedrikBulkReply(const std::string &request, Unplaceable unplaceable)
{
    // Header line that comes before the records.
    std::ostringstream out;
    out << "% Nedrik prefix registry, bulk mode\n\n";
    std::istringstream lines(request);
    // The request carries one address per line.
    for (std::string ip; std::getline(lines, ip);) {
        // Strips a trailing CR, so lines ending in CRLF still match Hops.
        if (!ip.empty() && ip.back() == '\r')
            ip.pop_back();
        const auto hop =
            std::find_if(std::begin(Hops), std::end(Hops), [&](const Hop &h) { return ip == h.ip; });
        // Addresses that are not hops get no record.
        if (hop == std::end(Hops))
            continue;
        // Every known hop gets the same origin AS and net-name, whether or not it has a position.
        out << "IP: " << ip << "\norigin-as: AS64501\nnet-name: TESTNET\n";
        if (hop != &Hops[Unplaced] || unplaceable == AtZeroZero)
            out << (hop == &Hops[Unplaced] ? "" : "Country: NL\n") << "Latitude: " << hop->latitude
                << "\nLongitude: " << hop->longitude << "\n";
        // A blank line closes each record.
        out << "\n";
    }
    return out.str();
}

} // namespace

// QTest::addColumn and QFETCH need the enums registered as metatypes.
Q_DECLARE_METATYPE(GeoMode)
Q_DECLARE_METATYPE(Unplaceable)

class TestMapRouteResolver : public QObject
{
    Q_OBJECT
private slots:
    void routeDrawnWhenTheLastAnswerArrives();
    void unplaceableHopLeavesTheOthersDrawn_data();
    void unplaceableHopLeavesTheOthersDrawn();
};

void TestMapRouteResolver::routeDrawnWhenTheLastAnswerArrives()
{
    MapFixture fixture;
    QVERIFY(fixture.isValid());
    // A single peer serves both the NetGeo and the Nedrik endpoint.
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
    // The map reports "Ready" once its first composition is done; the route is only added after
    // that.
    QSignalSpy states(&map, &QMapRouter::StateIsChanged);
    map.show();
    map.ToggleGeoActive(true);
    QTRY_VERIFY_WITH_TIMEOUT(states.contains({QString("Ready")}), 30000);

    // The peer keeps every answer back, so none of the three hops can be placed yet.
    peer.setHold(true);
    QSignalSpy located(&resolver, &ASNResolver::geolocated);
    map.BeginRoute(1, "10.61.0.1", "", 0);
    map.AddRoutePoint(2, "10.61.0.2", "", 0);
    map.EndRoute(3, "10.61.0.3", "", 0);
    QVERIFY(!map.isRouteLocated());
    // GenerateKML leaves the string untouched while the route is unlocated, so "none" stays.
    QString kml = "none";
    map.GenerateKML(kml);
    QCOMPARE(kml, QString("none"));

    // Releasing the held answers lets all three arrive; the route counts as located only after the
    // last one.
    peer.release();
    QTRY_VERIFY_WITH_TIMEOUT(map.isRouteLocated(), 60000);
    const QImage shown = map.findChild<QLabel *>("MapLabel")->pixmap().toImage();
    // Projects longitude and latitude to map pixels, truncating toward zero.
    auto at = [](double lon, double lat) { return QPoint(int(ProjectX(lon)), int(ProjectY(lat))); };
    // The first hop is drawn green, middle hops orange and the last blue; the second test checks
    // the same colours.
    QCOMPARE(shown.pixelColor(at(-10, 20)), QColor(0, 255, 0));
    QCOMPARE(shown.pixelColor(at(10, 30)), QColor(255, 128, 0));
    QCOMPARE(shown.pixelColor(at(30, 10)), QColor(0, 0, 255));
    map.GenerateKML(kml);
    QVERIFY(kml.contains("<b>CITY:&nbsp;&nbsp;&nbsp;</b>"));
    QCOMPARE(kml.count("<Placemark>"), 4);
}

void TestMapRouteResolver::unplaceableHopLeavesTheOthersDrawn_data()
{
    QTest::addColumn<GeoMode>("mode");
    QTest::addColumn<Unplaceable>("unplaceable");
    // Seven rows; the AS-numbers-known case is run only without a record for the unplaced hop.
    QTest::newRow("NetGeo, no record") << NetGeoWeb << NoRecord;
    QTest::newRow("NetGeo, at 0/0") << NetGeoWeb << AtZeroZero;
    QTest::newRow("Nedrik web, no record") << NedrikWeb << NoRecord;
    QTest::newRow("Nedrik web, at 0/0") << NedrikWeb << AtZeroZero;
    QTest::newRow("Nedrik bulk, no position") << NedrikBulk << NoRecord;
    QTest::newRow("Nedrik bulk, at 0/0") << NedrikBulk << AtZeroZero;
    QTest::newRow("Nedrik bulk, AS numbers known") << NedrikBulkAsKnown << NoRecord;
}

void TestMapRouteResolver::unplaceableHopLeavesTheOthersDrawn()
{
    QFETCH(GeoMode, mode);
    QFETCH(Unplaceable, unplaceable);
    MapFixture fixture;
    QVERIFY(fixture.isValid());

    // The web peer's reply format follows the mode: NetGeo for NetGeoWeb, Nedrik for every other
    // mode.
    GeoHttpPeer web(mode == NetGeoWeb ? GeoHttpPeer::NetGeoFormat : GeoHttpPeer::NedrikFormat);
    QVERIFY(web.listen());
    GeoLocator::setNetGeoEndpoint({QStringLiteral("127.0.0.1"), web.port()});
    GeoLocator::setNedrikEndpoint({QStringLiteral("127.0.0.1"), web.port()});
    for (int i = 0; i < 5; ++i) {
        // The unplaced hop is added only at 0/0, and then with an empty country.
        if (i != Unplaced || unplaceable == AtZeroZero)
            web.addPlace(Hops[i].ip,
                         {Hops[i].latitude, Hops[i].longitude, "", "", i == Unplaced ? "" : "NL"});
    }
    WhoisPeer registry;
    // Every whois request gets the bulk reply built from its own address lines.
    registry.setMatcher([unplaceable](const std::string &request) {
        return WhoisPeer::Reply{nedrikBulkReply(request, unplaceable)};
    });
    // All three whois servers point at the local registry; w_reset_endpoints at the end undoes
    // this.
    for (WhoisServer server : {nedrik_server, ripe_ris_server, cymru_server})
        w_set_endpoint(server, "127.0.0.1", registry.port());
    auto session = std::make_unique<_velt_session_params>();

    const bool bulk = mode == NedrikBulk || mode == NedrikBulkAsKnown;
    ASNResolver resolver(nullptr, bulk ? NedrikSource : RisSource);
    // Geolocation is off only for NedrikBulkAsKnown, so the AS lookups below fetch no places in
    // that mode.
    resolver.SetGetGeo(mode != NedrikBulkAsKnown);
    resolver.SetGeoDsToWhois(mode != NetGeoWeb);
    QMapRouter map;
    map.SetResolver(&resolver);
    map.sessionId = 4;
    connect(&resolver, &ASNResolver::geolocated, &map, &QMapRouter::GeolocationIsFound);
    QSignalSpy states(&map, &QMapRouter::StateIsChanged);
    map.show();
    map.ToggleGeoActive(true);
    QTRY_VERIFY_WITH_TIMEOUT(states.contains({QString("Ready")}), 30000);

    if (bulk) {
        // The report asks for the AS numbers of every hop before the route is placed.
        QSignalSpy resolved(&resolver, &ASNResolver::ipresolved);
        for (const Hop &hop : Hops) {
            int asn = 0;
            QString network;
            // The asn and network outputs are not checked; only the resolved signals count.
            resolver.GetAsnNetwork(map.sessionId, hop.ip, session.get(), asn, network, false);
        }
        if (mode == NedrikBulkAsKnown) {
            // Waits for one ipresolved signal per hop before geolocation is switched on.
            QTRY_COMPARE_WITH_TIMEOUT(resolved.size(), 5, 30000);
            resolver.SetGetGeo(true);
        }
    }

    // Five hops numbered 1 to 5, with the unplaced one in the middle.
    map.BeginRoute(1, Hops[0].ip, "", 0);
    for (int i = 1; i < 4; ++i)
        map.AddRoutePoint(i + 1, Hops[i].ip, "", 0);
    map.EndRoute(5, Hops[4].ip, "", 0);
    QTRY_VERIFY_WITH_TIMEOUT(map.isRouteLocated(), 30000);

    const QImage shown = map.findChild<QLabel *>("MapLabel")->pixmap().toImage();
    auto at = [](const Hop &hop) {
        return QPoint(int(ProjectX(hop.longitude)), int(ProjectY(hop.latitude)));
    };
    QCOMPARE(shown.pixelColor(at(Hops[0])), QColor(0, 255, 0));
    QCOMPARE(shown.pixelColor(at(Hops[1])), QColor(255, 128, 0));
    QCOMPARE(shown.pixelColor(at(Hops[3])), QColor(255, 128, 0));
    QCOMPARE(shown.pixelColor(at(Hops[4])), QColor(0, 0, 255));
    // Nothing at 0/0.
    QCOMPARE(shown.pixelColor(at(Hops[Unplaced])), map.Composite().pixelColor(at(Hops[Unplaced])));

    w_reset_endpoints();
}

QTEST_MAIN(TestMapRouteResolver)
#include "tst_maprouteresolver.moc"
