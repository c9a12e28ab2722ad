// Closing while system name lookups hang on a name server that does not
// answer: the resolver and the synopsis go away at once, and the lookups
// they leave behind touch nothing of theirs when they end.
#include "abandonablecall.h"
#include "asnresolver.h"
#include "privatenameservice.h"
#include "synopsisgenerator.h"
#include "synopsisthread.h"
#include "velt.h"

#include <QElapsedTimer>
#include <QtTest>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace
{

QString isolationProblem;

// The bound is 200 ms; the assertion leaves room for a loaded
// machine, the measured figure is printed.
constexpr qint64 CloseBoundMs = 1000;

// A name server on 127.0.0.1:53 that keeps every query until told to
// answer; then it answers each with "no such name". A plain socket: Qt's
// would consult the proxy settings on a thread of its own.
class SilentNameServer
{
public:
    SilentNameServer()
    {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(53);
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd >= 0 && bind(fd, reinterpret_cast<const sockaddr *>(&at), sizeof at) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~SilentNameServer()
    {
        if (fd >= 0)
            close(fd);
    }

    bool isValid() const { return fd >= 0; }

    // Reads what has arrived; once answering, answers all kept so far.
    int queries()
    {
        Query query;
        socklen_t length = sizeof query.from;
        ssize_t size;
        while ((size = recvfrom(fd, query.bytes, sizeof query.bytes, MSG_DONTWAIT,
                                reinterpret_cast<sockaddr *>(&query.from), &length)) >= 12) {
            query.size = size_t(size);
            kept.push_back(query);
            ++received;
            length = sizeof query.from;
        }
        for (; answering && !kept.empty(); kept.pop_back()) {
            Query &q = kept.back();
            q.bytes[2] |= 0x80;                                // a response
            q.bytes[3] = static_cast<unsigned char>(0x80 | 3); // recursion available, no such name
            sendto(fd, q.bytes, q.size, 0, reinterpret_cast<const sockaddr *>(&q.from), sizeof q.from);
        }
        return received;
    }

    bool answering = false;

private:
    struct Query {
        unsigned char bytes[512];
        size_t size;
        sockaddr_in from;
    };
    int fd = -1;
    int received = 0;
    std::vector<Query> kept;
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

        QElapsedTimer closing;
        closing.start();
        resolver.reset();
        const qint64 ms = closing.elapsed();
        qInfo("resolver closed in %lld ms with %d reverse lookups hanging", ms,
              int(ASNResolver::HostNameThreadCount));
        QVERIFY2(ms < CloseBoundMs, qPrintable(QStringLiteral("%1 ms").arg(ms)));

        // The lookups left behind end now; their answers go nowhere.
        server.answering = true;
        QTRY_VERIFY_WITH_TIMEOUT((server.queries(), AbandonableCall::running() == 0), 60000);
        QCoreApplication::sendPostedEvents();
    }

    void synopsisClosesWhileANameLookupHangs()
    {
        SilentNameServer server;
        QVERIFY2(server.isValid(), "no name server port");
        _velt_session_params lookupSession{};
        auto generator = std::make_unique<SynopsisGenerator>(nullptr);
        generator->host = QStringLiteral("hanging.close.test");
        generator->session = &lookupSession;
        generator->GenerateSynopsis();
        QTRY_VERIFY_WITH_TIMEOUT(server.queries() >= 1, 30000);

        QElapsedTimer closing;
        closing.start();
        generator.reset();
        const qint64 ms = closing.elapsed();
        qInfo("synopsis closed in %lld ms with its name lookup hanging", ms);
        QVERIFY2(ms < CloseBoundMs, qPrintable(QStringLiteral("%1 ms").arg(ms)));

        server.answering = true;
        QTRY_VERIFY_WITH_TIMEOUT((server.queries(), AbandonableCall::running() == 0), 60000);
        QCoreApplication::sendPostedEvents();
    }
};

int main(int argc, char **argv)
{
    // Before any thread exists: namespaces apply to the whole process. A
    // lookup on the silent server lasts 2 x 5 s unless it is abandoned.
    if (!enterPrivateNameService("127.0.0.1 localhost\n", &isolationProblem, "timeout:5 attempts:2") &&
        isolationProblem.isEmpty())
        isolationProblem = QStringLiteral("unknown");
    QCoreApplication app(argc, argv);
    TestLookupClose test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lookupclose.moc"
