// Closing while system name lookups hang on a name server that does not
// answer: the resolver and the synopsis go away at once, and the lookups
// they leave behind touch nothing of theirs when they end.
#include "abandonablecall.h"
#include "asnresolver.h"
#include "privatenameservice.h"
#include "silentnameserver.h"
#include "synopsisgenerator.h"
#include "synopsisthread.h"
#include "velt.h"

#include <QElapsedTimer>
#include <QtTest>

namespace
{

QString isolationProblem;

// Closing should take well under 200 ms; the assertion leaves room for a
// loaded machine, and the measured figure is printed.
constexpr qint64 CloseBoundMs = 1000;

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
