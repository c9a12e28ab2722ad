// Real TCP and UDP traces through a network of namespaces: client, routers
// and target joined by veth pairs. Each case builds its own network, traces
// across it and checks the hop table, the path end and the report events.
#include "netnsnetwork.h"
#include "tcplistener.h"
#include "tracerun.h"
#include "velt.h"

#include <QtTest>

#include <optional>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

namespace
{

constexpr int tracePort = 8080;

// When each probe's EVT_SENT callback returned, in the order of sending.
std::vector<timeval> sentCallbackEnds;

// A host whose handler takes its time over each probe (a slow log, a busy
// window): the time spent must not count as network round trip.
void slowSentHandler(_velt_session_params *s, int code, void *param)
{
    EventRecorder::onEvent(s, code, param);
    if (code != EVT_SENT)
        return;
    usleep(3000);
    timeval end;
    gettimeofday(&end, nullptr);
    sentCallbackEnds.push_back(end);
}

} // namespace

class TestClassicTrace : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { NETNS_REQUIRED(); }

    // Every router answers in turn and the target ends the path: open port
    // (handshake), closed port (reset) and a UDP port unreachable.
    void pathToTarget_data()
    {
        QTest::addColumn<bool>("udp");
        QTest::addColumn<bool>("listening");
        QTest::addColumn<int>("targetState");
        QTest::newRow("tcp open port") << false << true << 1;
        QTest::newRow("tcp closed port") << false << false << -1;
        QTest::newRow("udp port unreachable") << true << false << 0;
    }
    void pathToTarget()
    {
        QFETCH(bool, udp);
        QFETCH(bool, listening);
        QFETCH(int, targetState);
        NetnsNetwork net(2);
        QVERIFY2(net.isUp(), qPrintable(net.error()));
        std::optional<TcpListener> listener;
        if (listening) {
            listener.emplace(net, tracePort);
            QVERIFY(listener->fd >= 0);
        }

        TraceRun trace;
        if (udp)
            QVERIFY(VeltSetupUDPMode(trace.s));
        else
            trace.s->dport = tracePort;
        QVERIFY(trace.run(net, net.targetAddress()));

        VERIFY_WHOLE_PATH(trace, net);
        QVERIFY(!trace.recorder.has(EVT_NEGLECTED));
        QCOMPARE(trace.recorder.first(EVT_REPORT_HEADER)->a, 2);
        if (targetState > 0)
            QVERIFY(trace.s->target_state > 0);
        else
            QCOMPARE(trace.s->target_state, targetState);
        // The probe that found the target carries the target's code.
        const trace_packet *end = trace.s->hops[2].probes;
        while (end && end->reply_time.tv_sec == 0)
            end = end->next_in_hop;
        QVERIFY(end);
        QCOMPARE(end->code, udp ? 3 : -1);
        QVERIFY(trace.s->hops[2].flags & 1 || udp);
        // Each hop got the least number of probes and nothing more.
        for (int hop = 0; hop <= 2; ++hop) {
            QCOMPARE(trace.s->hops[hop].sent, trace.s->min_probes);
            QCOMPARE(trace.s->hops[hop].replies, trace.s->min_probes);
        }
        if (udp)
            QCOMPARE(trace.s->dport, 33434); // the report names the first port
    }

    // Two UDP traces of one process to the same target from the same source
    // port: each capture sees both traces' replies, and each trace keeps
    // only its own.
    void twoUdpTracesSideBySide()
    {
        NetnsNetwork net(2);
        QVERIFY2(net.isUp(), qPrintable(net.error()));
        TraceRun first, second;
        for (TraceRun *t : {&first, &second}) {
            QVERIFY(VeltSetupUDPMode(t->s));
            t->s->min_probes = t->s->max_probes = 4;
            t->s->verbosity = 1;
        }
        QVERIFY(TraceRun::runSideBySide(first, second, net, net.targetAddress()));
        QCOMPARE(first.s->sport, second.s->sport);
        for (TraceRun *t : {&first, &second}) {
            QVERIFY(t->recorder.has(EVT_DONE));
            QCOMPARE(t->s->num_hops, 2);
            QVERIFY(!t->recorder.has(EVT_DUPLICATE));
            for (int hop = 0; hop <= 2; ++hop)
                QCOMPARE(t->s->hops[hop].replies, t->s->hops[hop].sent);
        }
    }

    // A filtered port: the routers answer, the target never does.
    void filteredPort()
    {
        NetnsNetwork net(2);
        QVERIFY2(net.isUp(), qPrintable(net.error()));
        QVERIFY(net.iptables(net.targetNode(), {"-A", "INPUT", "-p", "tcp", "--dport",
                                                QString::number(tracePort), "-j", "DROP"}));
        TraceRun trace;
        trace.s->dport = tracePort;
        trace.s->max_ttl = 6;
        QVERIFY(trace.run(net, net.targetAddress()));

        QVERIFY(trace.recorder.has(EVT_DONE));
        QCOMPARE(trace.s->path_end_known, 0);
        QCOMPARE(trace.replier(0), net.routerAddress(1));
        QCOMPARE(trace.replier(1), net.routerAddress(2));
        QCOMPARE(trace.replier(2), QString());
        QCOMPARE(trace.reportedHops(), (QList<int>{0, 1}));
        QVERIFY(trace.recorder.has(EVT_NO_TARGET_REPLY));
        QCOMPARE(trace.recorder.first(EVT_NO_TARGET_REPLY)->a, trace.s->hilength - 1);
        QCOMPARE(trace.s->target_state, 0);
    }

    // With break_on_icmp off the port unreachable is recorded but the path
    // end stays unknown; the trace goes on to max_ttl.
    void udpWithoutBreakOnIcmp()
    {
        NetnsNetwork net(2);
        QVERIFY2(net.isUp(), qPrintable(net.error()));
        TraceRun trace;
        QVERIFY(VeltSetupUDPMode(trace.s));
        trace.s->break_on_icmp = 0;
        trace.s->max_ttl = 5;
        QVERIFY(trace.run(net, net.targetAddress()));

        QVERIFY(trace.recorder.has(EVT_DONE));
        QCOMPARE(trace.s->path_end_known, 0);
        QCOMPARE(trace.s->hilength, 5);
        for (int hop = 2; hop < 5; ++hop) {
            QCOMPARE(trace.replier(hop), net.targetAddress());
            QCOMPARE(trace.s->hops[hop].probes->code, 3);
        }
        QVERIFY(trace.recorder.has(EVT_NO_TARGET_REPLY));
        QCOMPARE(trace.reportedHops(), (QList<int>{0, 1, 2, 3, 4}));
    }

    // A UDP base written straight into the session so high that the probes'
    // ports would pass 65535 is lowered as the port setter lowers it, so no
    // probe goes to a wrapped port whose answer could not be matched.
    void udpBasePortNearTheTop()
    {
        NetnsNetwork net(1);
        QVERIFY2(net.isUp(), qPrintable(net.error()));
        TraceRun trace;
        QVERIFY(VeltSetupUDPMode(trace.s));
        trace.s->dport = 65534;
        QVERIFY(trace.run(net, net.targetAddress()));

        QVERIFY(trace.recorder.errors.size() >= 1);
        QCOMPARE(trace.recorder.errors.front(), int(ERR_UDP_PORT_TOO_HIGH));
        QVERIFY(trace.recorder.has(EVT_DONE));
        QCOMPARE(trace.s->path_end_known, 1);
        QCOMPARE(trace.s->num_hops, 1);
        for (const trace_packet *p = trace.s->probes; p; p = p->next_probe)
            QVERIFY(p->key <= 65535);
    }

    // A probe's send time is taken when it leaves, after the host's
    // callbacks about it, so round trips hold network time only.
    void sendTimeAfterCallbacks_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::newRow("tcp") << int(VeltProtocolTCP);
        QTest::newRow("udp") << int(VeltProtocolUDP);
        QTest::newRow("icmp") << int(VeltProtocolICMP);
        QTest::newRow("multi-port") << int(VeltProtocolTCPMultiPort);
    }
    void sendTimeAfterCallbacks()
    {
        QFETCH(int, protocol);
        NetnsNetwork net(1);
        QVERIFY2(net.isUp(), qPrintable(net.error()));
        TraceRun trace;
        if (protocol == VeltProtocolUDP)
            QVERIFY(VeltSetupUDPMode(trace.s));
        else
            trace.s->protocol = protocol;
        trace.s->verbosity = 2;
        trace.s->resolve = 0;
        const std::string target = net.targetAddress().toStdString();
        trace.s->target_text = target.c_str();
        sentCallbackEnds.clear();
        VeltInitializeCallbacks(EventRecorder::onError, slowSentHandler);
        QVERIFY(net.runIn(net.clientNode(), [&trace]() { VeltExecute(trace.s); }));
        EventRecorder::install();

        QVERIFY(trace.recorder.has(EVT_DONE));
        std::vector<const trace_packet *> probes;
        for (const trace_packet *p = trace.s->probes; p; p = p->next_probe)
            probes.insert(probes.begin(), p);
        QCOMPARE(probes.size(), sentCallbackEnds.size());
        for (size_t i = 0; i < probes.size(); ++i)
            QVERIFY2(timercmp(&probes[i]->send_time, &sentCallbackEnds[i], >=),
                     qPrintable(QString::number(i)));
    }

    // A router that sends no time-exceeded: its TTL is reported as neglected
    // before the next answering hop.
    void silentRouter()
    {
        NetnsNetwork net(3);
        QVERIFY2(net.isUp(), qPrintable(net.error()));
        QVERIFY(
            net.iptables(2, {"-A", "OUTPUT", "-p", "icmp", "--icmp-type", "time-exceeded", "-j", "DROP"}));
        TraceRun trace;
        trace.s->dport = tracePort;
        trace.s->verbosity = 4;
        QVERIFY(trace.run(net, net.targetAddress()));

        QVERIFY(trace.recorder.has(EVT_DONE));
        QCOMPARE(trace.s->num_hops, 3);
        QCOMPARE(trace.replier(0), net.routerAddress(1));
        QCOMPARE(trace.replier(1), QString());
        QCOMPARE(trace.s->hops[1].sent, trace.s->max_probes);
        QCOMPARE(trace.replier(2), net.routerAddress(3));
        QCOMPARE(trace.replier(3), net.targetAddress());
        QCOMPARE(trace.reportedHops(), (QList<int>{0, 2, 3}));
        const RecordedEvent *neglected = trace.recorder.first(EVT_NEGLECTED);
        QVERIFY(neglected);
        QCOMPARE(neglected->a, 2);
        QCOMPARE(neglected->b, 1);
        QVERIFY(trace.recorder.has(EVT_GIVING_UP));
    }

    // Adaptive flags through a stateful filter that passes only new
    // connections opened by a SYN: the hops behind it answer only once the
    // probes turned to SYN, and the report names the filtering gateway.
    void adaptiveThroughStatefulFilter()
    {
        NetnsNetwork net(3);
        QVERIFY2(net.isUp(), qPrintable(net.error()));
        QVERIFY(net.iptables(2, {"-A", "FORWARD", "-p", "tcp", "!", "--syn", "-m", "conntrack", "--ctstate",
                                 "NEW,INVALID", "-j", "DROP"}));
        TraceRun trace;
        QVERIFY(VeltSetupAdaptiveMode(trace.s));
        trace.s->dport = tracePort;
        QVERIFY(trace.run(net, net.targetAddress()));

        QVERIFY(trace.recorder.has(EVT_DONE));
        QCOMPARE(trace.s->num_hops, 3);
        QCOMPARE(trace.repliers(4), net.pathAddresses());
        QCOMPARE(int(trace.s->hops[1].state), 0); // FIN passed up to the filter
        QCOMPARE(int(trace.s->hops[2].state), 1); // SYN behind it
        QCOMPARE(trace.recorder.count(EVT_STATEFUL_FIREWALL), 1);
        QCOMPARE(trace.s->target_state, -1);
    }

    // Latency on every hop: round trips are measured from send to capture,
    // and the report waits for the replies of the last probes, also when
    // the last TTL is open before any reply came (max_ttl at the target).
    void delayedPath_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<int>("maxTtl");
        for (const auto &[protocol, name] : TraceRun::methods()) {
            QTest::newRow(qPrintable(name + ", ttls to spare")) << protocol << 8;
            QTest::newRow(qPrintable(name + ", max ttl at the target")) << protocol << 3;
        }
    }
    void delayedPath()
    {
        QFETCH(int, protocol);
        QFETCH(int, maxTtl);
        NetnsNetwork net(2);
        QVERIFY2(net.isUp(), qPrintable(net.error()));
        const int delayMs = 30;
        for (int node = 1; node <= net.targetNode(); ++node)
            QVERIFY2(net.delayIncoming(node, delayMs), qPrintable(net.error()));
        TraceRun trace;
        trace.useProtocol(protocol, tracePort);
        trace.s->max_ttl = maxTtl;
        QVERIFY(trace.run(net, net.targetAddress()));

        QVERIFY(trace.recorder.has(EVT_DONE));
        QCOMPARE(trace.s->max_ttl, maxTtl);
        QCOMPARE(trace.s->num_hops, 2);
        QCOMPARE(trace.replier(2), net.targetAddress());
        for (int hop = 0; hop <= 2; ++hop) {
            // Every probe got its reply before the report: none was cut off.
            QVERIFY(trace.s->hops[hop].sent >= trace.s->min_probes);
            QCOMPARE(trace.s->hops[hop].replies, trace.s->hops[hop].sent);
            for (const trace_packet *p = trace.s->hops[hop].probes; p; p = p->next_in_hop) {
                const double rtt = timediff_ms(p->send_time.tv_sec, p->send_time.tv_usec,
                                               p->reply_time.tv_sec, p->reply_time.tv_usec);
                // A lower bound only: the packets were held that long.
                QVERIFY2(rtt >= delayMs * (hop + 1) - 1, qPrintable(QString::number(rtt)));
            }
        }
    }

    // Nothing beyond the client answers: the trace gives up once five TTLs
    // were given up, instead of probing on to max_ttl.
    void silentFromTheFirstHop()
    {
        NetnsNetwork net(1);
        QVERIFY2(net.isUp(), qPrintable(net.error()));
        QVERIFY(net.iptables(1, {"-A", "INPUT", "-j", "DROP"}));
        QVERIFY(net.iptables(1, {"-A", "FORWARD", "-j", "DROP"}));
        QVERIFY(net.iptables(1, {"-A", "OUTPUT", "-j", "DROP"}));
        TraceRun trace;
        trace.s->dport = tracePort;
        trace.s->max_ttl = 30;
        trace.s->verbosity = 4;
        QVERIFY(trace.run(net, net.targetAddress()));

        QVERIFY(trace.recorder.has(EVT_DONE));
        QVERIFY(trace.recorder.count(EVT_GIVING_UP) >= 5);
        QVERIFY(trace.recorder.has(EVT_NO_TARGET_REPLY));
        QCOMPARE(trace.s->replies, 0);
        QVERIFY(trace.s->hilength > 6);
        QVERIFY(trace.s->hilength < trace.s->max_ttl);
        QVERIFY(trace.reportedHops().isEmpty());
    }

    // Loss on one link: lost probes are resent, the counts stay consistent
    // and the path is still found.
    void lossyLink()
    {
        NetnsNetwork net(2);
        QVERIFY2(net.isUp(), qPrintable(net.error()));
        QVERIFY(net.iptables(1, {"-A", "FORWARD", "-m", "statistic", "--mode", "random", "--probability",
                                 "0.15", "-j", "DROP"}));
        TraceRun trace;
        trace.s->dport = tracePort;
        trace.s->min_probes = trace.s->max_probes = 5;
        QVERIFY(trace.run(net, net.targetAddress()));

        QVERIFY(trace.recorder.has(EVT_DONE));
        QCOMPARE(trace.s->num_hops, 2);
        QCOMPARE(trace.repliers(3), net.pathAddresses());
        int answered = 0, sent = 0;
        for (int hop = 0; hop < trace.s->hilength; ++hop) {
            const hop_info &h = trace.s->hops[hop];
            int inList = 0, answeredInList = 0;
            for (const trace_packet *p = h.probes; p; p = p->next_in_hop) {
                ++inList;
                answeredInList += p->reply_time.tv_sec != 0;
            }
            QCOMPARE(h.sent, inList);
            QCOMPARE(h.replies, answeredInList);
            answered += answeredInList;
            sent += inList;
        }
        QCOMPARE(trace.s->replies, answered);
        QCOMPARE(trace.s->probes_sent, sent);
        // Router 1 answers itself, before the lossy forwarding.
        QCOMPARE(trace.s->hops[0].replies, trace.s->hops[0].sent);
    }

    // A target on the client's own link answers at hop index 0, which ends
    // the path there instead of probing on to max_ttl.
    void directlyConnectedTarget()
    {
        NetnsNetwork net(0);
        QVERIFY2(net.isUp(), qPrintable(net.error()));
        TraceRun trace;
        trace.s->dport = tracePort;
        trace.s->max_ttl = 30;
        QVERIFY(trace.run(net, net.targetAddress()));

        VERIFY_WHOLE_PATH(trace, net);
        QCOMPARE(trace.s->target_state, -1);
        QVERIFY(trace.s->hilength < trace.s->max_ttl);
    }

    // A negative status from a callback ends the run at once, without report.
    void stopFromCallback()
    {
        NetnsNetwork net(1);
        QVERIFY2(net.isUp(), qPrintable(net.error()));
        QVERIFY(net.iptables(net.targetNode(), {"-A", "INPUT", "-j", "DROP"}));
        TraceRun trace;
        trace.s->verbosity = 2;
        trace.s->max_ttl = 30;
        trace.s->timeout_ms = 5000;
        trace.recorder.stopAfterSent = 3;
        QVERIFY(trace.run(net, net.targetAddress()));
        QCOMPARE(trace.s->status.load(), -1);
        QCOMPARE(trace.recorder.count(EVT_SENT), 3);
        QCOMPARE(trace.s->probes_sent, 2); // the third was stopped before it left
        QVERIFY(!trace.recorder.has(EVT_REPORT_BEGIN));
        QVERIFY(!trace.recorder.has(EVT_DONE));
    }

    // Set-up failures end the run with their error.
    void setupErrors()
    {
        NetnsNetwork net(0);
        QVERIFY2(net.isUp(), qPrintable(net.error()));
        TraceRun unknown;
        QVERIFY(unknown.run(net, QStringLiteral("no.such.host")));
        QCOMPARE(unknown.recorder.errors, std::vector<int>{ERR_UNKNOWN_HOST});
        QVERIFY(!unknown.recorder.has(EVT_TRACE_START));

        TraceRun tooLong;
        tooLong.s->dport = tracePort;
        VeltSetupLengthOfPacket(tooLong.s, 9000); // the veth MTU is 1500
        QVERIFY(tooLong.run(net, net.targetAddress()));
        QCOMPARE(tooLong.recorder.errors, std::vector<int>{ERR_PACKET_EXCEEDS_MTU});
        QVERIFY(!tooLong.recorder.has(EVT_DONE));

        // A device without an IPv4 address never sends from 255.255.255.255.
        QVERIFY(net.exec(net.clientNode(),
                         {"ip", "link", "add", "spare", "type", "veth", "peer", "name", "spare2"}));
        QVERIFY(net.exec(net.clientNode(), {"ip", "link", "set", "spare", "up"}));
        TraceRun noAddress;
        QVERIFY(VeltSetupDevice(noAddress.s, "spare"));
        QVERIFY(noAddress.run(net, net.targetAddress()));
        QCOMPARE(noAddress.recorder.errors, std::vector<int>{ERR_NO_INTERFACE});
        QCOMPARE(noAddress.s->probes_sent, 0);

        TraceRun noDevice;
        QVERIFY(VeltSetupDevice(noDevice.s, "192.0.2.1"));
        QVERIFY(noDevice.run(net, net.targetAddress()));
        QCOMPARE(noDevice.recorder.errors, std::vector<int>{ERR_NO_LOCAL_ADDRESS});
    }
};

QTEST_GUILESS_MAIN(TestClassicTrace)
#include "tst_classictrace.moc"
