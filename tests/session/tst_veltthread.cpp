// The engine thread: a trace started from Qt code runs on its thread,
// streams its log, fills the report model and ends with its exit event;
// stops from the GUI thread end it at any moment.
#include "eventcollector.h"
#include "helperprocess.h"
#include "netnsnetwork.h"
#include "rvtcallbacks.h"
#include "tcplistener.h"
#include "velt.h"
#include "veltmessages.h"
#include "veltthread.h"

#include <QtTest>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/time.h>

namespace
{

constexpr int tracePort = 8080;

// An engine thread whose job calls the callbacks the way the engine does,
// with the termination request set part-way.
class ScriptedThread : public VeltThread
{
public:
    ~ScriptedThread() override { stopWorker(); }

    int statusBeforeRequest = 0;

protected:
    void runTrace() override
    {
        _velt_session_params *s = session;
        s->status = 0;
        gettimeofday(&s->start_time, nullptr);
        RVTEventHandler(s, EVT_TRACE_START, nullptr);
        s->sport = 25;
        s->dport = 25;
        RVTEventHandler(s, EVT_AUTO_PORTS, nullptr);
        statusBeforeRequest = s->status.load();
        terminateRequest.store(true);
        int hop = 3;
        RVTEventHandler(s, EVT_HOP, &hop);
    }
};

// What a window does to start a trace on its engine thread.
_velt_session_params *startTrace(VeltThread &thread, EventCollector &window, const std::string &target,
                                 int sessionId,
                                 const std::function<void(_velt_session_params *)> &configure = {})
{
    _velt_session_params *s = VeltSessionOpen();
    s->target_text = target.c_str();
    s->auto_ports = 0;
    s->quiet = 1;
    s->resolve = 0;
    s->lookup_as = 0;
    s->lookup_netnames = 0;
    s->timeout_ms = 300;
    s->max_ttl = 8;
    s->dport = tracePort;
    if (configure)
        configure(s);
    thread.model.Clear();
    thread.model.sessionId = sessionId;
    thread.setVeltSession(&window, s);
    thread.doWork();
    return s;
}

// What a window does to stop it.
void stopTrace(VeltThread &thread)
{
    while (thread.isBusy()) {
        thread.requestTermination();
        thread.waitForWorkEnd();
    }
    if (thread.session)
        thread.CloseSession();
}

// The engine thread must live in the client's namespace: a thread starts
// in the namespace of the thread that creates it.
void startIn(NetnsNetwork &net, VeltThread &thread)
{
    net.runIn(net.clientNode(), [&thread]() { thread.start(); });
}

} // namespace

class TestVeltThread : public QObject
{
    Q_OBJECT

private slots:
    void stopWhileIdleReturnsAtOnce()
    {
        VeltThread thread;
        thread.start();
        thread.requestTermination();
        QVERIFY(!thread.isBusy());
        QVERIFY(thread.waitForWorkEnd(0));
    }

    // The callbacks on the engine thread: the start time even without
    // print_times, ports and texts carrying the trace's id, and a
    // termination request that ends the loops but still logs the text of
    // the event that noticed it.
    void callbacksOnTheEngineThread()
    {
        EventCollector window;
        ScriptedThread thread;
        thread.start();
        _velt_session_params *s = VeltSessionOpen();
        s->quiet = 1;
        s->print_times = 0;
        s->verbosity = 1;
        thread.model.sessionId = 23;
        thread.setVeltSession(&window, s);
        thread.doWork();
        QVERIFY(thread.waitForWorkEnd());
        window.deliver();

        QCOMPARE(thread.statusBeforeRequest, 0);
        QCOMPARE(s->status.load(), -1);
        QCOMPARE(window.log(), QString("Autoconfigured to source port 25, destination port 25.\n 4 "));
        char expected[128];
        QCOMPARE(thread.startTimeText,
                 QString(velt_time_text(s, s->start_time, time_format_wo_zone, expected, sizeof expected)));
        QVERIFY(!thread.startTimeText.isEmpty());
        const CollectedEvent *ports = window.last(AutoPortsEventType);
        QVERIFY(ports);
        QCOMPARE(ports->sourcePort, 25);
        for (const CollectedEvent &e : window.events)
            QCOMPARE(e.sessionId, 23);
        QCOMPARE(window.count(VeltExitEventType), 0);
        thread.CloseSession();
    }

    // A trace that fails before probing (no interface has the requested
    // address): error text, then the report, then the exit with the error.
    void fatalErrorEndsWithExitEvent()
    {
        EventCollector window;
        VeltThread thread;
        thread.start();
        _velt_session_params *s = VeltSessionOpen();
        s->target_text = "127.0.0.1";
        s->resolve = 0;
        QVERIFY(VeltSetupDevice(s, "192.0.2.254"));
        thread.model.sessionId = 17;
        thread.setVeltSession(&window, s);
        thread.doWork();
        QTRY_VERIFY_WITH_TIMEOUT(window.last(VeltExitEventType), 30000);
        QVERIFY(thread.waitForWorkEnd());
        thread.CloseSession();
        window.deliver();

        const QString message = "Unable to locate a local interface with IP address 192.0.2.254\n";
        QCOMPARE(window.types(), (QList<int>{SimpleLogEventType, BeginReportEventType, VeltExitEventType}));
        QCOMPARE(window.log(RVTError), message);
        const CollectedEvent *exit = window.last(VeltExitEventType);
        QCOMPARE(exit->exit.err, int(ERR_NO_LOCAL_ADDRESS));
        QCOMPARE(exit->exit.errorText, message);
        QCOMPARE(exit->exit.icmpCode, -10);
        QCOMPARE(exit->exit.status, QString("Unknown ICMP code -10"));
        for (const CollectedEvent &e : window.events)
            QCOMPARE(e.sessionId, 17);
        QCOMPARE(thread.model.hopsCount(), 0);
    }

    void realTrace_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<bool>("listening");
        QTest::addColumn<int>("icmpCode");
        QTest::addColumn<bool>("targetOpen");
        QTest::addColumn<QString>("status");
        const int tcp = VeltProtocolTCP, multiPort = VeltProtocolTCPMultiPort;
        QTest::newRow("udp") << int(VeltProtocolUDP) << false << 3 << false
                             << QString::fromLatin1(icmp_messages[4]);
        // The target's echo reply is its answer: open, as a SYN|ACK is.
        QTest::newRow("icmp") << int(VeltProtocolICMP) << false << -1 << true << "TARGET OPEN";
        QTest::newRow("tcp open") << tcp << true << -1 << true << "TARGET OPEN";
        QTest::newRow("tcp closed") << tcp << false << -1 << false << "TARGET CLOSED";
        QTest::newRow("multi-port open") << multiPort << true << -1 << true << "TARGET OPEN";
        QTest::newRow("multi-port closed") << multiPort << false << -1 << false << "TARGET CLOSED";
    }
    void realTrace()
    {
        NETNS_REQUIRED();
        QFETCH(int, protocol);
        QFETCH(bool, listening);
        NetnsNetwork net(2);
        QVERIFY2(net.isUp(), qPrintable(net.error()));
        std::optional<TcpListener> listener;
        if (listening) {
            listener.emplace(net, net.targetNode(), tracePort);
            QVERIFY(listener->fd >= 0);
        }

        // The target's answer to its own TTL comes late, as on a loaded
        // machine: later than the probe interval, well within the time-out.
        QVERIFY2(net.delayIncoming(net.targetNode(), 200, NetnsNetwork::firstPacketWithTtl(1)),
                 qPrintable(net.error()));
        EventCollector window;
        VeltThread thread;
        startIn(net, thread);
        const std::string target = net.targetAddress().toStdString();
        startTrace(thread, window, target, 5, [protocol](_velt_session_params *s) {
            if (protocol == VeltProtocolUDP)
                VeltSetupUDPMode(s);
            else
                s->protocol = protocol;
            s->quiet = 0; // progress marks and "Tracing "
            s->print_times = 1;
            // One TTL waits at a time: the fourth opens only once the third
            // has had no reply for two time-outs. With more, the late answer
            // let TTL 4 open before the path end was known, and the report
            // rightly lists every opened TTL.
            s->ahead_limit = 1;
            s->timeout_ms = 3000;
        });
        QTRY_VERIFY_WITH_TIMEOUT(window.last(VeltExitEventType), 30000);
        QVERIFY(thread.waitForWorkEnd());
        window.deliver();

        // Log text first, then the report, then the exit, each once.
        const QList<int> types = window.types();
        QCOMPARE(window.count(BeginReportEventType), 1);
        QCOMPARE(window.count(VeltExitEventType), 1);
        const qsizetype begin = types.indexOf(BeginReportEventType);
        QVERIFY(begin > 0);
        QCOMPARE(types.last(), int(VeltExitEventType));
        for (qsizetype i = 0; i < begin; ++i)
            QCOMPARE(types[i], int(SimpleLogEventType));
        for (const CollectedEvent &e : window.events)
            QCOMPARE(e.sessionId, 5);

        const QString log = window.log();
        QVERIFY2(log.contains("Velt trace started at "), qPrintable(log));
        QVERIFY(log.contains("Tracing "));
        QVERIFY(log.contains(" 1  " + net.routerAddress(1)));
        QVERIFY(log.contains("Velt trace finished at "));
        QVERIFY(!thread.startTimeText.isEmpty());
        QVERIFY(!thread.finishTimeText.isEmpty());

        const CollectedEvent *exit = window.last(VeltExitEventType);
        QCOMPARE(exit->exit.err, 0);
        QVERIFY(exit->exit.errorText.isEmpty());
        QTEST(exit->exit.icmpCode, "icmpCode");
        QTEST(exit->exit.targetOpen, "targetOpen");
        QTEST(exit->exit.status, "status");
        QCOMPARE(exit->exit.protocol, protocol);

        const RVTRepModel &model = thread.model;
        QCOMPARE(model.hopsCount(), 3);
        const QStringList path{net.routerAddress(1), net.routerAddress(2), net.targetAddress()};
        for (int i = 0; i < 3; ++i) {
            const RVTRepModelHopItem *hop = model.hop(i);
            QCOMPARE(hop->hopNumber, i + 1);
            QCOMPARE(hop->ipsCount(), 1);
            QCOMPARE(hop->ip(0)->address, path[i]);
            QCOMPARE(hop->replies, hop->probes);
            QVERIFY(hop->minRtt >= 0.0 && hop->minRtt <= hop->maxRtt);
            QCOMPARE(hop->ip(0)->anomaly, 0);
        }
        QCOMPARE(model.lastHop, 2);
        QCOMPARE(model.targetAddress, net.targetAddress());
        stopTrace(thread);
        QVERIFY(!thread.session);
    }

    // Log text reaches the window in whole lines, in-process and through
    // the probe helper: the engine prints a hop's line in fragments, and an
    // event per fragment cost the window a wake-up each.
    void logArrivesInWholeLines_data()
    {
        QTest::addColumn<bool>("throughHelper");
        QTest::newRow("in-process") << false;
        QTest::newRow("through the helper") << true;
    }
    void logArrivesInWholeLines()
    {
        NETNS_REQUIRED();
        QFETCH(bool, throughHelper);
        NetnsNetwork net(2);
        QVERIFY2(net.isUp(), qPrintable(net.error()));
        pid_t helper = -1;
        if (throughHelper) {
            net.runIn(net.clientNode(), [&helper]() { helper = startHelperProcess(); });
            QVERIFY(helper > 0);
        }
        EventCollector window;
        VeltThread thread;
        startIn(net, thread);
        const std::string target = net.targetAddress().toStdString();
        startTrace(thread, window, target, 9, [](_velt_session_params *s) {
            s->quiet = 0;
            s->print_times = 1;
            s->timeout_ms = 1000;
        });
        QTRY_VERIFY_WITH_TIMEOUT(window.last(VeltExitEventType), 30000);
        QVERIFY(thread.waitForWorkEnd());
        window.deliver();
        stopTrace(thread);
        if (helper > 0)
            endHelperProcess(helper);

        const QString log = window.log();
        QVERIFY2(log.contains(" 1  " + net.routerAddress(1)), qPrintable(log));
        QVERIFY(log.contains("Velt trace finished at "));
        int texts = 0;
        for (const CollectedEvent &e : window.events) {
            if (e.type != SimpleLogEventType)
                continue;
            ++texts;
            QVERIFY2(e.text.endsWith('\n'), qPrintable(e.text));
        }
        QVERIFY2(texts <= log.count('\n'), qPrintable(QString::number(texts)));
    }

    // Adaptive TCP traces probe a hop with FIN, then SYN|ACK, then SYN
    // until it answers. The probes of flags a hop never answers were
    // filtered, not lost: on a clean path every hop reads 0 % loss, while
    // replies really lost in the flags a hop answers still count.
    void adaptiveLoss_data()
    {
        QTest::addColumn<int>("routers");
        QTest::addColumn<bool>("listening");
        QTest::addColumn<int>("ruleNode");
        QTest::addColumn<QStringList>("rule");
        QTest::addColumn<QList<double>>("loss");
        QTest::newRow("open port") << 2 << true << 0 << QStringList() << QList<double>{0, 0, 0};
        QTest::newRow("stateful filter")
            << 3 << false << 2
            << QStringList{"-A", "FORWARD", "-p", "tcp", "!", "--syn", "-m", "conntrack", "--ctstate",
                           "NEW,INVALID", "-j", "DROP"}
            << QList<double>{0, 0, 0, 0};
        // Router 1 loses every other time-exceeded it sends, the first one
        // included: one of the two FIN probes of hop 1.
        QTest::newRow("real loss at a router")
            << 2 << false << 1
            << QStringList{"-A", "OUTPUT", "-p", "icmp", "--icmp-type", "time-exceeded", "-m", "statistic",
                           "--mode", "nth", "--every", "2", "--packet", "0", "-j", "DROP"}
            << QList<double>{50, 0, 0};
    }
    void adaptiveLoss()
    {
        NETNS_REQUIRED();
        QFETCH(int, routers);
        QFETCH(bool, listening);
        QFETCH(int, ruleNode);
        QFETCH(QStringList, rule);
        QFETCH(QList<double>, loss);
        NetnsNetwork net(routers);
        QVERIFY2(net.isUp(), qPrintable(net.error()));
        std::optional<TcpListener> listener;
        if (listening) {
            listener.emplace(net, net.targetNode(), tracePort);
            QVERIFY(listener->fd >= 0);
        }
        if (!rule.isEmpty())
            QVERIFY(net.iptables(ruleNode, rule));

        EventCollector window;
        VeltThread thread;
        startIn(net, thread);
        const std::string target = net.targetAddress().toStdString();
        startTrace(thread, window, target, 11, [](_velt_session_params *s) {
            VeltSetupAdaptiveMode(s);
            s->timeout_ms = 1000; // a reply slowed by load must not pass for a lost one
        });
        QTRY_VERIFY_WITH_TIMEOUT(window.last(VeltExitEventType), 60000);
        QVERIFY(thread.waitForWorkEnd());
        window.deliver();
        QCOMPARE(window.last(VeltExitEventType)->exit.err, 0);

        const RVTRepModel &model = thread.model;
        QCOMPARE(model.lastHop, routers);
        const QStringList path = net.pathAddresses();
        for (int i = 0; i < path.size(); ++i) {
            const RVTRepModelHopItem *hop = model.find_hop(i + 1, nullptr);
            QVERIFY(hop);
            QCOMPARE(hop->ipsCount(), 1);
            QCOMPARE(hop->ip(0)->address, path[i]);
            QVERIFY(hop->replies >= 1);
            QCOMPARE(hop->loss, loss[i]);
        }
        stopTrace(thread);
    }

    // Router 1 forwards nothing: everything past hop 1 is silent, and with
    // long time-outs the trace would wait for a long while.
    void stopBehindSilentHop_data()
    {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("stop") << false;
        QTest::newRow("destroy the thread") << true;
    }
    void stopBehindSilentHop()
    {
        NETNS_REQUIRED();
        QFETCH(bool, destroy);
        NetnsNetwork net(2);
        QVERIFY2(net.isUp(), qPrintable(net.error()));
        QVERIFY(net.iptables(1, {"-A", "FORWARD", "-j", "DROP"}));

        EventCollector window;
        auto thread = std::make_unique<VeltThread>();
        startIn(net, *thread);
        const std::string target = net.targetAddress().toStdString();
        startTrace(*thread, window, target, 9, [](_velt_session_params *s) {
            s->timeout_ms = 20000;
            s->max_ttl = 30;
            s->verbosity = 2;
        });
        // Probes beyond the silent hop are out.
        QTRY_VERIFY_WITH_TIMEOUT(window.log().contains("TTL=3 "), 20000);
        QVERIFY(thread->isBusy());

        if (destroy) {
            _velt_session_params *session = thread->session;
            thread.reset();
            VeltSessionClose(session);
        } else {
            thread->requestTermination();
            // Far less than one time-out of the silent hops.
            QVERIFY(thread->waitForWorkEnd(15000));
            stopTrace(*thread);
        }
        window.deliver();
        // A stopped trace reports no end.
        QCOMPARE(window.count(VeltExitEventType), 0);
        QCOMPARE(window.count(BeginReportEventType), 0);
    }

    // Behind a silent hop no trace ends by itself, so every trace must end
    // by its stop, wherever the stop meets it (also before it began).
    void startThenStopManyTimes()
    {
        NETNS_REQUIRED();
        NetnsNetwork net(2);
        QVERIFY2(net.isUp(), qPrintable(net.error()));
        QVERIFY(net.iptables(1, {"-A", "FORWARD", "-j", "DROP"}));
        EventCollector window;
        VeltThread thread;
        startIn(net, thread);
        const std::string target = net.targetAddress().toStdString();
        for (int id = 100; id < 160; ++id) {
            startTrace(thread, window, target, id, [](_velt_session_params *s) {
                s->timeout_ms = 60000;
                s->max_ttl = 30;
            });
            if (id % 3 == 1)
                QThread::usleep(unsigned(id % 11) * 500);
            thread.requestTermination();
            QVERIFY2(thread.waitForWorkEnd(15000), qPrintable(QString("trace %1 missed its stop").arg(id)));
            stopTrace(thread);
            QVERIFY(!thread.session);
        }
        window.deliver();
        QCOMPARE(window.count(VeltExitEventType), 0);
        for (const CollectedEvent &e : window.events)
            QVERIFY(e.sessionId >= 100 && e.sessionId < 160);
    }
};

QTEST_MAIN(TestVeltThread)
#include "tst_veltthread.moc"
