// Real ICMP echo and RFC 1393 traces through a network of namespaces:
// the hops and the path end, a router that rejects with host unreachable,
// the probes as they reach the first router, and two traces that run side
// by side in one process without taking each other's replies.
#include "icmpprobe.h"
#include "netnsnetwork.h"
#include "routercapture.h"
#include "tracerun.h"
#include "wirebytes.h"

#include <QtTest>

#include <set>
#include <vector>

class TestIcmpTrace : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { NETNS_REQUIRED(); }

    // Time exceeded from each router, the target's echo reply ends the path.
    void pathToTarget()
    {
        NetworkTrace t(2, VeltProtocolICMP);
        VERIFY_NETWORK_UP(t.net);
        QVERIFY(t.run());

        VERIFY_WHOLE_PATH(t, t.net);
        QCOMPARE(t.s->hops[0].probes->code, -2);
        const trace_packet *end = t.s->hops[2].probes;
        while (end && !end->path_end)
            end = end->next_in_hop;
        QVERIFY(end);
        QCOMPARE(end->code, -1);
        for (int hop = 0; hop <= 2; ++hop)
            QCOMPARE(t.s->hops[hop].sent, t.s->min_probes);
        // Every echo reply of the target counts as its answer: open.
        int answers = 0;
        for (const trace_packet *p = t.s->probes; p; p = p->next_probe)
            answers += p->code == -1 && TraceRun::text(p->replier) == t.net.targetAddress();
        QVERIFY(answers > 0);
        QCOMPARE(t.s->target_state, answers);
    }

    // A router that rejects echo requests with host unreachable: the
    // rejection is recorded with its code and the trace goes on.
    void hostUnreachableRouter()
    {
        NetworkTrace t(2, VeltProtocolICMP);
        VERIFY_NETWORK_UP(t.net);
        QVERIFY(t.net.iptables(2, {"-A", "FORWARD", "-p", "icmp", "--icmp-type", "echo-request", "-j",
                                   "REJECT", "--reject-with", "icmp-host-unreachable"}));
        t.s->max_ttl = 5;
        QVERIFY(t.run());

        QVERIFY(t.recorder.has(EVT_DONE));
        QCOMPARE(t.s->path_end_known, 0);
        QCOMPARE(t.s->hilength, 5);
        QCOMPARE(t.replier(1), t.net.routerAddress(2));
        QCOMPARE(t.s->hops[1].probes->code, -2); // its own TTL expires first
        for (int hop = 2; hop < 5; ++hop) {
            QCOMPARE(t.replier(hop), t.net.routerAddress(2));
            QCOMPARE(t.s->hops[hop].probes->code, 1);
        }
        QVERIFY(t.recorder.has(EVT_NO_TARGET_REPLY));
        QCOMPARE(t.reportedHops(), (QList<int>{0, 1, 2, 3, 4}));
    }

    // Echo requests as router 1 receives them: length, "QUINTAR" payload,
    // identifier, DF, TOS and checksums; and an RFC 1393 request with its
    // option (Linux forwards it without traceroute messages, so only the
    // target's echo reply answers, at the first hop).
    void probesOnTheWire_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<int>("requested");
        QTest::addColumn<int>("total");
        QTest::newRow("echo, no length") << 2 << 0 << 28;
        QTest::newRow("echo, length 61") << 2 << 61 << 64;
        QTest::newRow("echo, length 1500") << 2 << 1500 << 1500;
        QTest::newRow("rfc1393, length 100") << 3 << 100 << 100;
    }
    void probesOnTheWire()
    {
        QFETCH(int, protocol);
        QFETCH(int, requested);
        QFETCH(int, total);
        NetworkTrace t(1, protocol);
        VERIFY_NETWORK_UP(t.net);
        RouterCapture capture(t.net);
        QVERIFY2(capture.capture, capture.errbuf);

        t.s->tos_min_delay = 1;
        if (requested)
            VeltSetupLengthOfPacket(t.s, requested);
        QVERIFY(t.run());
        QVERIFY2(t.recorder.errors.empty(), "no errors or warnings");
        QCOMPARE(t.s->path_end_known, 1);

        std::vector<Bytes> requests;
        for (Bytes &d : capture.datagrams())
            if (d[9] == IPPROTO_ICMP && d[(d[0] & 0x0f) * 4u] == 8)
                requests.push_back(std::move(d));
        QCOMPARE(int(requests.size()), t.s->probes_sent);
        const unsigned identifier = velt_icmp_identifier(t.s);
        // Identifier and sequence in network order like every other field:
        // the sequences on the wire are the probes' match keys.
        std::multiset<unsigned> keys, sequences;
        for (const trace_packet *p = t.s->probes; p; p = p->next_probe)
            if (p->icmp.buffer)
                keys.insert(p->key);
        for (const Bytes &d : requests) {
            const size_t header = (d[0] & 0x0f) * 4u;
            QCOMPARE(int(be16(d, 2)), total);
            QCOMPARE(int(d.size()), total);
            QCOMPARE(d[1], 0x10);
            QCOMPARE(be16(d, 4), identifier);
            QCOMPARE(be16(d, 6), 0x4000u);
            QCOMPARE(onesSum(d.data(), header), 0xffffu);
            const unsigned char *icmp = d.data() + header;
            QCOMPARE(be16(icmp + 4), identifier);
            sequences.insert(be16(icmp + 6));
            QCOMPARE(onesSum(icmp, d.size() - header), 0xffffu);
            for (size_t i = header + 8; i < d.size(); ++i)
                QCOMPARE(char(d[i]), "QUINTAR"[(i - header - 8) % 7]);
            if (protocol == VeltProtocolRFC1393) {
                QCOMPARE(header, size_t(32));
                QCOMPARE(d[8], 64);
                QCOMPARE(d[20], 82);
                QCOMPARE(d[21], 12);
                QCOMPARE(be16(d, 22), be16(icmp + 6));
                QCOMPARE(be16(d, 26), 0xffffu);
                QVERIFY(memcmp(&d[28], &d[12], 4) == 0);
            } else {
                QCOMPARE(header, size_t(20));
            }
        }
        QCOMPARE(sequences, keys);
        QVERIFY(t.s->target_state > 0); // the target answered, in both methods
        if (protocol == VeltProtocolRFC1393) {
            QCOMPARE(t.s->num_hops, 0);
            QVERIFY(t.s->hilength >= 1);
            QCOMPARE(t.replier(0), t.net.targetAddress());
            QCOMPARE(t.reportedHops(), QList<int>{0});
        } else {
            QCOMPARE(t.s->num_hops, 1);
        }
    }

    // RFC 1393 requests to a target that never answers (and routers that
    // send no traceroute messages): one request per scheduler step up to
    // max_ttl, then the report without a path end.
    void rfc1393SilentTarget()
    {
        NetworkTrace t(1, VeltProtocolRFC1393);
        VERIFY_NETWORK_UP(t.net);
        QVERIFY(t.net.iptables(t.net.targetNode(), {"-A", "INPUT", "-p", "icmp", "-j", "DROP"}));
        QVERIFY(t.run());

        QVERIFY(t.recorder.errors.empty());
        QVERIFY(t.recorder.has(EVT_DONE));
        QCOMPARE(t.s->path_end_known, 0);
        QCOMPARE(t.s->hilength, t.s->max_ttl);
        QCOMPARE(t.s->hops[255].sent, t.s->probes_sent);
        // Each request is listed in the entry that stands for the requests,
        // with hop index 0 (no reply has named its hop).
        int listed = 0;
        for (const trace_packet *p = t.s->hops[255].probes; p; p = p->next_in_hop, ++listed)
            QCOMPARE(p->hop, short(0));
        QCOMPARE(listed, t.s->probes_sent);
        QVERIFY(t.s->probes_sent <= t.s->max_ttl + t.s->max_probes + 1);
        QVERIFY(t.recorder.has(EVT_NO_TARGET_REPLY));
        QVERIFY(t.reportedHops().isEmpty());
        QCOMPARE(t.s->target_state, 0);
    }

    // Two traces of one process started in the same second over the same
    // path: each capture sees both traces' replies, and each trace keeps
    // only its own.
    void twoTracesSideBySide()
    {
        NetnsNetwork net(2);
        QVERIFY2(net.isUp(), qPrintable(net.error()));
        TraceRun first, second;
        for (TraceRun *t : {&first, &second}) {
            t->s->protocol = VeltProtocolICMP;
            t->s->min_probes = t->s->max_probes = 4;
            t->s->verbosity = 1; // replies matching no probe are reported
        }
        QVERIFY(TraceRun::runSideBySide(first, second, net, net.targetAddress()));
        QVERIFY(velt_icmp_identifier(first.s) != velt_icmp_identifier(second.s));
        for (TraceRun *t : {&first, &second}) {
            QVERIFY(t->recorder.has(EVT_DONE));
            QCOMPARE(t->s->num_hops, 2);
            QCOMPARE(t->replier(0), net.routerAddress(1));
            QCOMPARE(t->replier(1), net.routerAddress(2));
            QCOMPARE(t->replier(2), net.targetAddress());
            QVERIFY(!t->recorder.has(EVT_DUPLICATE));
            QVERIFY(!t->recorder.has(EVT_NOT_MEANT_FOR_US));
            for (int hop = 0; hop <= 2; ++hop)
                QCOMPARE(t->s->hops[hop].replies, t->s->hops[hop].sent);
        }
    }
};

QTEST_GUILESS_MAIN(TestIcmpTrace)
#include "tst_icmptrace.moc"
