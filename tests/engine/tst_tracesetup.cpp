// Trace set-up: ports chosen from the target name, the interface helpers,
// the text of the MTU error, and a stop that arrives while nothing happens.
#include "eventrecorder.h"
#include "interfaces.h"
#include "netnsnetwork.h"
#include "ownedsession.h"
#include "tracerun.h"
#include "veltexecute.h"
#include "veltmessages.h"

#include <QtTest>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

class TestTraceSetup : public QObject
{
    Q_OBJECT

private slots:
    void autoPorts_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("dport");
        QTest::addColumn<int>("sport");
        QTest::newRow("mail keyword") << "smtp.mailhost.example" << 25 << 25;
        QTest::newRow("ftp prefix wins over mail") << "ftp.mail.example" << 21 << 19021;
        QTest::newRow("name server") << "ns1.example" << 53 << 53;
        QTest::newRow("whois") << "whois.example" << 43 << 19043;
        QTest::newRow("imap") << "IMAP.example" << 143 << 19143;
        QTest::newRow("pop") << "pop3.example" << 110 << 19110;
        QTest::newRow("clock") << "clock.example" << 123 << 123;
        QTest::newRow("relay anywhere") << "out-relay.example" << 25 << 25;
        QTest::newRow("five characters") << "mx.ex" << 80 << 53;
        QTest::newRow("dotted address") << "10.20.30.40" << 80 << 53;
        QTest::newRow("no keyword") << "www.example" << 80 << 53;
    }
    void autoPorts()
    {
        QFETCH(QString, target);
        QFETCH(int, dport);
        QFETCH(int, sport);
        _velt_session_params *s = VeltSessionOpen();
        EventRecorder recorder;
        s->host = &recorder;
        s->verbosity = 1;
        EventRecorder::install();
        const std::string text = target.toStdString();
        const std::string before = text;
        do_auto_ports(s, text.c_str(), s->dport);
        QCOMPARE(s->dport, dport);
        QCOMPARE(s->sport, sport);
        QCOMPARE(text, before); // the caller's text is left alone
        QCOMPARE(recorder.has(EVT_AUTO_PORTS), dport != 80);
        VeltSessionClose(s);
    }

    void interfaceHelpers()
    {
        struct in_addr loopback;
        inet_pton(AF_INET, "127.0.0.1", &loopback);
        char *name = velt_getifname(loopback);
        QCOMPARE(name, "lo");
        free(name);
        QCOMPARE(velt_getifaddr("lo").s_addr, loopback.s_addr);
        QCOMPARE(velt_getifaddr("no-such-if").s_addr, uint32_t(INADDR_NONE));
        struct in_addr unused;
        inet_pton(AF_INET, "192.0.2.254", &unused);
        QCOMPARE(velt_getifname(unused), nullptr);

        _velt_session_params *s = VeltSessionOpen();
        name = velt_getifforremote(s, "127.0.0.1");
        QCOMPARE(name, "lo");
        free(name);
        VeltSessionClose(s);
    }

    void mtuErrorText()
    {
        _velt_session_params *s = VeltSessionOpen();
        std::string text;
        auto sink = [](void *context, VeltTextStream, const char *fragment) {
            *static_cast<std::string *>(context) += fragment;
        };
        int sizes[2] = {9000, 1500};
        velt_error_text(s, ERR_PACKET_EXCEEDS_MTU, sizes, VeltConsoleStyle, 0, sink, &text);
        QCOMPARE(text, std::string("Velt: A probe of 9000 bytes is longer than the MTU (1500 bytes) of the "
                                   "route to the target.  Use a shorter packet length.\n"));
        QCOMPARE(velt_fatal_status(ERR_PACKET_EXCEEDS_MTU), -15);
        VeltSessionClose(s);
    }

    // A stop given in answer to the warning about a too high UDP base ends
    // the run before any set-up.
    void stopAtPortWarning()
    {
        OwnedSession session;
        _velt_session_params *s = session.s;
        EventRecorder recorder;
        s->host = &recorder;
        s->verbosity = 1;
        QVERIFY(VeltSetupUDPMode(s));
        s->dport = 65534;
        s->target_text = "127.0.0.1";
        VeltInitializeCallbacks(
            [](_velt_session_params *s, int code, void *param) {
                EventRecorder::onError(s, code, param);
                s->status = -1;
            },
            EventRecorder::onEvent);
        VeltExecute(s);
        EventRecorder::install();
        QCOMPARE(recorder.errors, std::vector<int>{ERR_UDP_PORT_TOO_HIGH});
        QVERIFY(!s->device);
        QVERIFY(recorder.events.empty());
    }

    // A stop set from another thread while no frame arrives and no callback
    // fires still ends the capture loop.
    void stopWhileWaiting()
    {
        NETNS_REQUIRED();
        NetnsNetwork net(0);
        QVERIFY2(net.isUp(), qPrintable(net.error()));
        QVERIFY(net.iptables(net.targetNode(), {"-A", "INPUT", "-j", "DROP"}));
        TraceRun trace;
        trace.s->max_ttl = 1;
        trace.s->timeout_ms = 600000;
        trace.s->verbosity = 2; // the probes are told (EVT_SENT)
        // The trace sends its two probes at once and then waits ten minutes
        // for replies that never come. The stop comes once both are out,
        // however long a loaded machine takes to set the trace up.
        std::thread stopper([&]() {
            for (int i = 0; i < 12000 && trace.recorder.sent.load() < 2; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            trace.s->status = -1;
        });
        QVERIFY(trace.run(net, net.targetAddress()));
        stopper.join();
        QCOMPARE(trace.s->probes_sent, 2);
        QVERIFY(!trace.recorder.has(EVT_DONE));
    }
};

QTEST_GUILESS_MAIN(TestTraceSetup)
#include "tst_tracesetup.moc"
