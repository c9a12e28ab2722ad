// Real traces through the probe helper: a helper process inside the
// client namespace serves this test's channel, as it serves a window's.
// Every method reaches the target, two traces run at once, a stop ends a
// trace at once, a helper that dies gives a clear error, and requests for
// targets or sources the helper must not use are refused.

#include "clienthelper.h"
#include "netnsnetwork.h"
#include "probeclient.h"
#include "probewire.h"
#include "recordingrelay.h"
#include "tracerun.h"

#include <QElapsedTimer>
#include <QTest>

#include <csignal>
#include <thread>

namespace
{

// A trace of `run` through the helper, on a thread of its own.
struct RemoteTrace {
    RecordingRelay relay;
    std::thread thread;
    std::atomic<bool> returned{false};

    void start(TraceRun &run, const QString &target)
    {
        session = run.s;
        run.target = target.toStdString();
        run.s->target_text = run.target.c_str();
        thread = std::thread([this, &run]() {
            probe_client_execute(run.s, relay);
            returned = true;
        });
    }
    void finish()
    {
        if (thread.joinable())
            thread.join();
    }
    // A test that failed half-way leaves no trace waiting.
    ~RemoteTrace()
    {
        if (session && !returned)
            VeltSessionStop(session);
        finish();
    }
    _velt_session_params *session = nullptr;
};

// A trace through the helper that lasts: the target drops everything, so
// its hop waits out a long time-out.
struct LastingTrace {
    NetnsNetwork net{2};
    HelperProcess helper{net};
    TraceRun run;
    RemoteTrace remote;

    // Returns once probing has begun.
    void start()
    {
        QVERIFY(helper.pid > 0);
        QVERIFY(net.iptables(net.targetNode(), {"-A", "INPUT", "-j", "DROP"}));
        run.s->timeout_ms = probe_longest_timeout_ms;
        remote.start(run, net.targetAddress());
        QTRY_VERIFY_WITH_TIMEOUT(remote.relay.started, 60000);
    }
};

// One row per trace method, in a column "protocol".
void addMethodRows()
{
    QTest::addColumn<int>("protocol");
    for (const auto &method : TraceRun::methods())
        QTest::newRow(qPrintable(method.second)) << method.first;
}

} // namespace

class TestProbeHelper : public QObject
{
    Q_OBJECT

private slots:
    void everyMethodThroughTheHelper_data()
    {
        addMethodRows();
    }
    void everyMethodThroughTheHelper()
    {
        QFETCH(int, protocol);
        NETNS_REQUIRED();
        NetworkTrace trace(3, protocol);
        VERIFY_NETWORK_UP(trace.net);
        HelperProcess helper(trace.net);
        QVERIFY(helper.pid > 0);
        RemoteTrace remote;
        remote.start(trace, trace.net.targetAddress());
        remote.finish();
        QVERIFY2(remote.relay.errors.empty(), remote.relay.errors.c_str());
        QCOMPARE(remote.relay.ends.load(), 1);
        QCOMPARE(remote.relay.endCode, 0);
        QVERIFY(remote.relay.started);
        QCOMPARE(trace.s->path_end_known, 1);
        QCOMPARE(trace.s->num_hops, trace.net.routers());
        QCOMPARE(trace.repliers(trace.net.routers() + 1), trace.net.pathAddresses());
        QCOMPARE(TraceRun::text(trace.s->target_addr), trace.net.targetAddress());
        QCOMPARE(TraceRun::text(trace.s->local_addr), trace.net.clientAddress());
        QVERIFY(trace.s->device && *trace.s->device);
    }

    // Two windows trace at once through the one helper.
    void twoTracesAtOnce()
    {
        NETNS_REQUIRED();
        NetnsNetwork net(2);
        VERIFY_NETWORK_UP(net);
        HelperProcess helper(net);
        TraceRun first, second;
        first.useProtocol(VeltProtocolICMP);
        second.useProtocol(VeltProtocolUDP);
        RemoteTrace a, b;
        a.start(first, net.targetAddress());
        b.start(second, net.targetAddress());
        a.finish();
        b.finish();
        for (TraceRun *run : {&first, &second})
            QCOMPARE(run->repliers(net.routers() + 1), net.pathAddresses());
        QCOMPARE(a.relay.endCode, 0);
        QCOMPARE(b.relay.endCode, 0);
    }

    // A stop wakes the window's wait at once and reports no end; the
    // helper goes on serving.
    void stopEndsTheTraceAtOnce()
    {
        NETNS_REQUIRED();
        LastingTrace lasting;
        VERIFY_NETWORK_UP(lasting.net);
        lasting.start();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!lasting.remote.returned);
        QElapsedTimer stopping;
        stopping.start();
        VeltSessionStop(lasting.run.s);
        QTRY_VERIFY_WITH_TIMEOUT(lasting.remote.returned, 10000);
        lasting.remote.finish();
        qInfo("stopped after %lld ms", stopping.elapsed());
        QCOMPARE(lasting.remote.relay.ends.load(), 0);

        TraceRun again;
        RemoteTrace next;
        next.start(again, lasting.net.targetAddress());
        QTRY_VERIFY_WITH_TIMEOUT(next.relay.started, 60000);
        VeltSessionStop(again.s);
    }

    // A helper killed mid-trace: the trace ends with a clear error, and so
    // does the next one, at once.
    void helperKilledMidTrace()
    {
        NETNS_REQUIRED();
        LastingTrace lasting;
        VERIFY_NETWORK_UP(lasting.net);
        lasting.start();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(kill(lasting.helper.pid, SIGKILL), 0);
        QTRY_VERIFY_WITH_TIMEOUT(lasting.remote.returned, 30000);
        lasting.remote.finish();
        QCOMPARE(lasting.remote.relay.ends.load(), 1);
        QCOMPARE(lasting.remote.relay.endCode, int(ERR_RAW_SOCKET));
        QCOMPARE(lasting.remote.relay.endMessage, std::string(kProbeHelperGoneMessage));
        QVERIFY(lasting.remote.relay.errors.find(kProbeHelperGoneMessage) != std::string::npos);

        TraceRun next;
        RemoteTrace after;
        after.start(next, lasting.net.targetAddress());
        after.finish();
        QCOMPARE(after.relay.endCode, int(ERR_RAW_SOCKET));
        QCOMPARE(after.relay.endMessage, std::string(kProbeHelperGoneMessage));
    }

    void refusedTargetsAndSources_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("reason");
        QTest::newRow("loopback") << "127.0.0.1" << "" << "loopback";
        QTest::newRow("multicast") << "224.0.0.1" << "" << "multicast";
        QTest::newRow("broadcast") << "255.255.255.255" << "" << "broadcast";
        QTest::newRow("this network") << "0.0.0.1" << "" << "0.0.0.0/8";
        // An address of the target's, not of the helper's host.
        QTest::newRow("foreign source") << "" << "target" << "does not belong";
        QTest::newRow("loopback source") << "" << "127.0.0.1" << "does not belong";
    }
    void refusedTargetsAndSources()
    {
        QFETCH(QString, target);
        QFETCH(QString, source);
        QFETCH(QString, reason);
        NETNS_REQUIRED();
        NetnsNetwork net(1);
        VERIFY_NETWORK_UP(net);
        HelperProcess helper(net);
        TraceRun run;
        const std::string sourceText = (source == "target" ? net.targetAddress() : source).toStdString();
        if (!sourceText.empty())
            VeltSetupDevice(run.s, sourceText.c_str());
        RemoteTrace remote;
        remote.start(run, target.isEmpty() ? net.targetAddress() : target);
        remote.finish();
        QCOMPARE(remote.relay.ends.load(), 1);
        QCOMPARE(remote.relay.endCode, int(ERR_RAW_SOCKET));
        QVERIFY2(remote.relay.endMessage.find(kProbeRefusedMessage) == 0, remote.relay.endMessage.c_str());
        QVERIFY2(QString::fromStdString(remote.relay.endMessage).contains(reason), remote.relay.endMessage.c_str());
        QVERIFY(!remote.relay.started);
    }

    // The helper's capture is filtered in the kernel: of everything on the
    // client's link (its own probes going out among it) it reads only the
    // replies to the trace. Run in-process here, to count what the engine
    // reads (event 45, one per captured frame).
    void captureReadsOnlyTheReplies_data()
    {
        addMethodRows();
    }
    void captureReadsOnlyTheReplies()
    {
        QFETCH(int, protocol);
        NETNS_REQUIRED();
        NetnsNetwork net(2);
        VERIFY_NETWORK_UP(net);
        for (const bool filtered : {false, true}) {
            TraceRun trace;
            trace.useProtocol(protocol);
            trace.s->verbosity = 5;
            trace.s->reply_filter = filtered;
            QVERIFY(trace.run(net, net.targetAddress()));
            VERIFY_WHOLE_PATH(trace, net);
            const int read = trace.recorder.count(EVT_CAPTURE_DATA);
            int answered = 0;
            for (const trace_packet *p = trace.s->probes; p; p = p->next_probe)
                answered += p->reply_time.tv_sec != 0;
            if (filtered)
                QVERIFY2(read <= answered + trace.recorder.count(EVT_DUPLICATE) + trace.recorder.count(EVT_NOT_MEANT_FOR_US),
                         qPrintable(QString::number(read)));
            else
                QVERIFY2(read >= trace.s->probes_sent + answered, qPrintable(QString::number(read)));
        }
    }

    // The client's own address is a source of this host: accepted.
    void ownSourceIsAccepted()
    {
        NETNS_REQUIRED();
        NetworkTrace trace(1, VeltProtocolICMP);
        VERIFY_NETWORK_UP(trace.net);
        HelperProcess helper(trace.net);
        const std::string source = trace.net.clientAddress().toStdString();
        VeltSetupDevice(trace.s, source.c_str());
        RemoteTrace remote;
        remote.start(trace, trace.net.targetAddress());
        remote.finish();
        QCOMPARE(remote.relay.endCode, 0);
        QCOMPARE(trace.repliers(2), trace.net.pathAddresses());
    }
};

QTEST_GUILESS_MAIN(TestProbeHelper)
#include "tst_probehelper.moc"
