// A trace by a plain user through the program's start-up: the launcher
// splits off the probe helper, which holds raw network access alone, and
// execs the tracing program in place of the window program, which holds
// none and traces through the channel it inherited; every method reaches
// the target. The launcher runs inside the client namespace as "nobody"
// from a set-user-ID root copy, the trace program beside it.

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
        const QString launcher = folder.copy(QStringLiteral(RUVANTA_TRACE_LAUNCHER), 04755);
        QVERIFY(!launcher.isEmpty());
        QVERIFY(!folder.copy(QStringLiteral(RUVANTA_TRACE_PROGRAM), 0755).isEmpty());

        NetnsNetwork net(2);
        QVERIFY2(net.isUp(), qPrintable(net.error()));
        const int port = 8111;
        TcpListener listener(net, port);
        QVERIFY(listener.fd >= 0);

        QProcess trace;
        trace.setProcessEnvironment(folder.environment("offscreen"));
        const QStringList command =
            QStringList{"ip", "netns", "exec", net.nodeName(net.clientNode())} +
            user.wrap({launcher, net.targetAddress(), QString::number(protocol), QString::number(port)});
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
