// A trace by a plain user through the program's start-up: its probe helper
// holds raw network access alone, the tracing process none, and every
// method reaches the target. The trace program runs inside the client
// namespace as "nobody" from a set-user-ID root copy.

#include "netnsnetwork.h"
#include "plainuser.h"
#include "tcplistener.h"
#include "velt.h"

#include <QTest>

class TestRawAccess : public QObject
{
    Q_OBJECT

private slots:
    void traceAsPlainUser_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::newRow("tcp") << int(VeltProtocolTCP);
        QTest::newRow("udp") << int(VeltProtocolUDP);
        QTest::newRow("icmp") << int(VeltProtocolICMP);
        QTest::newRow("multi-port") << int(VeltProtocolTCPMultiPort);
    }
    void traceAsPlainUser()
    {
        QFETCH(int, protocol);
        NETNS_REQUIRED();
        const PlainUser user;
        SetuidFolder folder(user);
        if (!folder.isValid())
            QSKIP("no folder that honours the set-user-ID bit");
        const QString helper = folder.copy(QStringLiteral(RUVANTA_TRACE_HELPER), 04755);
        QVERIFY(!helper.isEmpty());

        NetnsNetwork net(2);
        QVERIFY2(net.isUp(), qPrintable(net.error()));
        const int port = 8111;
        TcpListener listener(net, port);
        QVERIFY(listener.fd >= 0);

        QProcess trace;
        trace.setProcessEnvironment(folder.environment("offscreen"));
        const QStringList command = QStringList{"ip", "netns", "exec", net.nodeName(net.clientNode())} +
                                    user.wrap({helper, net.targetAddress(), QString::number(protocol),
                                               QString::number(port)});
        trace.start(command.first(), command.mid(1));
        QVERIFY(trace.waitForStarted());
        QVERIFY(trace.waitForFinished(120000));
        const QString errors = QString::fromLocal8Bit(trace.readAllStandardError());
        QVERIFY2(trace.exitStatus() == QProcess::NormalExit && trace.exitCode() == 0, qPrintable(errors));
        const QStringList repliers = QString::fromLatin1(trace.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(repliers, net.pathAddresses());
    }
};

QTEST_GUILESS_MAIN(TestRawAccess)
#include "tst_rawaccess.moc"
