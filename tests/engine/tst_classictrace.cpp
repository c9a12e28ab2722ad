// Real TCP and UDP traces through a network of namespaces: client, routers
// and target joined by veth pairs. Each case builds its own network, traces
// across it and checks the hop table, the path end and the report events.
#include "netnsnetwork.h"
#include "tcplistener.h"
#include "tracerun.h"
#include "velt.h"

#include <QtTest>

#include <optional>
#include <vector>

namespace
{

constexpr int tracePort = TraceRun::defaultPort;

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
        NetworkTrace t(2, udp ? VeltProtocolUDP : VeltProtocolTCP);
        VERIFY_NETWORK_UP(t.net);
        std::optional<TcpListener> listener;
        if (listening) {
            listener.emplace(t.net, tracePort);
            QVERIFY(listener->fd >= 0);
        }

        QVERIFY(t.run());

        VERIFY_WHOLE_PATH(t, t.net);
        QVERIFY(!t.recorder.has(EVT_NEGLECTED));
        QCOMPARE(t.recorder.first(EVT_REPORT_HEADER)->a, 2);
        if (targetState > 0)
            QVERIFY(t.s->target_state > 0);
        else
            QCOMPARE(t.s->target_state, targetState);
        // The probe that found the target carries the target's code.
        const trace_packet *end = t.s->hops[2].probes;
        while (end && end->reply_time.tv_sec == 0)
            end = end->next_in_hop;
        QVERIFY(end);
        QCOMPARE(end->code, udp ? 3 : -1);
        QVERIFY(t.s->hops[2].flags & 1 || udp);
        // Each hop got the least number of probes and nothing more.
        for (int hop = 0; hop <= 2; ++hop) {
            QCOMPARE(t.s->hops[hop].sent, t.s->min_probes);
            QCOMPARE(t.s->hops[hop].replies, t.s->min_probes);
        }
        if (udp)
            QCOMPARE(t.s->dport, 33434); // the report names the first port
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
        NetworkTrace t(2, VeltProtocolTCP);
        VERIFY_NETWORK_UP(t.net);
        QVERIFY(t.net.iptables(t.net.targetNode(), {"-A", "INPUT", "-p", "tcp", "--dport",
                                                    QString::number(tracePort), "-j", "DROP"}));
        t.s->max_ttl = 6;
        QVERIFY(t.run());

        QVERIFY(t.recorder.has(EVT_DONE));
        QCOMPARE(t.s->path_end_known, 0);
        QCOMPARE(t.replier(0), t.net.routerAddress(1));
        QCOMPARE(t.replier(1), t.net.routerAddress(2));
        QCOMPARE(t.replier(2), QString());
        QCOMPARE(t.reportedHops(), (QList<int>{0, 1}));
        QVERIFY(t.recorder.has(EVT_NO_TARGET_REPLY));
        QCOMPARE(t.recorder.first(EVT_NO_TARGET_REPLY)->a, t.s->hilength - 1);
        QCOMPARE(t.s->target_state, 0);
    }

    // With break_on_icmp off the port unreachable is recorded but the path
    // end stays unknown; the trace goes on to max_ttl.
    void udpWithoutBreakOnIcmp()
    {
        NetworkTrace t(2, VeltProtocolUDP);
        VERIFY_NETWORK_UP(t.net);
        t.s->break_on_icmp = 0;
        t.s->max_ttl = 5;
        QVERIFY(t.run());

        QVERIFY(t.recorder.has(EVT_DONE));
        QCOMPARE(t.s->path_end_known, 0);
        QCOMPARE(t.s->hilength, 5);
        for (int hop = 2; hop < 5; ++hop) {
            QCOMPARE(t.replier(hop), t.net.targetAddress());
            QCOMPARE(t.s->hops[hop].probes->code, 3);
        }
        QVERIFY(t.recorder.has(EVT_NO_TARGET_REPLY));
        QCOMPARE(t.reportedHops(), (QList<int>{0, 1, 2, 3, 4}));
    }

    // A UDP base written straight into the session so high that the probes'
    // ports would pass 65535 is lowered as the port setter lowers it, so no
    // probe goes to a wrapped port whose answer could not be matched.
    void udpBasePortNearTheTop()
    {
        NetworkTrace t(1, VeltProtocolUDP);
        VERIFY_NETWORK_UP(t.net);
        t.s->dport = 65534;
        QVERIFY(t.run());

        QVERIFY(t.recorder.errors.size() >= 1);
        QCOMPARE(t.recorder.errors.front(), int(ERR_UDP_PORT_TOO_HIGH));
        QVERIFY(t.recorder.has(EVT_DONE));
        QCOMPARE(t.s->path_end_known, 1);
        QCOMPARE(t.s->num_hops, 1);
        for (const trace_packet *p = t.s->probes; p; p = p->next_probe)
            QVERIFY(p->key <= 65535);
    }

    // A router that sends no time-exceeded: its TTL is reported as neglected
    // before the next answering hop.
    void silentRouter()
    {
        NetworkTrace t(3, VeltProtocolTCP);
        VERIFY_NETWORK_UP(t.net);
        QVERIFY(
            t.net.iptables(2, {"-A", "OUTPUT", "-p", "icmp", "--icmp-type", "time-exceeded", "-j", "DROP"}));
        t.s->verbosity = 4;
        QVERIFY(t.run());

        QVERIFY(t.recorder.has(EVT_DONE));
        QCOMPARE(t.s->num_hops, 3);
        QCOMPARE(t.replier(0), t.net.routerAddress(1));
        QCOMPARE(t.replier(1), QString());
        QCOMPARE(t.s->hops[1].sent, t.s->max_probes);
        QCOMPARE(t.replier(2), t.net.routerAddress(3));
        QCOMPARE(t.replier(3), t.net.targetAddress());
        QCOMPARE(t.reportedHops(), (QList<int>{0, 2, 3}));
        const RecordedEvent *neglected = t.recorder.first(EVT_NEGLECTED);
        QVERIFY(neglected);
        QCOMPARE(neglected->a, 2);
        QCOMPARE(neglected->b, 1);
        QVERIFY(t.recorder.has(EVT_GIVING_UP));
    }

    // Adaptive flags through a stateful filter that passes only new
    // connections opened by a SYN: the hops behind it answer only once the
    // probes turned to SYN, and the report names the filtering gateway.
    void adaptiveThroughStatefulFilter()
    {
        NetworkTrace t(3, VeltProtocolTCP);
        VERIFY_NETWORK_UP(t.net);
        QVERIFY(t.net.iptables(2, {"-A", "FORWARD", "-p", "tcp", "!", "--syn", "-m", "conntrack", "--ctstate",
                                   "NEW,INVALID", "-j", "DROP"}));
        QVERIFY(VeltSetupAdaptiveMode(t.s));
        t.s->dport = tracePort;
        QVERIFY(t.run());

        QVERIFY(t.recorder.has(EVT_DONE));
        QCOMPARE(t.s->num_hops, 3);
        QCOMPARE(t.repliers(4), t.net.pathAddresses());
        QCOMPARE(int(t.s->hops[1].state), 0); // FIN passed up to the filter
        QCOMPARE(int(t.s->hops[2].state), 1); // SYN behind it
        QCOMPARE(t.recorder.count(EVT_STATEFUL_FIREWALL), 1);
        QCOMPARE(t.s->target_state, -1);
    }

    // Nothing beyond the client answers: the trace gives up once five TTLs
    // were given up, instead of probing on to max_ttl.
    void silentFromTheFirstHop()
    {
        NetworkTrace t(1, VeltProtocolTCP);
        VERIFY_NETWORK_UP(t.net);
        QVERIFY(t.net.iptables(1, {"-A", "INPUT", "-j", "DROP"}));
        QVERIFY(t.net.iptables(1, {"-A", "FORWARD", "-j", "DROP"}));
        QVERIFY(t.net.iptables(1, {"-A", "OUTPUT", "-j", "DROP"}));
        t.s->max_ttl = 30;
        t.s->verbosity = 4;
        QVERIFY(t.run());

        QVERIFY(t.recorder.has(EVT_DONE));
        QVERIFY(t.recorder.count(EVT_GIVING_UP) >= 5);
        QVERIFY(t.recorder.has(EVT_NO_TARGET_REPLY));
        QCOMPARE(t.s->replies, 0);
        QVERIFY(t.s->hilength > 6);
        QVERIFY(t.s->hilength < t.s->max_ttl);
        QVERIFY(t.reportedHops().isEmpty());
    }

    // Loss on one link: lost probes are resent, the counts stay consistent
    // and the path is still found.
    void lossyLink()
    {
        NetworkTrace t(2, VeltProtocolTCP);
        VERIFY_NETWORK_UP(t.net);
        // Router 1 loses every seventh packet it forwards (about 15 %), probes
        // and replies alike. A fixed pattern rather than a random one: by
        // chance, a random loss takes every probe of a hop now and then.
        QVERIFY(t.net.iptables(1, {"-A", "FORWARD", "-m", "statistic", "--mode", "nth", "--every", "7",
                                   "--packet", "0", "-j", "DROP"}));
        t.s->min_probes = t.s->max_probes = 5;
        QVERIFY(t.run());

        QVERIFY(t.recorder.has(EVT_DONE));
        QCOMPARE(t.s->num_hops, 2);
        QCOMPARE(t.repliers(3), t.net.pathAddresses());
        int answered = 0, sent = 0;
        for (int hop = 0; hop < t.s->hilength; ++hop) {
            const hop_info &h = t.s->hops[hop];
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
        QCOMPARE(t.s->replies, answered);
        QCOMPARE(t.s->probes_sent, sent);
        QVERIFY2(answered < sent, "the first packet forwarded is lost");
        // Router 1 answers itself, before the lossy forwarding.
        QCOMPARE(t.s->hops[0].replies, t.s->hops[0].sent);
    }

    // A target on the client's own link answers at hop index 0, which ends
    // the path there instead of probing on to max_ttl.
    void directlyConnectedTarget()
    {
        NetworkTrace t(0, VeltProtocolTCP);
        VERIFY_NETWORK_UP(t.net);
        t.s->max_ttl = 30;
        QVERIFY(t.run());

        VERIFY_WHOLE_PATH(t, t.net);
        QCOMPARE(t.s->target_state, -1);
        QVERIFY(t.s->hilength < t.s->max_ttl);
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
