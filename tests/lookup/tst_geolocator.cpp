// Geolocation through the shared resolver against loopback HTTP peers that
// answer in NetGeo's and Nedrik's reply formats.
#include "asnresolver.h"
#include "geohttppeer.h"
#include "geolocator.h"
#include "whois.h"

#include <QSignalSpy>
#include <QtTest>

using Format = GeoHttpPeer::Format;
// Registers the enum with the meta-type system so `formats()` can use it as a data column and
// `QFETCH` can read it back.
Q_DECLARE_METATYPE(Format)

namespace
{

// Every `GetGeolocation` call passes this id, and `unavailableOncePerRun` expects it back as the
// second argument of `geounavailable`.
const int sessionId = 7;

QString address(int i)
{
    return QStringLiteral("10.60.%1.%2").arg(i / 256).arg(i % 256);
}

// Encodes `i` in the coordinates so a result shows which record it came from: `i` = 42 gives
// latitude 40.42 and longitude -100.42, which `batchesOfFifty` checks.
GeoHttpPeer::Place placeOf(int i)
{
    return {40.0 + i / 100.0, -100.0 - i / 100.0, QStringLiteral("City %1").arg(i), QStringLiteral("Region"),
            QStringLiteral("US")};
}

} // namespace

// Each test builds its own loopback peers, and `init`/`cleanup` rebuild the resolver and restore
// limits and whois endpoints, so no cache or endpoint carries over from one test to the next.
class TestGeoLocator : public QObject
{
    Q_OBJECT

private slots:
    // Runs before any test changes the static settings; `init` and `cleanup` restore the limits
    // from this copy, and the Nedrik endpoint is read here before `usePeer` overwrites it.
    void initTestCase()
    {
        defaultLimits = GeoLocator::limits();
        defaultNedrik = GeoLocator::nedrikEndpoint();
    }

    // Hop addresses are the user's private data: the service without a
    // public host is asked under the project's own domain only.
    void nedrikServiceIsUnderTheProjectsDomain()
    {
        QVERIFY2(defaultNedrik.host.endsWith(".ruvanta.net"), qPrintable(defaultNedrik.host));
        // Port 80 together with the host check above pins the default Nedrik endpoint that ships
        // with the build.
        QCOMPARE(int(defaultNedrik.port), 80);
    }

    void init()
    {
        // With Nedrik for both, places come from the registry: never a public one.
        const quint16 nowhere = GeoHttpPeer::refusedPort();
        // Sends all three whois servers to a loopback port that refuses connections, so any whois
        // lookup fails at once and never reaches a remote registry.
        for (WhoisServer server : {nedrik_server, ripe_ris_server, cymru_server})
            w_set_endpoint(server, "127.0.0.1", nowhere);
        // A fresh resolver per test starts with an empty cache and queue; geolocation is then
        // switched on so that `GetGeolocation` queues lookups.
        resolver.reset(new ASNResolver(nullptr, RisSource));
        resolver->SetGetGeo(true);
        // Limits are static, so a test that shortened them must not leak them into the next one.
        GeoLocator::setLimits(defaultLimits);
    }

    void cleanup()
    {
        // The resolver is destroyed before its endpoints are reset, so it is gone before the
        // settings it used change.
        resolver.reset();
        GeoLocator::setLimits(defaultLimits);
        w_reset_endpoints();
    }

    // Runs the same check once against each reply format.
    void batchesOfFifty_data() { formats(); }

    void batchesOfFifty()
    {
        QFETCH(Format, format);
        GeoHttpPeer peer(format);
        usePeer(peer, format);
        // 121 places: one for the held first request plus the 120 that queue up behind it.
        for (int i = 0; i < 121; ++i)
            peer.addPlace(address(i), placeOf(i));
        QSignalSpy located(resolver.get(), &ASNResolver::geolocated);

        // Hold the first request so that the next 120 addresses are all
        // queued before the worker takes its next batch.
        peer.setHold(true);
        // `address(120)` goes first on its own, so the first request holds exactly one address.
        ask(address(120));
        // Waiting until the peer has that request proves the worker is busy before the other 120
        // are asked.
        QTRY_COMPARE_WITH_TIMEOUT(peer.requests().size(), 1, 30000);
        for (int i = 0; i < 120; ++i)
            ask(address(i));
        peer.release();
        // Each asked address emits `geolocated` once, so 121 signals means every batch has been
        // answered.
        QTRY_COMPARE_WITH_TIMEOUT(located.size(), 121, 60000);

        QList<int> sizes;
        for (const QStringList &request : peer.requests())
            sizes << request.size();
        // The 120 queued addresses leave in batches of at most fifty in the order asked: 120 = 50
        // + 50 + 20, after the single held one, which is also why the second request starts with
        // `address(0)`.
        QCOMPARE(sizes, (QList<int>{1, 50, 50, 20}));
        QCOMPARE(peer.requests().at(1).first(), address(0));

        // The raw request is compared byte for byte: an HTTP/1.0 GET with the address appended to
        // the query path, a Host header and an empty line.
        const QByteArray path =
            format == GeoHttpPeer::NetGeoFormat ? "/perl/netgeo.cgi?target=" : "/rvtquery.who?q=";
        QCOMPARE(peer.rawRequests().first(),
                 "GET " + path + address(120).toLatin1() + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");

        double longitude, latitude;
        QString country, region, city;
        // Once the address has been located, the cached answer makes `GetGeolocation` return true
        // and fill the outputs; `placeOf(42)` gave 40.42 and -100.42.
        QVERIFY(resolver->GetGeolocation(sessionId, address(42), longitude, latitude, country, region, city));
        QCOMPARE(latitude, 40.42);
        QCOMPARE(longitude, -100.42);
        QCOMPARE(country, QStringLiteral("US"));
        // Compared in upper case so that either case used by the service passes.
        QCOMPARE(city.toUpper(), QStringLiteral("CITY 42"));
    }

    void replyCutMidLine_data() { formats(); }

    void replyCutMidLine()
    {
        QFETCH(Format, format);
        GeoHttpPeer peer(format);
        usePeer(peer, format);
        // The peer sends its reply in three-byte pieces, so field lines reach the worker split
        // across reads and must be joined before parsing.
        peer.setPieceSize(3);
        for (int i = 0; i < 5; ++i)
            peer.addPlace(address(i), placeOf(i));
        QSignalSpy located(resolver.get(), &ASNResolver::geolocated);
        for (int i = 0; i < 5; ++i)
            ask(address(i));
        QTRY_COMPARE_WITH_TIMEOUT(located.size(), 5, 60000);
        double longitude, latitude;
        QString country, region, city;
        QVERIFY(resolver->GetGeolocation(sessionId, address(3), longitude, latitude, country, region, city));
        // `placeOf(3)` gives latitude 40.03, which proves the line reassembled across pieces was
        // parsed whole.
        QCOMPARE(latitude, 40.03);
        QCOMPARE(region.toUpper(), QStringLiteral("REGION"));
    }

    void unavailableOncePerRun_data()
    {
        // Three ways for the NetGeo endpoint to fail: a refused port, a peer that accepts and
        // never answers, and a peer with no records.
        QTest::addColumn<QString>("failure");
        QTest::newRow("refused") << "refused";
        QTest::newRow("silent") << "silent";
        QTest::newRow("no records") << "empty";
    }

    void unavailableOncePerRun()
    {
        QFETCH(QString, failure);
        // Short limits let the silent peer time out within the test's waits instead of the default
        // first-data wait.
        GeoLocator::Limits quick = defaultLimits;
        quick.connectMs = 2000;
        quick.firstDataMs = 300;
        quick.idleMs = 300;
        GeoLocator::setLimits(quick);

        GeoHttpPeer bad(GeoHttpPeer::NetGeoFormat);
        QVERIFY(bad.listen());
        bad.setSilent(failure == "silent");
        // With "refused" the `bad` peer still listens but is never used; otherwise it answers
        // silently or with empty replies, since it holds no places.
        const quint16 badPort = failure == "refused" ? GeoHttpPeer::refusedPort() : bad.port();
        GeoHttpPeer good(GeoHttpPeer::NetGeoFormat);
        QVERIFY(good.listen());
        // Places for 0..199 cover `address(run)`, the address `waitForIdleWorker` locates through
        // this peer.
        for (int i = 0; i < 200; ++i)
            good.addPlace(address(i), placeOf(i));
        QSignalSpy unavailable(resolver.get(), &ASNResolver::geounavailable);
        QSignalSpy located(resolver.get(), &ASNResolver::geolocated);

        // Two runs check that the notice comes once per run, not once per failed batch: after run
        // 2 exactly two notices exist.
        for (int run = 1; run <= 2; ++run) {
            // Setting `geoAvailable` back to true is what allows a new notice in the second run.
            resolver->geoAvailable = true; // what the start of a Run does
            GeoLocator::setNetGeoEndpoint({QStringLiteral("127.0.0.1"), badPort});
            const int asked = bad.requests().size();
            // Sixty addresses exceed the fifty-address batch limit, so at least two batches fail
            // in each run.
            for (int i = 0; i < 60; ++i) // two batches at least
                ask(address(run * 100 + i));
            // Both batches must have failed before the endpoint changes; a
            // refused connection leaves no trace but the notice.
            if (failure == "refused")
                QTRY_COMPARE_WITH_TIMEOUT(unavailable.size(), run, 30000);
            else
                QTRY_VERIFY_WITH_TIMEOUT(bad.requests().size() >= asked + 2, 30000);
            // The worker is sequential: once this address is located, every
            // failed batch before it has been reported.
            waitForIdleWorker(good, located, address(run));
            // One notice per run despite two or more failed batches; its first argument is false
            // and its second is the session id.
            QCOMPARE(unavailable.size(), run);
            QCOMPARE(unavailable.last().at(0).toBool(), false);
            QCOMPARE(unavailable.last().at(1).toInt(), sessionId);
        }
    }

    // While `address(1)` is held in flight, `address(2)` is asked twice and `address(1)` once
    // more; none of these repeats may reach the peer again.
    void addressQueuedOrInFlightIsNotAskedAgain()
    {
        GeoHttpPeer peer(GeoHttpPeer::NetGeoFormat);
        usePeer(peer, GeoHttpPeer::NetGeoFormat);
        peer.addPlace(address(1), placeOf(1));
        peer.addPlace(address(2), placeOf(2));
        QSignalSpy located(resolver.get(), &ASNResolver::geolocated);
        peer.setHold(true);
        ask(address(1));
        QTRY_COMPARE_WITH_TIMEOUT(peer.requests().size(), 1, 30000);
        ask(address(2));
        ask(address(2));
        ask(address(1));
        peer.release();
        QTRY_COMPARE_WITH_TIMEOUT(located.size(), 2, 30000);
        // Exactly two requests: the held `address(1)` and then a batch holding `address(2)` once.
        QCOMPARE(peer.requests(), (QList<QStringList>{{address(1)}, {address(2)}}));
    }

    void onlyRecordsOfAskedAddresses()
    {
        GeoHttpPeer peer(GeoHttpPeer::NetGeoFormat);
        usePeer(peer, GeoHttpPeer::NetGeoFormat);
        peer.addPlace(address(1), placeOf(1));
        // A record at 0/0 with no place names: it must be cached as located but without a
        // position.
        peer.addPlace(address(2), {0.0, 0.0, QString(), QString(), QString()});
        peer.setExtraBody("TARGET: 10.99.0.1<br>\nLAT: 1.0<br>\nLONG: 2.0<br>\n");
        QSignalSpy located(resolver.get(), &ASNResolver::geolocated);
        peer.setHold(true);
        ask(address(9)); // holds the worker while the next two are queued together
        QTRY_COMPARE_WITH_TIMEOUT(peer.requests().size(), 1, 30000);
        ask(address(1));
        ask(address(2));
        peer.release();
        // Locating `address(3)` afterwards proves the batch with `address(1)` and `address(2)` has
        // been handled.
        waitForIdleWorker(peer, located, address(3));
        // The two addresses queued while the worker was held travel together in the second
        // request.
        QVERIFY(peer.requests().at(1).contains(address(1)));
        QVERIFY(peer.requests().at(1).contains(address(2)));

        QStringList names;
        for (const auto &signal : std::as_const(located))
            names << signal.at(0).toString();
        // address(9): a whole reply without its record, so no position.
        QCOMPARE(names, (QStringList{address(9), address(1), address(2), address(3)}));
        // Starting the outputs at 1 lets the 0/0 checks prove that the lookup wrote them.
        double longitude = 1, latitude = 1;
        QString country, region, city;
        QVERIFY(resolver->GetGeolocation(sessionId, address(2), longitude, latitude, country, region, city));
        QCOMPARE(latitude, 0.0); // no position: drawn nowhere
        QCOMPARE(longitude, 0.0);
        // The record the service added unasked was dropped, so that address stays uncached.
        QVERIFY(
            !resolver->GetGeolocation(sessionId, "10.99.0.1", longitude, latitude, country, region, city));
    }

    // A service that knows no position for any address of a batch is
    // working: every address is settled, and nobody is told the service is
    // unavailable.
    void unplaceableBatchIsNoOutage_data() { formats(); }

    void unplaceableBatchIsNoOutage()
    {
        QFETCH(Format, format);
        GeoHttpPeer peer(format);
        usePeer(peer, format);
        // Addresses 1, 2 and 9 have records without a position, and address 3 has none, so no
        // address of the batch can be placed.
        const GeoHttpPeer::Place nowhere{0.0, 0.0, QString(), QString(), QString()};
        for (int i : {1, 2, 9})
            peer.addPlace(address(i), nowhere);
        // address(3): the service has no record of it
        QSignalSpy unavailable(resolver.get(), &ASNResolver::geounavailable);
        QSignalSpy located(resolver.get(), &ASNResolver::geolocated);
        peer.setHold(true);
        ask(address(9)); // holds the worker while the next three are queued together
        QTRY_COMPARE_WITH_TIMEOUT(peer.requests().size(), 1, 30000);
        for (int i : {1, 2, 3})
            ask(address(i));
        peer.release();
        QTRY_COMPARE_WITH_TIMEOUT(located.size(), 4, 30000);
        // Two requests: the held `address(9)` and one batch of the other three.
        QCOMPARE(peer.requests().size(), 2);
        // Records that carry no position still count as a working service, so no outage notice is
        // sent.
        QCOMPARE(unavailable.size(), 0);
        // All four, including `address(3)` with no record, are cached as answered, at 0/0 with no
        // position.
        for (int i : {1, 2, 3, 9}) {
            double longitude = 1, latitude = 1;
            QString country, region, city;
            QVERIFY(
                resolver->GetGeolocation(sessionId, address(i), longitude, latitude, country, region, city));
            QCOMPARE(latitude, 0.0);
            QCOMPARE(longitude, 0.0);
        }
    }

    void malformedAddressIsNeverSent()
    {
        GeoHttpPeer peer(GeoHttpPeer::NetGeoFormat);
        usePeer(peer, GeoHttpPeer::NetGeoFormat);
        QSignalSpy located(resolver.get(), &ASNResolver::geolocated);
        // An address with CR/LF and header text, then one with an octet above 255; neither may
        // reach the request line.
        ask(QStringLiteral("10.0.0.1 HTTP/1.0\r\nX-Injected: 1\r\n"));
        ask(QStringLiteral("10.0.0.256"));
        waitForIdleWorker(peer, located, address(4));
        // Only `address(4)`, asked by `waitForIdleWorker`, ever reaches the peer.
        QCOMPARE(peer.requests(), (QList<QStringList>{{address(4)}}));
    }

    void nedrikForBothAsksNoWebService()
    {
        GeoHttpPeer peer(GeoHttpPeer::NedrikFormat);
        usePeer(peer, GeoHttpPeer::NedrikFormat);
        // With Nedrik as the data source, `GetGeolocation` returns false for `address(1)`, and the
        // request list below shows that no lookup was queued for it.
        resolver->SetDataSourcetype(NedrikSource);
        double longitude, latitude;
        QString country, region, city;
        QVERIFY(!resolver->GetGeolocation(sessionId, address(1), longitude, latitude, country, region, city));
        // Back on RisSource, only the later `address(2)` reaches the peer.
        resolver->SetDataSourcetype(RisSource);
        QSignalSpy located(resolver.get(), &ASNResolver::geolocated);
        waitForIdleWorker(peer, located, address(2));
        QCOMPARE(peer.requests(), (QList<QStringList>{{address(2)}}));
    }

    void switchingTheSourceEmptiesTheCache()
    {
        GeoHttpPeer peer(GeoHttpPeer::NetGeoFormat);
        usePeer(peer, GeoHttpPeer::NetGeoFormat);
        QSignalSpy located(resolver.get(), &ASNResolver::geolocated);
        // Caches `address(1)` through NetGeo.
        waitForIdleWorker(peer, located, address(1));
        double longitude, latitude;
        QString country, region, city;
        // Setting the same source again keeps the cache, while switching away and back empties it
        // even though the source ends where it started.
        resolver->SetGeoDsToWhois(false); // the same: kept
        QVERIFY(resolver->GetGeolocation(sessionId, address(1), longitude, latitude, country, region, city));
        resolver->SetGeoDsToWhois(true);
        resolver->SetGeoDsToWhois(false);
        QVERIFY(!resolver->GetGeolocation(sessionId, address(1), longitude, latitude, country, region, city));
    }

    void replyBeyondTheSizeLimitIsCut()
    {
        GeoLocator::Limits small = defaultLimits;
        // The leading body is 8193 bytes, twice the 4096-byte limit, so the reply is cut before
        // the record and the outage notice fires.
        small.maxBytes = 4096;
        GeoLocator::setLimits(small);
        GeoHttpPeer peer(GeoHttpPeer::NetGeoFormat);
        usePeer(peer, GeoHttpPeer::NetGeoFormat);
        peer.addPlace(address(1), placeOf(1));
        peer.setLeadingBody(QByteArray(8192, 'x') + "\n");
        QSignalSpy unavailable(resolver.get(), &ASNResolver::geounavailable);
        ask(address(1));
        QVERIFY(unavailable.wait(30000));
        // The worker goes on with the next query.
        peer.setLeadingBody(QByteArray());
        QSignalSpy located(resolver.get(), &ASNResolver::geolocated);
        waitForIdleWorker(peer, located, address(2));
        double longitude, latitude;
        QString country, region, city;
        // Nothing from the cut reply was cached for `address(1)`.
        QVERIFY(!resolver->GetGeolocation(sessionId, address(1), longitude, latitude, country, region, city));
    }

    void destroyedWhileAQueryWaits()
    {
        // Default limits: without the abort checks the destructor would sit
        // out the 30-second first-data wait.
        GeoHttpPeer peer(GeoHttpPeer::NetGeoFormat);
        usePeer(peer, GeoHttpPeer::NetGeoFormat);
        // A silent peer keeps the query waiting for its first data, which is the wait that
        // destruction must not sit out.
        peer.setSilent(true);
        ask(address(1));
        QTRY_COMPARE_WITH_TIMEOUT(peer.requests().size(), 1, 30000);
        QSignalSpy unavailable(resolver.get(), &ASNResolver::geounavailable);
        // Destroying the resolver while the query waits must return promptly and report no outage.
        resolver.reset();
        QCOMPARE(unavailable.size(), 0);
    }

private:
    void formats()
    {
        // Shared data rows: each test that uses them runs once per reply format.
        QTest::addColumn<Format>("format");
        QTest::newRow("NetGeo") << GeoHttpPeer::NetGeoFormat;
        QTest::newRow("Nedrik") << GeoHttpPeer::NedrikFormat;
    }

    void usePeer(GeoHttpPeer &peer, Format format)
    {
        // Both services point at the same peer; SetGeoDsToWhois(true) selects the Nedrik service,
        // false selects NetGeo.
        QVERIFY(peer.listen());
        const GeoLocator::Endpoint endpoint{QStringLiteral("127.0.0.1"), peer.port()};
        GeoLocator::setNetGeoEndpoint(endpoint);
        GeoLocator::setNedrikEndpoint(endpoint);
        resolver->SetGeoDsToWhois(format == GeoHttpPeer::NedrikFormat);
    }

    void ask(const QString &ip)
    {
        double longitude, latitude;
        QString country, region, city;
        // Each ask expects a cache miss, which queues the address for the worker.
        QVERIFY(!resolver->GetGeolocation(sessionId, ip, longitude, latitude, country, region, city));
    }

    // Locates `ip` through `peer`; the worker has then finished all earlier work.
    void waitForIdleWorker(GeoHttpPeer &peer, QSignalSpy &located, const QString &ip)
    {
        // Both endpoints are pointed back at `peer`, because a test may have moved NetGeo
        // elsewhere, then the code waits for this address's own `geolocated` signal.
        peer.addPlace(ip, placeOf(1));
        GeoLocator::setNetGeoEndpoint({QStringLiteral("127.0.0.1"), peer.port()});
        GeoLocator::setNedrikEndpoint({QStringLiteral("127.0.0.1"), peer.port()});
        ask(ip);
        // The first signal argument is the located address, compared as a QVariant with the
        // string.
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(located.cbegin(), located.cend(),
                                             [&](const QList<QVariant> &args) { return args.at(0) == ip; }),
                                 60000);
    }

    // Values read in `initTestCase` before any test changes them.
    GeoLocator::Endpoint defaultNedrik;
    GeoLocator::Limits defaultLimits;
    // Rebuilt by `init` and destroyed by `cleanup` or by the test itself.
    std::unique_ptr<ASNResolver> resolver;
};

QTEST_GUILESS_MAIN(TestGeoLocator)
#include "tst_geolocator.moc"
