// The kernel filter of a trace that captures only its own replies, run on
// datagrams by the capture library's own filter machine: the replies to
// the trace's probes pass, with quoted headers of any length; everything
// of any other connection of the host stays out, however close it comes.
#include "icmpprobe.h"
#include "ownedsession.h"
#include "replyfilter.h"
#include "testframes.h"

#include <QtTest>

#include <arpa/inet.h>
#include <pcap/pcap.h>

namespace
{

constexpr uint32_t local = 0x0a000001, otherLocal = 0x0a000002, target = 0x0a000909, router = 0x0a000101,
                   elsewhere = 0x0a000808;
constexpr unsigned sport = 53, dport = 80, base = 33433;
// An identifier our echo requests do not carry.
constexpr unsigned foreignIdentifier = 0x1234;

enum Frame {
    TargetAnswer,         // target:dport -> local:sport
    TargetToOtherPort,    // target:dport -> local:sport + 1
    TargetFromOtherPort,  // target:dport + 40 -> local:sport
    TargetFromSlotPort,   // target:dport + 16 (the last multi-port slot) -> local:sport
    TargetPastTheSlots,   // target:dport + 17 -> local:sport
    OtherHostAnswer,      // elsewhere:dport -> local:sport
    ToOtherLocalAddress,  // target:dport -> otherLocal:sport
    QuotesOurTcp,         // time exceeded quoting local:sport -> target:dport
    QuotesOurTcpOptions,  // the same, the quoted header 24 bytes long
    QuotesTcpToSlotPort,  // quoting local:sport -> target:dport + 16
    QuotesOtherTcp,       // quoting local:40000 -> target:dport
    QuotesTcpElsewhere,   // quoting local:sport -> elsewhere:dport
    QuotesOurUdp,         // port unreachable quoting local:sport -> target:base + 1
    QuotesOurUdpOptions,  // the same, the quoted header 28 bytes long
    QuotesUdpLastTtl,     // quoting local:sport -> target:base + 8
    QuotesUdpPastTtls,    // quoting local:sport -> target:base + 9
    QuotesOtherUdp,       // quoting local:40000 -> target:base + 1
    UdpFromTarget,        // target:base + 1 -> local:sport
    EchoReply,            // echo reply with our identifier
    EchoReplyForeign,     // echo reply with another identifier
    QuotesOurEcho,        // time exceeded quoting our echo request
    QuotesOurEchoOptions, // the same, the quoted header 32 bytes long
    QuotesForeignEcho,    // quoting an echo request with another identifier
    QuotesEchoReply,      // quoting an echo reply with our identifier
    TracerouteMessage,    // RFC 1393 traceroute message
};

Bytes frame(Frame kind, unsigned identifier)
{
    const unsigned syn_ack = 0x12, ack = 0x10;
    const Bytes ourTcp = ipv4(local, target, IPPROTO_TCP, tcpSegment(sport, dport, 7, 0, 2));
    const Bytes ourUdp = ipv4(local, target, IPPROTO_UDP, udpDatagram(sport, base + 1));
    const Bytes ourEcho = ipv4(local, target, IPPROTO_ICMP, icmpEcho(8, identifier, 1));
    const auto fromTarget = [](uint32_t from, uint32_t to, unsigned sp, unsigned dp, unsigned flags) {
        return ipv4(from, to, IPPROTO_TCP, tcpSegment(sp, dp, 99, 8, flags));
    };
    const auto error = [](int type, int code, const Bytes &quoted) {
        return ipv4(router, local, IPPROTO_ICMP, icmpError(type, code, quoted));
    };
    switch (kind) {
    case TargetAnswer: return fromTarget(target, local, dport, sport, syn_ack);
    case TargetToOtherPort: return fromTarget(target, local, dport, sport + 1, ack);
    case TargetFromOtherPort: return fromTarget(target, local, dport + 40, sport, ack);
    case TargetFromSlotPort: return fromTarget(target, local, dport + 16, sport, syn_ack);
    case TargetPastTheSlots: return fromTarget(target, local, dport + 17, sport, syn_ack);
    case OtherHostAnswer: return fromTarget(elsewhere, local, dport, sport, syn_ack);
    case ToOtherLocalAddress: return fromTarget(target, otherLocal, dport, sport, syn_ack);
    case QuotesOurTcp: return error(11, 0, ourTcp);
    case QuotesOurTcpOptions:
        return error(11, 0, ipv4(local, target, IPPROTO_TCP, tcpSegment(sport, dport, 7, 0, 2), 1));
    case QuotesTcpToSlotPort:
        return error(11, 0, ipv4(local, target, IPPROTO_TCP, tcpSegment(sport, dport + 16, 7, 0, 2)));
    case QuotesOtherTcp:
        return error(3, 1, ipv4(local, target, IPPROTO_TCP, tcpSegment(40000, dport, 5555, 6666, ack)));
    case QuotesTcpElsewhere:
        return error(3, 1, ipv4(local, elsewhere, IPPROTO_TCP, tcpSegment(sport, dport, 7, 0, 2)));
    case QuotesOurUdp: return error(3, 3, ourUdp);
    case QuotesOurUdpOptions:
        return error(3, 3, ipv4(local, target, IPPROTO_UDP, udpDatagram(sport, base + 1), 2));
    case QuotesUdpLastTtl: return error(3, 3, ipv4(local, target, IPPROTO_UDP, udpDatagram(sport, base + 8)));
    case QuotesUdpPastTtls:
        return error(3, 3, ipv4(local, target, IPPROTO_UDP, udpDatagram(sport, base + 9)));
    case QuotesOtherUdp: return error(3, 3, ipv4(local, target, IPPROTO_UDP, udpDatagram(40000, base + 1)));
    case UdpFromTarget: return ipv4(target, local, IPPROTO_UDP, udpDatagram(base + 1, sport));
    case EchoReply: return ipv4(target, local, IPPROTO_ICMP, icmpEcho(0, identifier, 1));
    case EchoReplyForeign: return ipv4(target, local, IPPROTO_ICMP, icmpEcho(0, foreignIdentifier, 1));
    case QuotesOurEcho: return error(11, 0, ourEcho);
    case QuotesOurEchoOptions:
        return error(11, 0, ipv4(local, target, IPPROTO_ICMP, icmpEcho(8, identifier, 1), 3));
    case QuotesForeignEcho:
        return error(11, 0, ipv4(local, target, IPPROTO_ICMP, icmpEcho(8, foreignIdentifier, 1)));
    case QuotesEchoReply: return error(11, 0, ipv4(local, target, IPPROTO_ICMP, icmpEcho(0, identifier, 1)));
    case TracerouteMessage: {
        Bytes message(20);
        message[0] = 30;
        put16(message, 8, 1);
        put16(message, 10, 0xffff);
        return ipv4(router, local, IPPROTO_ICMP, message);
    }
    }
    return {};
}

} // namespace

Q_DECLARE_METATYPE(Frame)

class TestReplyFilter : public QObject
{
    Q_OBJECT

private slots:
    void admits_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<Frame>("frame");
        QTest::addColumn<bool>("admitted");
        const int tcp = VeltProtocolTCP, udp = VeltProtocolUDP, icmp = VeltProtocolICMP,
                  rfc = VeltProtocolRFC1393, multi = VeltProtocolTCPMultiPort;
        QTest::newRow("tcp: the target's answer") << tcp << TargetAnswer << true;
        QTest::newRow("tcp: to another local port") << tcp << TargetToOtherPort << false;
        QTest::newRow("tcp: from another port of the target") << tcp << TargetFromOtherPort << false;
        QTest::newRow("tcp: from a port of the multi-port table") << tcp << TargetFromSlotPort << false;
        QTest::newRow("tcp: from another host") << tcp << OtherHostAnswer << false;
        QTest::newRow("tcp: to another local address") << tcp << ToOtherLocalAddress << false;
        QTest::newRow("tcp: error quoting a probe") << tcp << QuotesOurTcp << true;
        QTest::newRow("tcp: error quoting a probe, long header") << tcp << QuotesOurTcpOptions << true;
        QTest::newRow("tcp: error quoting another connection") << tcp << QuotesOtherTcp << false;
        QTest::newRow("tcp: error quoting a segment elsewhere") << tcp << QuotesTcpElsewhere << false;
        QTest::newRow("tcp: error quoting udp") << tcp << QuotesOurUdp << false;
        QTest::newRow("tcp: echo reply") << tcp << EchoReply << false;
        QTest::newRow("tcp: udp from the target") << tcp << UdpFromTarget << false;
        QTest::newRow("multi-port: a slot's answer") << multi << TargetFromSlotPort << true;
        QTest::newRow("multi-port: past the slots") << multi << TargetPastTheSlots << false;
        QTest::newRow("multi-port: to another local port") << multi << TargetToOtherPort << false;
        QTest::newRow("multi-port: error quoting a slot's probe") << multi << QuotesTcpToSlotPort << true;
        QTest::newRow("multi-port: error quoting another connection") << multi << QuotesOtherTcp << false;
        QTest::newRow("udp: error quoting a probe") << udp << QuotesOurUdp << true;
        QTest::newRow("udp: error quoting a probe, long header") << udp << QuotesOurUdpOptions << true;
        QTest::newRow("udp: error quoting the last ttl's probe") << udp << QuotesUdpLastTtl << true;
        QTest::newRow("udp: error quoting a port past the ttls") << udp << QuotesUdpPastTtls << false;
        QTest::newRow("udp: error quoting another flow") << udp << QuotesOtherUdp << false;
        QTest::newRow("udp: udp from the target") << udp << UdpFromTarget << false;
        QTest::newRow("udp: error quoting tcp") << udp << QuotesOurTcp << false;
        QTest::newRow("icmp: echo reply") << icmp << EchoReply << true;
        QTest::newRow("icmp: echo reply of another identifier") << icmp << EchoReplyForeign << false;
        QTest::newRow("icmp: error quoting a probe") << icmp << QuotesOurEcho << true;
        QTest::newRow("icmp: error quoting a probe, long header") << icmp << QuotesOurEchoOptions << true;
        QTest::newRow("icmp: error quoting another identifier") << icmp << QuotesForeignEcho << false;
        QTest::newRow("icmp: error quoting an echo reply") << icmp << QuotesEchoReply << false;
        QTest::newRow("icmp: error quoting tcp") << icmp << QuotesOurTcp << false;
        QTest::newRow("icmp: traceroute message") << icmp << TracerouteMessage << false;
        QTest::newRow("icmp: tcp from the target") << icmp << TargetAnswer << false;
        QTest::newRow("rfc 1393: traceroute message") << rfc << TracerouteMessage << true;
        QTest::newRow("rfc 1393: echo reply") << rfc << EchoReply << true;
    }
    void admits()
    {
        QFETCH(int, protocol);
        QFETCH(Frame, frame);
        QFETCH(bool, admitted);
        OwnedSession session;
        _velt_session_params *s = session.s;
        s->protocol = protocol;
        s->local_addr.s_addr = htonl(local);
        s->target_addr.s_addr = htonl(target);
        s->sport = int(sport);
        s->dport = protocol == VeltProtocolUDP ? int(base) : int(dport);
        s->max_ttl = 8;
        s->max_probes = 2;
        if (protocol == VeltProtocolICMP || protocol == VeltProtocolRFC1393)
            QVERIFY(velt_build_icmp_template(s));
        const unsigned identifier = velt_icmp_identifier(s);
        QVERIFY(identifier != foreignIdentifier);

        const std::string expression = velt_reply_filter_expression(s);
        pcap_t *dead = pcap_open_dead(DLT_RAW, 65535);
        struct bpf_program program;
        QVERIFY2(pcap_compile(dead, &program, expression.c_str(), 1, PCAP_NETMASK_UNKNOWN) == 0,
                 pcap_geterr(dead));
        const Bytes bytes = ::frame(frame, identifier);
        struct pcap_pkthdr header {
        };
        header.caplen = header.len = bpf_u_int32(bytes.size());
        const bool passed = pcap_offline_filter(&program, &header, bytes.data()) != 0;
        pcap_freecode(&program);
        pcap_close(dead);
        QVERIFY2(passed == admitted, expression.c_str());
    }
};

QTEST_GUILESS_MAIN(TestReplyFilter)
#include "tst_replyfilter.moc"
