// AS numbers and network names through the shared resolver and its
// registry worker, against a loopback whois peer speaking each registry's
// bulk format.
#include "asnresolver.h"
#include "eventhandover.h"
#include "resolverthread.h"
#include "velt.h"
#include "veltevents.h"
#include "whois.h"
#include "whoispeer.h"

#include <QSignalSpy>
#include <QtTest>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

Q_DECLARE_METATYPE(ASNDSType)

namespace
{

const int sessionId = 11;

QString address(int i)
{
    return QStringLiteral("10.50.%1.%2").arg(i / 256).arg(i % 256);
}

// Every 10.50.x.y address is on file except those ending in .99.
int asnOf(const std::string &ip)
{
    if (ip.size() > 3 && ip.compare(ip.size() - 3, 3, ".99") == 0)
        return 0;
    return 64500 + static_cast<int>(std::hash<std::string>{}(ip) % 400);
}

std::string netOf(const std::string &ip)
{
    return "NET-" + ip;
}

std::vector<std::string> requestAddresses(const std::string &request)
{
    std::vector<std::string> addresses;
    std::istringstream lines(request);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])))
            addresses.push_back(line);
    }
    return addresses;
}

// A reply as each registry writes it, for the addresses of the request.
std::string replyTo(const std::string &request, bool withPlaces)
{
    const std::vector<std::string> addresses = requestAddresses(request);
    std::ostringstream out;
    if (request.rfind("begin\napp=", 0) == 0) { // Nedrik
        out << "% Nedrik prefix registry, bulk mode\n\n";
        for (const std::string &ip : addresses) {
            const int asn = asnOf(ip);
            out << "IP: " << ip << "\n";
            out << "origin-as: " << (asn ? "AS" + std::to_string(asn) : std::string("0")) << "\n";
            if (asn) {
                out << "org-name: Organisation of " << ip << "\nnet-name: " << netOf(ip) << "\n";
                if (withPlaces && ip.back() == '5') // names in UTF-8
                    out << "Country: Schweiz\nCity: Z\xc3\xbcrich\nLatitude: 47.37\nLongitude: 8.54\n";
                else if (withPlaces && ip.back() == '8') // a damaged position, off the globe
                    out << "Country: Netherlands\nLatitude: 152.3740\nLongitude: 4.8897\n";
                else if (withPlaces && ip.back() != '7')
                    out << "Country: Netherlands\nRegion: North Holland\nCity: Amsterdam\n"
                        << "Latitude: 52.3740\nLongitude: 4.8897\n";
            }
            out << "\n";
        }
    } else if (request.rfind("begin", 0) == 0) { // Team Cymru
        out << "Bulk mode; whois.cymru.com [2026-12-12 14:00:00 +0000]\n";
        for (const std::string &ip : addresses) {
            const int asn = asnOf(ip);
            char line[160];
            std::snprintf(line, sizeof line, "%-7s | %-16s | %s\n", asn ? std::to_string(asn).c_str() : "NA",
                          ip.c_str(), asn ? "TESTNET, NL" : "NA");
            out << line;
        }
    } else { // RIPE NCC RIS
        out << "% This is RIPE NCC's Routing Information Service\n"
               "% whois gateway to collected BGP Routing Tables, version 2.0\n"
               "% IPv4 or IPv6 address to origin prefix match\n"
               "%\n"
               "% For more information visit https://www.ripe.net/ris/riswhois\n\n";
        for (const std::string &ip : addresses) {
            const int asn = asnOf(ip);
            if (!asn) {
                out << "% No entries found for " << ip << "\n\n";
                continue;
            }
            out << "route:        " << ip << "/32\norigin:       AS" << asn << "\ndescr:        " << netOf(ip)
                << " Test Network, NL\nsource:       RISWHOIS\n\n";
        }
    }
    return out.str();
}

// Warnings the resolver's worker sends through the engine's error callback.
struct Warning {
    int code;
    void *host;
    int radb, cymru, ris;
};
std::mutex warningsMutex;
std::vector<Warning> warnings;
// While set, a warning waits inside the callback until warningRelease.
std::atomic<bool> holdWarnings{false};
QSemaphore warningEntered;
QSemaphore warningRelease;

void recordError(_velt_session_params *session, int code, void *)
{
    {
        std::lock_guard<std::mutex> lock(warningsMutex);
        warnings.push_back({code, session->host, session->as_radb, session->as_cymru, session->as_ris});
    }
    if (holdWarnings) {
        warningEntered.release();
        warningRelease.acquire();
    }
}

void ignoreEvent(_velt_session_params *, int, void *) {}

// A window's log: the lines posted to it.
class LogWindow : public QObject
{
public:
    QList<QPair<QString, int>> lines; // text, severity

    bool event(QEvent *e) override
    {
        takeHandedOver(e);
        if (int(e->type()) != SimpleLogEventType)
            return QObject::event(e);
        auto *line = static_cast<SimpleLogEvent *>(e);
        lines.append({line->text, line->severity});
        return true;
    }
};

std::vector<Warning> takeWarnings()
{
    std::lock_guard<std::mutex> lock(warningsMutex);
    return std::move(warnings);
}

} // namespace

class TestASNResolver : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { VeltInitializeCallbacks(recordError, ignoreEvent); }

    void init()
    {
        takeWarnings();
        holdWarnings = false;
        ResolverThread::setWarningHandler(recordError);
        peer.reset(new WhoisPeer);
        gateOpen = std::promise<void>();
        gate = gateOpen.get_future().share();
        blockerAddress = address(4000).toStdString();
        peer->setMatcher([this](const std::string &request) {
            // The request of the blocker address waits until the test opens
            // the gate, holding the worker inside its exchange.
            const auto addresses = requestAddresses(request);
            const bool blocker =
                std::find(addresses.begin(), addresses.end(), blockerAddress) != addresses.end();
            if (blocker)
                gate.wait();
            const bool fail = failing || (blocker && failBlocker);
            return WhoisPeer::Reply{fail ? std::string() : replyTo(request, withPlaces),
                                    fail ? WhoisPeer::CloseAtOnce : WhoisPeer::CloseAfterReply};
        });
        for (WhoisServer server : {nedrik_server, ripe_ris_server, cymru_server})
            w_set_endpoint(server, "127.0.0.1", peer->port());
        failing = false;
        failBlocker = false;
        withPlaces = false;
        gateOpened = false;
        session = new _velt_session_params{};
        session->host = &hostWindow;
        resolver.reset(new ASNResolver(nullptr, RisSource));
    }

    void cleanup()
    {
        openGate();
        resolver.reset();
        peer.reset();
        delete session;
        w_reset_endpoints();
        ResolverThread::setWarningHandler(nullptr);
    }

    // Registry names: UTF-8 when valid, Latin-1 otherwise.
    void registryNames_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QString>("text");
        QTest::newRow("ASCII") << QByteArray("RIPE-NCC") << QString("RIPE-NCC");
        QTest::newRow("UTF-8") << QByteArray("\xc5\x81\xc3\xb3"
                                             "d\xc5\xba")
                               << QString::fromUtf8("Łódź");
        QTest::newRow("Latin-1") << QByteArray("K\xf6ln") << QString::fromUtf8("Köln");
        QTest::newRow("Latin-1 pair that is no UTF-8") << QByteArray("\xc3(") << QString::fromUtf8("Ã(");
        // The field holds 11 bytes and a terminator: a character at its end was cut.
        QTest::newRow("2-byte character cut") << QByteArray("Zuerich-ab\xc3") << QString("Zuerich-ab");
        QTest::newRow("3-byte character cut") << QByteArray("Zuerich-a\xe2\x82") << QString("Zuerich-a");
        QTest::newRow("full field, whole character")
            << QByteArray("Zuerich-a\xc3\xbc") << QString::fromUtf8("Zuerich-aü");
        QTest::newRow("broken inside, not at the end")
            << QByteArray("Z\xc3rich") << QString::fromUtf8("ZÃrich");
    }
    void registryNames()
    {
        QFETCH(QByteArray, field);
        QFETCH(QString, text);
        char slot[12] = {};
        memcpy(slot, field.constData(), std::min<size_t>(size_t(field.size()), sizeof slot - 1));
        QCOMPARE(registryText(slot, sizeof slot), text);
    }

    void cacheHitWithoutWorker()
    {
        int asn = 64512;
        QString network = QStringLiteral("PRIVATE");
        QVERIFY(resolver->GetAsnNetwork(sessionId, "192.168.1.1", session, asn, network, true));
        asn = 0;
        network.clear();
        QVERIFY(resolver->GetAsnNetwork(sessionId, "192.168.1.1", session, asn, network, false));
        QCOMPARE(asn, 64512);
        QCOMPARE(network, QStringLiteral("PRIVATE"));
        sync();
        QCOMPARE(peer->requests().size(), 1); // the sync address alone
    }

    void missesAnsweredBySignal_data()
    {
        QTest::addColumn<ASNDSType>("source");
        QTest::addColumn<bool>("namesKnown");
        QTest::newRow("RIPE NCC RIS") << RisSource << true;
        QTest::newRow("Nedrik") << NedrikSource << true;
        QTest::newRow("Team Cymru") << CymruSource << false;
    }

    void missesAnsweredBySignal()
    {
        QFETCH(ASNDSType, source);
        QFETCH(bool, namesKnown);
        resolver->SetDataSourcetype(source);
        QSignalSpy resolved(resolver.get(), &ASNResolver::ipresolved);
        const QString unknown = QStringLiteral("10.50.0.99");
        holdWorker();
        for (const QString &ip : {address(1), unknown, address(2)})
            ask(ip);
        openGate();
        QTRY_COMPARE_WITH_TIMEOUT(resolved.size(), 3, 30000); // blocker, 1, 2
        sync();
        QStringList named;
        for (const auto &signal : std::as_const(resolved))
            named << signal.at(0).toString();
        QVERIFY(!named.contains(unknown)); // AS 0: nothing announced, nothing cached

        for (const QString &ip : {address(1), address(2)}) {
            int asn = 0;
            QString network;
            QVERIFY(resolver->GetAsnNetwork(sessionId, ip, session, asn, network, false));
            QCOMPARE(asn, asnOf(ip.toStdString()));
            QCOMPARE(network, namesKnown ? QString::fromStdString(netOf(ip.toStdString())) : QString());
        }
        // The unknown address is asked again at its next query.
        const int before = peer->requests().size();
        ask(unknown);
        QTRY_COMPARE_WITH_TIMEOUT(peer->requests().size(), before + 1, 30000);
        QVERIFY(takeWarnings().empty());
    }

    void switchingTheSourceEmptiesTheCache()
    {
        ask(address(1));
        QSignalSpy resolved(resolver.get(), &ASNResolver::ipresolved);
        QVERIFY(resolved.wait(30000));
        int asn;
        QString network;
        resolver->SetDataSourcetype(RisSource);
        QVERIFY(resolver->GetAsnNetwork(sessionId, address(1), session, asn, network, false));
        resolver->SetDataSourcetype(CymruSource);
        QVERIFY(!resolver->GetAsnNetwork(sessionId, address(1), session, asn, network, false));
    }

    void answerOfASourceSwitchedAwayIsDropped()
    {
        resolver->SetDataSourcetype(CymruSource);
        holdWorker();
        resolver->SetDataSourcetype(RisSource);
        openGate();
        sync();
        int asn;
        QString network;
        QVERIFY(!resolver->GetAsnNetwork(sessionId, QString::fromStdString(blockerAddress), session, asn,
                                         network, false));
    }

    void bulkBatchesOf1024()
    {
        QSignalSpy resolved(resolver.get(), &ASNResolver::ipresolved);
        holdWorker();
        for (int i = 0; i < 1500; ++i)
            ask(address(i));
        openGate();
        const int answered = 1 + 1500 - 6; // addresses 99, 355, 611, 867, 1123, 1379 have no AS
        QTRY_COMPARE_WITH_TIMEOUT(resolved.size(), answered, 60000);
        const auto requests = peer->requests();
        QCOMPARE(requests.size(), 3);
        QCOMPARE(requestAddresses(requests[1]).size(), size_t(1024));
        QCOMPARE(requestAddresses(requests[2]).size(), size_t(476));
        QCOMPARE(requestAddresses(requests[1]).front(), address(0).toStdString());
    }

    void queuedOrInFlightIsNotAskedAgain()
    {
        holdWorker();
        ask(QString::fromStdString(blockerAddress));
        ask(address(1));
        ask(address(1));
        openGate();
        sync();
        std::map<std::string, int> asked;
        for (const auto &request : peer->requests()) {
            for (const std::string &ip : requestAddresses(request))
                ++asked[ip];
        }
        QCOMPARE(asked[blockerAddress], 1);
        QCOMPARE(asked[address(1).toStdString()], 1);
    }

    // The worker sends its warning under the lock of its pending addresses,
    // so a warning held in the callback holds the resolver where it releases
    // an answered address. The answer must be in the cache by then: a query
    // in between would otherwise queue the address a second time.
    void answerIsCachedBeforeItsAddressIsReleased()
    {
        openGate();
        failBlocker = true;
        holdWarnings = true;
        const QString answered = address(1);
        ask(answered);
        // Plain waits: running the event loop would take the answer now.
        for (QDeadlineTimer limit(30000); peer->requests().empty() && !limit.hasExpired();)
            QThread::msleep(5);
        QCOMPARE(peer->requests().size(), size_t(1));
        ask(QString::fromStdString(blockerAddress)); // fails: warns
        QVERIFY(warningEntered.tryAcquire(1, 30000));

        // The answer has been posted; the worker waits in the warning.
        std::atomic<bool> cached{false};
        std::thread asker([&] {
            int asn;
            QString network;
            for (QDeadlineTimer limit(30000); !cached && !limit.hasExpired(); QThread::msleep(1))
                cached = resolver->GetAsnNetwork(sessionId, answered, nullptr, asn, network, false);
            warningRelease.release();
        });
        QCoreApplication::sendPostedEvents(resolver.get());
        asker.join();
        holdWarnings = false;
        QVERIFY(cached);
    }

    void textThatIsNoAddressNeverReachesTheRegistry()
    {
        // A line break would let the text add lines to the bulk request.
        const QString injected = QStringLiteral("10.50.0.1\nend\nbegin\n10.50.0.2");
        ask(injected);
        ask(QStringLiteral("10.50.0.256"));
        sync();
        for (const auto &request : peer->requests()) {
            QCOMPARE(requestAddresses(request).size(), size_t(1));
            QVERIFY(request.find("10.50.0.2") == std::string::npos);
        }
        int asn;
        QString network;
        QVERIFY(!resolver->GetAsnNetwork(sessionId, injected, session, asn, network, false));
    }

    void requestWithoutSessionIsNeverQueued()
    {
        int asn;
        QString network;
        QVERIFY(!resolver->GetAsnNetwork(sessionId, address(1), nullptr, asn, network, false));
        QSignalSpy resolved(resolver.get(), &ASNResolver::ipresolved);
        ask(address(1));
        QVERIFY(resolved.wait(30000));
        QCOMPARE(resolved.first().at(0).toString(), address(1));
        QCOMPARE(peer->requests().size(), 1);
    }

    void failedLookupWarnsTheWindow_data()
    {
        QTest::addColumn<ASNDSType>("source");
        QTest::addColumn<QString>("text");
        QTest::newRow("RIPE NCC RIS") << RisSource << "The RIPE NCC RIS lookup failed.\n";
        QTest::newRow("Nedrik") << NedrikSource << "The Nedrik lookup failed.\n";
        QTest::newRow("Team Cymru") << CymruSource << "The Cymru lookup failed.\n";
    }

    // The warning goes to the window's log through the GUI's handler, not
    // through whatever engine callbacks are installed (before the first
    // trace of the process: the console's).
    void failedLookupWarnsTheWindow()
    {
        QFETCH(ASNDSType, source);
        QFETCH(QString, text);
        ResolverThread::setWarningHandler(nullptr);
        LogWindow window;
        session->host = &window;
        resolver->SetDataSourcetype(source);
        failing = true;
        ask(address(1));
        QTRY_COMPARE_WITH_TIMEOUT(window.lines.size(), 1, 30000);
        QCOMPARE(window.lines.first().first, text);
        QCOMPARE(window.lines.first().second, int(RVTWarning));
        QVERIFY(takeWarnings().empty());
        // The window's own record is left alone.
        QCOMPARE(session->as_cymru + session->as_ris + session->as_radb, 0);
        // Not cached: asked again next time.
        failing = false;
        QTRY_VERIFY_WITH_TIMEOUT(askAndCheck(address(1)), 30000);
    }

    void forgottenSessionGetsNothing()
    {
        // One request of the window in the running batch, one queued.
        auto *other = new _velt_session_params{};
        other->host = &otherWindow;
        failBlocker = true;
        holdWorker(other);
        int asn;
        QString network;
        resolver->GetAsnNetwork(sessionId, address(1), session, asn, network, false);
        resolver->ForgetSession(other);
        resolver->ForgetSession(session);
        delete other;
        openGate();
        sync();
        for (const auto &request : peer->requests())
            QVERIFY(request.find(address(1).toStdString()) == std::string::npos);
        for (const Warning &warning : takeWarnings()) {
            QVERIFY(warning.host != &otherWindow);
            QVERIFY(warning.host != &hostWindow);
        }
    }

    // Two windows ask for the same address; the one whose request is queued
    // closes. The other still gets its answer.
    void forgottenSessionKeepsOthersRequest()
    {
        auto *other = new _velt_session_params{};
        other->host = &otherWindow;
        holdWorker();
        QSignalSpy resolved(resolver.get(), &ASNResolver::ipresolved);
        ask(address(1), other);
        ask(address(1)); // already queued: not queued again
        resolver->ForgetSession(other);
        delete other;
        openGate();
        sync();
        QVERIFY(askAndCheck(address(1)));
        QVERIFY(std::any_of(resolved.cbegin(), resolved.cend(),
                            [](const QList<QVariant> &args) { return args.at(0) == address(1); }));
    }

    void nedrikWithPlaces()
    {
        resolver->SetDataSourcetype(NedrikSource);
        resolver->SetGetGeo(true);
        resolver->SetGeoDsToWhois(true);
        withPlaces = true;
        QSignalSpy located(resolver.get(), &ASNResolver::geolocated);
        QSignalSpy unavailable(resolver.get(), &ASNResolver::geounavailable);
        holdWorker();
        ask(address(1));
        ask(address(7)); // on file without a position
        ask(address(8)); // on file with a position off the globe
        ask(address(5));
        openGate();
        sync();
        double longitude, latitude;
        QString country, region, city;
        QVERIFY(resolver->GetGeolocation(sessionId, address(5), longitude, latitude, country, region, city));
        QCOMPARE(city, QString::fromUtf8("Zürich"));
        QVERIFY(resolver->GetGeolocation(sessionId, address(1), longitude, latitude, country, region, city));
        QCOMPARE(latitude, 52.374);
        QCOMPARE(longitude, 4.8897);
        QCOMPARE(city, QStringLiteral("Amsterdam"));
        // Settled without a position: 0/0, which nothing draws.
        for (int i : {7, 8}) {
            QVERIFY(
                resolver->GetGeolocation(sessionId, address(i), longitude, latitude, country, region, city));
            QCOMPARE(latitude, 0.0);
            QCOMPARE(longitude, 0.0);
        }
        int asn;
        QString network;
        QVERIFY(resolver->GetAsnNetwork(sessionId, address(7), session, asn, network, false));
        QCOMPARE(unavailable.size(), 0);

        // A service that gives no place at all: one notice per Run.
        withPlaces = false;
        ask(address(20));
        sync(address(21));
        ask(address(22));
        sync(address(23));
        QCOMPARE(unavailable.size(), 1);
        QCOMPARE(unavailable.first().at(0).toBool(), true);
        QCOMPARE(unavailable.first().at(1).toInt(), sessionId);
    }

    // A batch whose only address has no position is answered all the same:
    // the route waiting for it would otherwise never be drawn.
    void nedrikBatchWithoutPlacesSettlesItsAddress()
    {
        resolver->SetDataSourcetype(NedrikSource);
        resolver->SetGetGeo(true);
        resolver->SetGeoDsToWhois(true);
        withPlaces = true;
        QSignalSpy located(resolver.get(), &ASNResolver::geolocated);
        holdWorker();
        ask(address(7)); // on file without a position, alone in the next batch
        openGate();
        QTRY_VERIFY_WITH_TIMEOUT(
            std::any_of(located.cbegin(), located.cend(),
                        [](const QList<QVariant> &args) { return args.at(0) == address(7); }),
            30000);
        double longitude = 1, latitude = 1;
        QString country, region, city;
        QVERIFY(resolver->GetGeolocation(sessionId, address(7), longitude, latitude, country, region, city));
        QCOMPARE(latitude, 0.0);
        QCOMPARE(longitude, 0.0);
    }

private:
    void ask(const QString &ip, _velt_session_params *lookupSession = nullptr)
    {
        int asn;
        QString network;
        QVERIFY(!resolver->GetAsnNetwork(sessionId, ip, lookupSession ? lookupSession : session, asn, network,
                                         false));
    }

    bool askAndCheck(const QString &ip)
    {
        int asn;
        QString network;
        return resolver->GetAsnNetwork(sessionId, ip, session, asn, network, false);
    }

    // Puts the worker inside an exchange that lasts until openGate().
    void holdWorker(_velt_session_params *lookupSession = nullptr)
    {
        const int before = peer->requests().size();
        ask(QString::fromStdString(blockerAddress), lookupSession);
        QTRY_COMPARE_WITH_TIMEOUT(peer->requests().size(), before + 1, 30000);
    }

    void openGate()
    {
        if (!gateOpened) {
            gateOpened = true;
            gateOpen.set_value();
        }
    }

    // Asks for one more address and waits for its answer: the worker is
    // sequential, so everything asked before has been answered.
    void sync(const QString &ip = address(3000))
    {
        QSignalSpy resolved(resolver.get(), &ASNResolver::ipresolved);
        ask(ip);
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(resolved.cbegin(), resolved.cend(),
                                             [&](const QList<QVariant> &args) { return args.at(0) == ip; }),
                                 30000);
    }

    size_t warningCount()
    {
        std::lock_guard<std::mutex> lock(warningsMutex);
        return warnings.size();
    }

    std::unique_ptr<WhoisPeer> peer;
    std::unique_ptr<ASNResolver> resolver;
    _velt_session_params *session = nullptr;
    int hostWindow = 0;
    int otherWindow = 0;
    std::promise<void> gateOpen;
    std::shared_future<void> gate;
    bool gateOpened = false;
    std::string blockerAddress;
    std::atomic<bool> failing{false};
    std::atomic<bool> failBlocker{false};
    std::atomic<bool> withPlaces{false};
};

QTEST_GUILESS_MAIN(TestASNResolver)
#include "tst_asnresolver.moc"
