// Closing while system name lookups hang on a name server that does not
// answer: the resolver and the synopsis go away at once, and the lookups
// they leave behind touch nothing of theirs when they end. The lookups are
// the resolver's and the synopsis's own and those of the registry client,
// which looks up the name of each registry it talks to.
#include "abandonablecall.h"
#include "asnresolver.h"
#include "privatenameservice.h"
#include "resolverthread.h"
#include "silentnameserver.h"
#include "synopsisgenerator.h"
#include "synopsisthread.h"
#include "velt.h"
#include "whois.h"

#include <QElapsedTimer>
#include <QtTest>
#include <atomic>
#include <functional>
#include <thread>

namespace
{

QString isolationProblem;

// Closing should take well under 200 ms; the assertion leaves room for a
// loaded machine, and the measured figure is printed.
constexpr qint64 CloseBoundMs = 1000;

// No registry name here is in the hosts file: each one is asked of the
// silent name server.
const char hangingRegistry[] = "registry.hanging.test";

void ignoreWarning(_velt_session_params *, int, void *) {}

// Points every registry at a name whose lookup hangs, for one test.
class HangingRegistries
{
public:
    HangingRegistries()
    {
        for (int server = 0; server < whois_server_count; ++server)
            w_set_endpoint(WhoisServer(server), hangingRegistry, 43);
        ResolverThread::setWarningHandler(ignoreWarning);
    }
    ~HangingRegistries()
    {
        w_reset_endpoints();
        ResolverThread::setWarningHandler(nullptr);
    }
    HangingRegistries(const HangingRegistries &) = delete;
    HangingRegistries &operator=(const HangingRegistries &) = delete;
};

} // namespace

class TestLookupClose : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        if (!isolationProblem.isEmpty())
            QSKIP(qPrintable("no private name service: " + isolationProblem));
    }

    void resolverClosesWhileReverseLookupsHang()
    {
        SilentNameServer server;
        QVERIFY2(server.isValid(), "no name server port");
        auto resolver = std::make_unique<ASNResolver>(nullptr, RisSource);
        QString name;
        for (int i = 1; i <= ASNResolver::HostNameThreadCount; ++i)
            resolver->GetHost(QStringLiteral("10.77.3.%1").arg(i), name);
        QTRY_VERIFY_WITH_TIMEOUT(server.queries() >= ASNResolver::HostNameThreadCount, 30000);

        QVERIFY(closesAtOnce("resolver", "reverse lookups", [&] { resolver.reset(); }));
        releaseAbandoned(server);
    }

    void resolverClosesWhileARegistryNameLookupHangs_data()
    {
        QTest::addColumn<int>("source");
        QTest::newRow("RIPE NCC RIS") << int(RisSource);
        QTest::newRow("Nedrik") << int(NedrikSource);
        QTest::newRow("Team Cymru") << int(CymruSource);
    }

    void resolverClosesWhileARegistryNameLookupHangs()
    {
        QFETCH(int, source);
        SilentNameServer server;
        QVERIFY2(server.isValid(), "no name server port");
        HangingRegistries registries;
        _velt_session_params window{};
        auto resolver = std::make_unique<ASNResolver>(nullptr, ASNDSType(source));
        int asn = 0;
        QString network;
        QVERIFY(!resolver->GetAsnNetwork(1, QStringLiteral("10.77.5.1"), &window, asn, network, false));
        QTRY_VERIFY_WITH_TIMEOUT(server.queries() >= 1, 30000);

        QVERIFY(closesAtOnce("resolver", "a registry name lookup", [&] {
            resolver->ForgetSession(&window);
            resolver.reset();
        }));
        releaseAbandoned(server);
    }

    void synopsisClosesWhileANameLookupHangs_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("nedrik");
        QTest::addColumn<QString>("lookup");
        QTest::newRow("its own") << "hanging.close.test" << false << "its own name lookup";
        // 127.0.0.1 is named in the hosts file: the synopsis's own lookup is
        // answered, and its first registry step asks for a registry's name.
        QTest::newRow("RIPE NCC RIS") << "127.0.0.1" << false << "a registry name lookup";
        QTest::newRow("Nedrik") << "127.0.0.1" << true << "a registry name lookup";
    }

    void synopsisClosesWhileANameLookupHangs()
    {
        QFETCH(QString, host);
        QFETCH(bool, nedrik);
        QFETCH(QString, lookup);
        SilentNameServer server;
        QVERIFY2(server.isValid(), "no name server port");
        HangingRegistries registries;
        _velt_session_params lookupSession{};
        auto generator = std::make_unique<SynopsisGenerator>(nullptr);
        generator->host = host;
        generator->session = &lookupSession;
        generator->nedrikSource = nedrik;
        generator->GenerateSynopsis();
        QTRY_VERIFY_WITH_TIMEOUT(server.queries() >= 1, 30000);

        QVERIFY(closesAtOnce("synopsis", qPrintable(lookup), [&] { generator.reset(); }));
        releaseAbandoned(server);
    }

    // The silent server does not answer here, and the system's lookup waits
    // for it far longer than the test does: only giving up on the name
    // lookup lets the exchange return in time.
    void registryExchangeGivesUpAtItsDeadlineWhileItsNameLookupHangs()
    {
        SilentNameServer server;
        QVERIFY2(server.isValid(), "no name server port");
        whois_limits limits = w_default_limits();
        limits.deadline_ms = 200;
        std::atomic<bool> returned{false};
        char *reply = reinterpret_cast<char *>(1);
        std::thread exchange([&] {
            reply = w_ask_limited(hangingRegistry, "10.77.6.1", "43", &limits);
            returned = true;
        });
        // Also on failure: the exchange ends once the server answers.
        const auto joinExchange = qScopeGuard([&] {
            server.answering = true;
            while (!returned.load()) {
                server.queries();
                std::this_thread::yield();
            }
            exchange.join();
        });
        QTRY_VERIFY_WITH_TIMEOUT((server.queries(), returned.load()), 30000);
        QVERIFY(!reply);
        releaseAbandoned(server);
    }

private:
    // Times `close`, prints the figure; false when it took too long.
    static bool closesAtOnce(const char *what, const char *hanging, const std::function<void()> &close)
    {
        QElapsedTimer closing;
        closing.start();
        close();
        const qint64 ms = closing.elapsed();
        qInfo("%s closed in %lld ms with %s hanging", what, ms, hanging);
        return ms < CloseBoundMs;
    }

    // The lookups left behind end now; their answers go nowhere.
    static void releaseAbandoned(SilentNameServer &server)
    {
        server.answering = true;
        QTRY_VERIFY_WITH_TIMEOUT((server.queries(), AbandonableCall::running() == 0), 60000);
        QCoreApplication::sendPostedEvents();
    }
};

int main(int argc, char **argv)
{
    // Before any thread exists: namespaces apply to the whole process. A
    // lookup on the silent server lasts 2 x 30 s unless it is abandoned.
    if (!enterPrivateNameService("127.0.0.1 localhost\n", &isolationProblem, "timeout:30 attempts:2") &&
        isolationProblem.isEmpty())
        isolationProblem = QStringLiteral("unknown");
    QCoreApplication app(argc, argv);
    TestLookupClose test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lookupclose.moc"
