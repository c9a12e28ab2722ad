// Bytes of TCP and UDP probes: built offline and checked field by field
// with a checksum routine of the test's own, then seen on a real wire.
#include "netnsnetwork.h"
#include "ownedsession.h"
#include "probes.h"
#include "routercapture.h"
#include "tracerun.h"
#include "wirebytes.h"

#include <QtTest>

#include <algorithm>
#include <arpa/inet.h>
#include <cstdlib>
#include <pcap/pcap.h>
#include <vector>

namespace
{

// The transport checksum of an IPv4 datagram holds when the pseudo-header,
// header and data sum to 0xffff.
bool transportChecksumHolds(const Bytes &d)
{
    const size_t header = (d[0] & 0x0f) * 4u;
    const size_t total = be16(d, 2);
    Bytes pseudo(d.begin() + 12, d.begin() + 20);
    pseudo.push_back(0);
    pseudo.push_back(d[9]);
    pseudo.push_back(uint8_t((total - header) >> 8));
    pseudo.push_back(uint8_t(total - header));
    pseudo.insert(pseudo.end(), d.begin() + long(header), d.begin() + long(total));
    return onesSum(pseudo) == 0xffff;
}

struct ProbeSession : OwnedSession {
    ProbeSession(bool udp, int length, bool tos)
    {
        if (udp)
            VeltSetupUDPMode(s);
        if (length)
            VeltSetupLengthOfPacket(s, length);
        s->tos_min_delay = tos;
        inet_pton(AF_INET, "10.1.2.3", &s->local_addr);
        inet_pton(AF_INET, "192.0.2.77", &s->target_addr);
        s->isn = 0x01020304;
        s->hops = static_cast<hop_info *>(calloc(hop_info_size, sizeof(hop_info)));
    }

    Bytes probe(int hop, uint32_t seq = 0x11223344, unsigned char flags = 2)
    {
        trace_packet p{};
        if (!velt_prepare_probe(s, &p, hop, 0, seq, flags))
            return {};
        Bytes out(maxpacklen + 64);
        const int n = velt_assemble_probe(s, &p, out.data(), int(out.size()));
        out.resize(n < 0 ? 0 : size_t(n));
        return out;
    }
};

} // namespace

class TestWireFormat : public QObject
{
    Q_OBJECT

private slots:
    void tcpProbe_data()
    {
        QTest::addColumn<int>("requested");
        QTest::addColumn<bool>("tos");
        QTest::addColumn<int>("total");
        QTest::newRow("default") << 0 << false << 40;
        QTest::newRow("length 100") << 100 << false << 100;
        QTest::newRow("min delay") << 0 << true << 40;
        QTest::newRow("length 60") << 60 << true << 60;
    }
    void tcpProbe()
    {
        QFETCH(int, requested);
        QFETCH(bool, tos);
        QFETCH(int, total);
        ProbeSession session(false, requested, tos);
        QVERIFY(velt_build_tcp_udp_template(session.s));
        QCOMPARE(session.s->payload_len, total - 40);
        const Bytes d = session.probe(6, 0xa1b2c3d4, 0x12);
        QCOMPARE(int(d.size()), total);
        QCOMPARE(d[0], 0x45);
        QCOMPARE(d[1], tos ? 0x10 : 0x00);
        QCOMPARE(int(be16(d, 2)), total); // network order on this platform
        QCOMPARE(be16(d, 6), 0x4000u);    // DF, no fragment offset
        QCOMPARE(d[8], 7);                // hop index 6 is TTL 7
        QCOMPARE(d[9], IPPROTO_TCP);
        QCOMPARE(be16(d, 4), 0u); // identification left to the kernel
        QCOMPARE(be32(d, 12), 0x0a010203u);
        QCOMPARE(be32(d, 16), 0xc000024du);
        QCOMPARE(be16(d, 20), 53u); // source port
        QCOMPARE(be16(d, 22), 80u); // destination port
        QCOMPARE(be32(d, 24), 0xa1b2c3d4u);
        // A SYN|ACK probe acknowledges a number of its own, which a reset
        // to it takes for its sequence; a SYN acknowledges nothing.
        QVERIFY(be32(d, 28) != 0u);
        QVERIFY(be32(session.probe(6, 0xa1b2c3d4, 0x12), 28) != be32(d, 28));
        QCOMPARE(be32(session.probe(6, 0xa1b2c3d4, 0x02), 28), 0u);
        QCOMPARE(d[32], 0x50);
        QCOMPARE(d[33], 0x12);
        QCOMPARE(be16(d, 34), 32768u);
        QCOMPARE(be16(d, 38), 0u); // urgent pointer
        for (int i = 40; i < total; ++i)
            QCOMPARE(d[size_t(i)], 0);
        QVERIFY(transportChecksumHolds(d));
    }

    void udpProbe_data()
    {
        QTest::addColumn<int>("requested");
        QTest::addColumn<int>("hop");
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("port");
        QTest::newRow("default ttl 1") << 0 << 0 << 38 << 33434;
        QTest::newRow("default ttl 5") << 0 << 4 << 38 << 33438;
        QTest::newRow("length 61, odd payload") << 61 << 0 << 61 << 33434;
        QTest::newRow("length 100 ttl 30") << 100 << 29 << 100 << 33463;
    }
    void udpProbe()
    {
        QFETCH(int, requested);
        QFETCH(int, hop);
        QFETCH(int, total);
        QFETCH(int, port);
        ProbeSession session(true, requested, true);
        QVERIFY(velt_build_tcp_udp_template(session.s));
        const Bytes d = session.probe(hop);
        QCOMPARE(int(d.size()), total);
        QCOMPARE(d[1], 0x00); // UDP probes never carry the TOS
        QCOMPARE(int(be16(d, 2)), total);
        QCOMPARE(be16(d, 6), 0x4000u);
        QCOMPARE(int(d[8]), hop + 1);
        QCOMPARE(d[9], IPPROTO_UDP);
        QCOMPARE(be16(d, 4), velt_udp_identification(session.s));
        QVERIFY(be16(d, 4) != 0);
        QCOMPARE(be16(d, 20), 53u);
        QCOMPARE(int(be16(d, 22)), port);
        QCOMPARE(int(be16(d, 24)), total - 20);
        QVERIFY(be16(d, 26) != 0);
        QVERIFY(transportChecksumHolds(d));
    }

    // Each UDP probe carries an identification of its own, kept in its
    // template copy for matching, and two traces start at different ones.
    void udpIdentificationPerProbe()
    {
        ProbeSession one(true, 0, false), two(true, 0, false);
        std::vector<unsigned> ids[2];
        for (int which = 0; which < 2; ++which) {
            _velt_session_params *s = which ? two.s : one.s;
            QVERIFY(velt_build_tcp_udp_template(s));
            for (int i = 0; i < 3; ++i) {
                auto *p = static_cast<trace_packet *>(calloc(1, sizeof(trace_packet)));
                QVERIFY(velt_prepare_probe(s, p, 2, 0, 0, 2)); // one TTL, one port
                Bytes d(maxpacklen + 64);
                QVERIFY(velt_assemble_probe(s, p, d.data(), int(d.size())) > 0);
                velt_record_probe(s, p, 2);
                const unsigned id = be16(d, 4);
                QVERIFY(id != 0);
                QCOMPARE(be16(p->packet + 4), id);
                ids[which].push_back(id);
            }
            QVERIFY(ids[which][0] != ids[which][1] && ids[which][1] != ids[which][2] &&
                    ids[which][0] != ids[which][2]);
        }
        // Equal random starts of two traces: once in 65535 runs.
        QVERIFY(ids[0] != ids[1]);
    }

    // A loose source route grows the IP header by the option and its
    // padding, and the payload of a requested length shrinks by as much.
    void looseSourceRoute()
    {
        ProbeSession session(false, 100, false);
        const char *gateways[2] = {"10.9.8.7", "not an address"};
        session.s->lsrr_gateways[0] = gateways[0];
        session.s->lsrr_gateways[1] = gateways[1];
        session.s->lsrr_count = 2;
        QVERIFY(velt_build_tcp_udp_template(session.s));
        QCOMPARE(session.s->payload_len, 100 - 40 - 12);
        const Bytes d = session.probe(0);
        QCOMPARE(int(d.size()), 100);
        QCOMPARE(d[0], 0x48); // 8 words of header
        QCOMPARE(int(be16(d, 2)), 100);
        const Bytes option(d.begin() + 20, d.begin() + 32);
        QCOMPARE(option, (Bytes{0x83, 11, 4, 10, 9, 8, 7, 0, 0, 0, 0, 0}));
        QCOMPARE(be16(d, 34), 80u); // the TCP header follows the options
        QVERIFY(transportChecksumHolds(d));
    }

    // A UDP checksum that computes to 0 would mean "none": it is sent as 0xffff.
    void udpChecksumZeroIsSentAsOnes()
    {
        ProbeSession session(true, 0, false);
        session.s->sport = 0;
        QVERIFY(velt_build_tcp_udp_template(session.s));
        const Bytes first = session.probe(0);
        // Raising the source port by the checksum makes the sum 0xffff.
        session.s->sport = int(be16(first, 26));
        const Bytes d = session.probe(0);
        QCOMPARE(be16(d, 26), 0xffffu);
        QVERIFY(transportChecksumHolds(d));
    }

    // The probes as they reach the first router: DF (not a fragment offset),
    // the length, TOS and checksums, and the router answers them.
    void probesOnTheWire()
    {
        NETNS_REQUIRED();
        NetnsNetwork net(1);
        QVERIFY2(net.isUp(), qPrintable(net.error()));
        RouterCapture capture(net);
        QVERIFY2(capture.capture, capture.errbuf);

        TraceRun tcp;
        tcp.s->tos_min_delay = 1;
        VeltSetupLengthOfPacket(tcp.s, 100);
        QVERIFY(tcp.run(net, net.targetAddress()));
        TraceRun udp;
        QVERIFY(VeltSetupUDPMode(udp.s));
        QVERIFY(udp.run(net, net.targetAddress()));
        QCOMPARE(tcp.replier(0), net.routerAddress(1));
        QCOMPARE(udp.replier(0), net.routerAddress(1));

        std::vector<Bytes> probes;
        for (Bytes &d : capture.datagrams())
            if (d[12] == 10 && d[13] == 77 && d[15] == 1) // from the client, 10.77.1.1
                probes.push_back(std::move(d));

        int tcpSeen = 0, udpSeen = 0;
        std::vector<unsigned> udpIds;
        for (const Bytes &d : probes) {
            if (d[9] == IPPROTO_TCP && d[33] == 0x02) {
                ++tcpSeen;
                QCOMPARE(int(be16(d, 2)), 100);
                QCOMPARE(be16(d, 6), 0x4000u);
                QCOMPARE(d[1], 0x10);
                QCOMPARE(be16(d, 22), 80u);
            } else if (d[9] == IPPROTO_UDP) {
                ++udpSeen;
                QCOMPARE(int(be16(d, 2)), 38);
                QCOMPARE(be16(d, 6), 0x4000u);
                QCOMPARE(int(be16(d, 22)), 33433 + d[8]);
                udpIds.push_back(be16(d, 4));
            } else {
                continue;
            }
            Bytes header(d.begin(), d.begin() + 20);
            QCOMPARE(onesSum(header), 0xffffu); // the kernel's header checksum
            QVERIFY(transportChecksumHolds(d));
        }
        QCOMPARE(tcpSeen, tcp.s->probes_sent);
        QCOMPARE(udpSeen, udp.s->probes_sent);
        // Each UDP probe left with the identification it was matched by.
        std::sort(udpIds.begin(), udpIds.end());
        QVERIFY(std::adjacent_find(udpIds.begin(), udpIds.end()) == udpIds.end());
        QVERIFY(udpIds.empty() || udpIds.front() != 0);
    }
};

QTEST_GUILESS_MAIN(TestWireFormat)
#include "tst_wireformat.moc"
