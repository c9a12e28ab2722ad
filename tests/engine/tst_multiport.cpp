// TCP multi-port traces: the port-slot table offline, then real traces
// through a namespace network, with the destination ports read off the
// wire at the first router: a port per probe, the confirming probes to the
// base port, a SYN|ACK from another port and a silent router's last retry.
#include "multiportengine.h"
#include "netnsnetwork.h"
#include "routercapture.h"
#include "tcplistener.h"
#include "tracerun.h"
#include "wirebytes.h"

#include <QtTest>

#include <map>

namespace
{

constexpr int basePort = 8080;

// A probe as router 1 saw it.
struct SeenProbe {
    int ttl;
    int port;
};

std::vector<SeenProbe> synProbes(RouterCapture &capture)
{
    std::vector<SeenProbe> out;
    for (const Bytes &d : capture.datagrams()) {
        const size_t header = (d[0] & 0x0f) * 4u;
        if (d[9] == IPPROTO_TCP && d.size() >= header + 20 && d[header + 13] == 0x02 && be16(d, header) == 53)
            out.push_back({d[8], int(be16(d, header + 2))});
    }
    return out;
}

int probePort(const trace_packet *p)
{
    return int(p->packet[template_tcp_offset + 2]) << 8 | p->packet[template_tcp_offset + 3];
}

// The newest answered probe of a hop, or null.
const trace_packet *answered(const hop_info &h)
{
    for (const trace_packet *p = h.probes; p; p = p->next_in_hop)
        if (p->reply_time.tv_sec)
            return p;
    return nullptr;
}

} // namespace

class TestMultiPort : public QObject
{
    Q_OBJECT

private slots:
    // The table has a slot per probe a trace may send, plus the base port,
    // and never a port past 65535.
    void slotTable_data()
    {
        QTest::addColumn<int>("dport");
        QTest::addColumn<int>("maxTtl");
        QTest::addColumn<int>("maxProbes");
        QTest::addColumn<int>("count");
        QTest::newRow("defaults") << 80 << 30 << 2 << 61;
        QTest::newRow("five probes") << 443 << 20 << 5 << 101;
        QTest::newRow("just fits") << 65535 - 60 << 30 << 2 << 61;
        QTest::newRow("capped near the top") << 65530 << 30 << 2 << 6;
        QTest::newRow("base is the last port") << 65535 << 30 << 2 << 1;
    }
    void slotTable()
    {
        QFETCH(int, dport);
        QFETCH(int, maxTtl);
        QFETCH(int, maxProbes);
        QFETCH(int, count);
        _velt_session_params *s = VeltSessionOpen();
        s->dport = dport;
        s->max_ttl = maxTtl;
        s->max_probes = maxProbes;
        QVERIFY(velt_multiport_slots(s));
        QCOMPARE(s->slot_count, count);
        for (int i = 0; i < s->slot_count; ++i) {
            QCOMPARE(s->port_slots[i].port, dport + i);
            QCOMPARE(s->port_slots[i].hop, -1);
        }
        QVERIFY(s->port_slots[s->slot_count - 1].port <= 65535);
        // Hinted probes walk the table forward and then fall back to the base.
        for (int i = 1; i < count + 2; ++i) {
            const int port = velt_multiport_choose_port(s, true);
            QCOMPARE(port, i < count ? dport + i : dport);
            QVERIFY(port <= 65535);
        }
        VeltSessionClose(s);
    }

    // Free slots behind the hint serve only probes without it; a full
    // table sends everything to the base port.
    void choosingPorts()
    {
        _velt_session_params *s = VeltSessionOpen();
        QVERIFY(velt_multiport_slots(s));
        QCOMPARE(velt_multiport_choose_port(s, true), 81);
        QCOMPARE(velt_multiport_choose_port(s, true), 82);
        QCOMPARE(velt_multiport_choose_port(s, true), 83);
        QCOMPARE(s->slot_hint, 3);
        QCOMPARE(velt_multiport_choose_port(s, false), 80);
        s->port_slots[0].hop = 4;
        s->port_slots[1].hop = 4;
        QCOMPARE(velt_multiport_choose_port(s, false), 82);
        for (int i = 0; i < s->slot_count; ++i)
            s->port_slots[i].hop = 0;
        QCOMPARE(velt_multiport_choose_port(s, false), 80);
        QCOMPARE(velt_multiport_choose_port(s, true), 80);
        QCOMPARE(s->slot_hint, 3);
        VeltSessionClose(s);
    }

    // Each TTL's first probe takes the next slot's port; once the closed
    // port that answered at the target has ended the path, probes to the
    // open base port confirm it.
    void portsOnTheWire()
    {
        NETNS_REQUIRED();
        NetworkTrace t(2, VeltProtocolTCPMultiPort, basePort);
        VERIFY_NETWORK_UP(t.net);
        TcpListener listener(t.net, basePort);
        QVERIFY(listener.fd >= 0);
        RouterCapture capture(t.net);
        QVERIFY2(capture.capture, capture.errbuf);

        QVERIFY(t.run());

        VERIFY_WHOLE_PATH(t, t.net);
        QCOMPARE(t.s->slot_count, t.s->max_ttl * t.s->max_probes + 1);
        QVERIFY(t.s->target_state > 0); // the base port answered the handshake
        QCOMPARE(t.s->port_passes, t.s->max_probes);

        const std::vector<SeenProbe> seen = synProbes(capture);
        QCOMPARE(int(seen.size()), t.s->probes_sent);
        std::map<int, int> firstPort;
        int confirming = 0;
        for (const SeenProbe &p : seen) {
            QVERIFY(p.port >= basePort && p.port < basePort + t.s->slot_count);
            firstPort.emplace(p.ttl, p.port);
            confirming += p.ttl == 3 && p.port == basePort;
        }
        QCOMPARE(firstPort[1], basePort + 1);
        QCOMPARE(firstPort[2], basePort + 2);
        QCOMPARE(firstPort[3], basePort + 3);
        QCOMPARE(confirming, t.s->port_passes);
        // The path ended on the closed slot port, with a reset.
        const trace_packet *end = t.s->hops[2].target_probe;
        QVERIFY(end);
        QCOMPARE(probePort(end), basePort + 3);
        QCOMPARE(end->code, -1);
    }

    // A SYN|ACK from a slot port ends the path but says nothing about the
    // base port, whose own answer (a reset) decides the target state.
    void synAckFromAnotherPort()
    {
        NETNS_REQUIRED();
        NetworkTrace t(2, VeltProtocolTCPMultiPort, basePort);
        VERIFY_NETWORK_UP(t.net);
        TcpListener listener(t.net, basePort + 3);
        QVERIFY(listener.fd >= 0);

        QVERIFY(t.run());

        QVERIFY(t.recorder.has(EVT_DONE));
        QCOMPARE(t.s->num_hops, 2);
        const trace_packet *end = t.s->hops[2].target_probe;
        QVERIFY(end);
        QCOMPARE(probePort(end), basePort + 3);
        QCOMPARE(t.s->target_state, -1);
        QCOMPARE(probePort(answered(t.s->hops[2])), basePort);
        // Every answered probe gave its slot back.
        for (int i = 0; i < t.s->slot_count; ++i) {
            const port_slot &slot = t.s->port_slots[i];
            QVERIFY(slot.uses >= 0);
            QCOMPARE(slot.hop == -1, slot.uses == 0);
        }
    }

    // A router that never answers: its last retry goes to the base port.
    void silentRouter()
    {
        NETNS_REQUIRED();
        NetworkTrace t(3, VeltProtocolTCPMultiPort, basePort);
        VERIFY_NETWORK_UP(t.net);
        QVERIFY(
            t.net.iptables(2, {"-A", "OUTPUT", "-p", "icmp", "--icmp-type", "time-exceeded", "-j", "DROP"}));
        QVERIFY(t.run());

        QVERIFY(t.recorder.has(EVT_DONE));
        QCOMPARE(t.s->num_hops, 3);
        QCOMPARE(t.replier(1), QString());
        QCOMPARE(t.s->hops[1].sent, t.s->max_probes);
        const trace_packet *last = t.s->hops[1].probes;
        QCOMPARE(probePort(last), basePort);
        QCOMPARE(probePort(last->next_in_hop), basePort + 2);
        QCOMPARE(t.reportedHops(), (QList<int>{0, 2, 3}));
    }
};

QTEST_GUILESS_MAIN(TestMultiPort)
#include "tst_multiport.moc"
