// Host names through the shared resolver and its ten reverse-DNS threads,
// answered from a private hosts file (no query leaves the machine).
#include "abandonablecall.h"
#include "asnresolver.h"
#include "asnresolvertestpeer.h"
#include "privatenameservice.h"
#include "silentnameserver.h"

#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QUdpSocket>
#include <QtTest>

namespace
{

// Filled by main before the test object exists; when it is non-empty, init skips every case and
// gives this text as the reason.
QString isolationProblem;

QByteArray hostsText()
{
    QByteArray text = "127.0.0.1 localhost\n";
    for (int i = 1; i <= 20; ++i)
        text += "10.77.0." + QByteArray::number(i) + " hop" + QByteArray::number(i) + ".test.example\n";
    return text;
}

} // namespace

class TestHostNames : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        if (!isolationProblem.isEmpty())
            QSKIP(qPrintable("no private name service: " + isolationProblem));
        // Each case gets its own resolver, so a name cached by one case never answers a question
        // in the next.
        resolver.reset(new ASNResolver(nullptr, RisSource));
    }

    void cleanup()
    {
        resolver.reset();
        // Lookups a closing resolver left behind end before the next case
        // (and before the process ends).
        QTRY_VERIFY_WITH_TIMEOUT(AbandonableCall::running() == 0, 30000);
    }

    void missesGoToTheTenThreadsInTurn()
    {
        QSignalSpy acquired(resolver.get(), &ASNResolver::nameaquired);
        QString name;
        // After the i-th miss the next thread index is i % HostNameThreadCount. The tenth miss
        // brings it back to 0, and the eleventh then goes to thread 0 again, so one thread holds
        // two queued lookups.
        for (int i = 1; i <= 11; ++i) {
            // A miss returns false and queues the lookup. Once the answer is cached, the same call
            // returns true and fills the name.
            QVERIFY(!resolver->GetHost(QStringLiteral("10.77.0.%1").arg(i), name));
            QCOMPARE(ASNResolverTestPeer::nextHostThreadIndex(*resolver), i % ASNResolver::HostNameThreadCount);
        }
        // All eleven answers must arrive, including the second one waiting on the shared thread,
        // before the cache is read.
        QTRY_COMPARE_WITH_TIMEOUT(acquired.size(), 11, 30000);
        for (int i = 1; i <= 11; ++i) {
            const QString ip = QStringLiteral("10.77.0.%1").arg(i);
            QVERIFY(resolver->GetHost(ip, name));
            QCOMPARE(name, QStringLiteral("hop%1.test.example").arg(i));
        }
    }

    void cachedAnswerReachesNoThread()
    {
        QSignalSpy acquired(resolver.get(), &ASNResolver::nameaquired);
        QString name;
        QVERIFY(!resolver->GetHost(QStringLiteral("127.0.0.1"), name));
        QVERIFY(acquired.wait(30000));
        QCOMPARE(acquired.takeFirst().at(0).toString(), QStringLiteral("127.0.0.1"));
        const int next = ASNResolverTestPeer::nextHostThreadIndex(*resolver);
        QVERIFY(resolver->GetHost(QStringLiteral("127.0.0.1"), name));
        QCOMPARE(name, QStringLiteral("localhost"));
        // A cached answer leaves the round-robin index where it was, so a hit queues nothing.
        QCOMPARE(ASNResolverTestPeer::nextHostThreadIndex(*resolver), next);
    }

    void failedLookupAnswersWithTheAddress_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::newRow("no name on file") << "10.77.1.1";
        // Text that is no address still ends in an answer, namely the text itself.
        QTest::newRow("not an address") << "10.77.0.1; rm -rf /";
    }

    void failedLookupAnswersWithTheAddress()
    {
        QFETCH(QString, ip);
        QSignalSpy acquired(resolver.get(), &ASNResolver::nameaquired);
        QString name;
        QVERIFY(!resolver->GetHost(ip, name));
        QVERIFY(acquired.wait(30000));
        // A failed lookup is cached with the address as its name, so asking again returns true
        // instead of queuing the lookup a second time.
        QVERIFY(resolver->GetHost(ip, name));
        QCOMPARE(name, ip);
    }

    void addressAskedAgainBeforeItsAnswerIsNotQueuedAgain()
    {
        QSignalSpy acquired(resolver.get(), &ASNResolver::nameaquired);
        QString name;
        const int first = ASNResolverTestPeer::nextHostThreadIndex(*resolver);
        for (int i = 0; i < 5; ++i)
            resolver->GetHost(QStringLiteral("10.77.0.5"), name);
        // Five asks for one pending address move the index by one only, because the last four find
        // the lookup already queued.
        QCOMPARE(ASNResolverTestPeer::nextHostThreadIndex(*resolver), (first + 1) % ASNResolver::HostNameThreadCount);
        QVERIFY(acquired.wait(30000));
        QVERIFY(resolver->GetHost(QStringLiteral("10.77.0.5"), name));
        QCOMPARE(name, QStringLiteral("hop5.test.example"));
    }

    void destroyedWithWorkQueued()
    {
        QString name;
        for (int i = 1; i <= 20; ++i)
            resolver->GetHost(QStringLiteral("10.77.0.%1").arg(i), name);
        // Destruction with twenty lookups spread over the ten threads must return; cleanup then
        // waits for the lookups left behind.
        resolver.reset();
    }

    // A name server that never answers holds every thread in its lookup.
    // Going away, the resolver leaves the lookups in hand behind and starts
    // no other: each thread sends at most the query of the lookup in hand.
    void destroyedWhileTheNameServerIsSilent()
    {
        SilentNameServer server;
        QVERIFY2(server.isValid(), "no name server port");
        QString name;
        for (int i = 1; i <= 3 * ASNResolver::HostNameThreadCount; ++i)
            resolver->GetHost(QStringLiteral("10.77.2.%1").arg(i), name);
        // Waiting until every thread has sent a query means each one is held in a lookup, so
        // `before` counts the lookups in hand.
        QTRY_VERIFY_WITH_TIMEOUT(server.queries() >= ASNResolver::HostNameThreadCount, 30000);
        const int before = server.queries();
        resolver.reset();
        const int queries = server.queries();
        // At most one query per thread may be sent once destruction has begun.
        QVERIFY2(queries - before <= ASNResolver::HostNameThreadCount,
                 qPrintable(QStringLiteral("%1 queries, %2 of them after the resolver began to go")
                                .arg(queries)
                                .arg(queries - before)));
    }

private:
    std::unique_ptr<ASNResolver> resolver;
};

int main(int argc, char **argv)
{
    // Before any thread exists: namespaces apply to the whole process.
    if (!enterPrivateNameService(hostsText(), &isolationProblem) && isolationProblem.isEmpty())
        isolationProblem = QStringLiteral("unknown");
    QCoreApplication app(argc, argv);
    TestHostNames test;
    // The private name service must be entered before QCoreApplication and qExec start any thread.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hostnames.moc"
