// Bytes of ICMP echo probes, built offline and checked field by field: the
// lengths and the "QUINTAR" payload, the RFC 1393 and source-route options,
// the checksum, and the echo identifier that keeps traces apart.
#include "icmpprobe.h"
#include "ownedsession.h"
#include "wirebytes.h"

#include <QtTest>

#include <arpa/inet.h>
#include <cstdlib>
#include <set>
#include <vector>

namespace
{

struct IcmpSession : OwnedSession {
    IcmpSession(int protocol, int length)
    {
        s->protocol = protocol;
        if (length)
            VeltSetupLengthOfPacket(s, length);
        inet_pton(AF_INET, "10.1.2.3", &s->local_addr);
        inet_pton(AF_INET, "192.0.2.77", &s->target_addr);
    }
};

} // namespace

class TestIcmpProbe : public QObject
{
    Q_OBJECT

private slots:
    void echoRequest_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<int>("requested");
        QTest::addColumn<int>("gateways");
        QTest::addColumn<bool>("tos");
        QTest::addColumn<int>("headerWords");
        QTest::addColumn<int>("payload");
        QTest::newRow("default: no payload") << 2 << 0 << 0 << false << 5 << 0;
        QTest::newRow("length 60") << 2 << 60 << 0 << true << 5 << 32;
        QTest::newRow("length 61 rounds up") << 2 << 61 << 0 << false << 5 << 36;
        QTest::newRow("length 1500") << 2 << 1500 << 0 << false << 5 << 1472;
        QTest::newRow("rfc1393 default") << 3 << 0 << 0 << false << 8 << 0;
        QTest::newRow("rfc1393 length 60") << 3 << 60 << 0 << false << 8 << 20;
        QTest::newRow("source route of 2") << 2 << 60 << 2 << false << 8 << 20;
        QTest::newRow("rfc1393 and route of 9") << 3 << 60 << 9 << true << 18 << 0;
    }
    void echoRequest()
    {
        QFETCH(int, protocol);
        QFETCH(int, requested);
        QFETCH(int, gateways);
        QFETCH(bool, tos);
        QFETCH(int, headerWords);
        QFETCH(int, payload);
        IcmpSession session(protocol, requested);
        session.s->tos_min_delay = tos;
        static const char *const route[9] = {"10.9.9.1", "10.9.9.2", "10.9.9.3", "10.9.9.4",      "10.9.9.5",
                                             "10.9.9.6", "10.9.9.7", "10.9.9.8", "not an address"};
        for (int i = 0; i < gateways; ++i)
            session.s->lsrr_gateways[i] = route[i];
        session.s->lsrr_count = gateways;
        QVERIFY(velt_build_icmp_template(session.s));
        QCOMPARE(session.s->payload_len, payload);
        QVERIFY(!session.s->payload);

        icmp_probe probe{};
        const int total = generateICMPPacket(session.s, &probe, 7, 0x1234, 0xbeef);
        QCOMPARE(total, headerWords * 4 + 8 + payload);
        QCOMPARE(probe.length, total);
        const unsigned char *ip = probe.ip;
        QCOMPARE(ip[0], uint8_t(0x40 | headerWords));
        QCOMPARE(ip[1], tos ? 0x10 : 0x00);
        QCOMPARE(int(be16(ip + 2)), total);
        QCOMPARE(be16(ip + 4), 0x1234u); // identification = echo identifier
        QCOMPARE(be16(ip + 6), 0x4000u);
        QCOMPARE(ip[8], 7);
        QCOMPARE(ip[9], IPPROTO_ICMP);
        QCOMPARE(be16(ip + 12), 0x0a01u);
        QCOMPARE(be16(ip + 16), 0xc000u);

        QCOMPARE(probe.rfc1393 != nullptr, protocol == 3);
        if (probe.rfc1393) {
            const unsigned char *o = probe.rfc1393;
            QCOMPARE(o - ip, 20);
            QCOMPARE(o[0], 82);
            QCOMPARE(o[1], 12);
            QCOMPARE(be16(o + 2), 0xbeefu); // ID number: the request's sequence
            QCOMPARE(be16(o + 4), 0u);      // outbound hop count
            QCOMPARE(be16(o + 6), 0xffffu); // return hop count
            QVERIFY(memcmp(o + 8, ip + 12, 4) == 0);
        }
        QCOMPARE(probe.source_route != nullptr, gateways > 0);
        if (probe.source_route) {
            const unsigned char *o = probe.source_route;
            QCOMPARE(o[0], 0x83);
            QCOMPARE(int(o[1]), 4 * gateways + 3);
            QCOMPARE(o[2], 4);
            QCOMPARE(o[3], 10);
            QCOMPARE(o[3 + 4 * gateways], 0); // padding
            if (gateways == 9)
                QCOMPARE(be16(o + 3 + 32), 0u); // a text that is no address
        }

        const unsigned char *icmp = probe.icmp;
        QCOMPARE(icmp - ip, headerWords * 4);
        QCOMPARE(icmp[0], 8);
        QCOMPARE(icmp[1], 0);
        QCOMPARE(be16(icmp + 4), 0x1234u);
        QCOMPARE(be16(icmp + 6), 0xbeefu);
        QCOMPARE(onesSum(icmp, 8 + payload), 0xffffu);
        QCOMPARE(probe.payload_len, payload);
        QCOMPARE(probe.payload != nullptr, payload > 0);
        for (int i = 0; i < payload; ++i)
            QCOMPARE(char(probe.payload[i]), "QUINTAR"[i % 7]);

        // Building again into the same descriptor replaces its buffer.
        QVERIFY(generateICMPPacket(session.s, &probe, 8, 1, 2) == total);
        QCOMPARE(probe.ip[8], 8);
        free(probe.buffer);
    }

    // The template carries TTL 1, sequence 1 and the trace's identifier.
    void templateAndSequences()
    {
        IcmpSession session(2, 0);
        session.s->isn = 0x0001fffe;
        QVERIFY(velt_build_icmp_template(session.s));
        const icmp_probe &t = session.s->icmp_packet;
        QCOMPARE(t.ip[8], 1);
        QCOMPARE(be16(t.icmp + 6), 1u);
        QCOMPARE(unsigned(velt_icmp_identifier(session.s)), be16(t.icmp + 4));
        QCOMPARE(be16(t.ip + 4), unsigned(velt_icmp_identifier(session.s)));
        // Successive probes get successive 16-bit sequences, also across
        // the wrap.
        std::set<uint16_t> seen;
        for (int i = 0; i < 4; ++i) {
            session.s->probes_sent = i;
            seen.insert(velt_icmp_next_sequence(session.s));
        }
        QCOMPARE(seen, (std::set<uint16_t>{0xfffe, 0xffff, 0x0000, 0x0001}));
    }

    // Two traces started in the same second (two windows of one process)
    // must not share an identifier, or each would take the other's replies.
    void identifiersOfTracesStartedTogether()
    {
        std::vector<IcmpSession *> sessions;
        std::set<uint16_t> identifiers;
        for (int i = 0; i < 4; ++i) {
            sessions.push_back(new IcmpSession(2, 0));
            QVERIFY(velt_build_icmp_template(sessions.back()->s));
            identifiers.insert(velt_icmp_identifier(sessions.back()->s));
        }
        // A chance collision of two among four random 16-bit values is
        // about 1 in 10000; the clock alone would make all four equal.
        QVERIFY(identifiers.size() >= 3);
        for (IcmpSession *s : sessions)
            delete s;
    }
};

QTEST_GUILESS_MAIN(TestIcmpProbe)
#include "tst_icmpprobe.moc"
