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

// Host-order IPv4 addresses, turned into network order with htonl only where they enter the
// session; the frame builders take them as they stand.
constexpr uint32_t local = 0x0a000001, otherLocal = 0x0a000002, target = 0x0a000909, router = 0x0a000101,
                   elsewhere = 0x0a000808;
// A UDP trace's dport is base (see admits), and its probes' quoted destination ports run from base
// + 1 up: base + 8, the last TTL with max_ttl 8, passes, while base + 9 stays out. Multi-port
// traces admit source ports dport to dport + 16 only.
constexpr unsigned sport = 53, dport = 80, base = 33433;
// An identifier our echo requests do not carry.
constexpr unsigned foreignIdentifier = 0x1234;

// Each kind names one datagram that frame() builds; the rows of admits_data pair it with a
// protocol and the verdict the filter must reach.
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
    TracerouteMessage,    // RFC 1393 traceroute message with the ID number of a request
    TargetData,           // target:dport -> local:sport, a data segment (ACK)
    TargetReset,          // target:dport -> local:sport, a reset without ACK
    QuotesUdpOtherLength, // port unreachable quoting local:sport -> target:base + 1, 40 bytes long
    EchoReplyCookie,      // echo reply with our identifier, echoing the trace's cookie
    EchoReplyCookieRouter, // the same from a router
    TracerouteForeignId,  // RFC 1393 traceroute message with an ID number no request carries
};

// The ID numbers of the RFC 1393 requests begin just below the wrap.
constexpr uint32_t sequenceOrigin = 0x7777fff0;

// Builds a raw IPv4 datagram with no link header, matching the DLT_RAW handle of admits.
// identifier is the trace's own ICMP identifier; cookie is read only for the two cookie kinds,
// which copy velt_echo_cookie_size bytes from it.
Bytes frame(Frame kind, unsigned identifier, const unsigned char *cookie)
{
    // TCP flag bytes: 0x12 is SYN|ACK and 0x10 is ACK alone; 0x04, a bare RST, appears below.
    const unsigned syn_ack = 0x12, ack = 0x10;
    // The trace's probes as they went out (the TCP one with flags 2, a SYN), kept here for the
    // ICMP errors that quote them.
    const Bytes ourTcp = ipv4(local, target, IPPROTO_TCP, tcpSegment(sport, dport, 7, 0, 2));
    const Bytes ourUdp = ipv4(local, target, IPPROTO_UDP, udpDatagram(sport, base + 1));
    const Bytes ourEcho = ipv4(local, target, IPPROTO_ICMP, icmpEcho(8, identifier, 1));
    // Every TCP segment not sent by the trace uses the same fixed sequence numbers; only the
    // endpoints and flags vary, so a verdict depends on addresses, ports and flags alone.
    const auto fromTarget = [](uint32_t from, uint32_t to, unsigned sp, unsigned dp, unsigned flags) {
        return ipv4(from, to, IPPROTO_TCP, tcpSegment(sp, dp, 99, 8, flags));
    };
    // An ICMP error always comes from router to local, so that only the quoted datagram decides
    // whether it is ours. Type 11 is time exceeded and type 3 is unreachable.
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
        // The last ipv4 argument adds that many 4-byte option words to the quoted header: 1 gives
        // 24 bytes, 2 gives 28 and 3 gives 32. The filter has to find the quoted ports after a
        // header of any length.
        return error(11, 0, ipv4(local, target, IPPROTO_TCP, tcpSegment(sport, dport, 7, 0, 2), 1));
    case QuotesTcpToSlotPort:
        return error(11, 0, ipv4(local, target, IPPROTO_TCP, tcpSegment(sport, dport + 16, 7, 0, 2)));
    case QuotesOtherTcp:
        // Source port 40000 is none of the trace's, so this quote belongs to another connection of
        // the host.
        return error(3, 1, ipv4(local, target, IPPROTO_TCP, tcpSegment(40000, dport, 5555, 6666, ack)));
    case QuotesTcpElsewhere:
        return error(3, 1, ipv4(local, elsewhere, IPPROTO_TCP, tcpSegment(sport, dport, 7, 0, 2)));
    case QuotesOurUdp: return error(3, 3, ourUdp);
    case QuotesOurUdpOptions:
        return error(3, 3, ipv4(local, target, IPPROTO_UDP, udpDatagram(sport, base + 1), 2));
    // base + 8 is the port of the probe with the last TTL (max_ttl is 8); base + 9 lies one past
    // the range.
    case QuotesUdpLastTtl: return error(3, 3, ipv4(local, target, IPPROTO_UDP, udpDatagram(sport, base + 8)));
    case QuotesUdpPastTtls:
        return error(3, 3, ipv4(local, target, IPPROTO_UDP, udpDatagram(sport, base + 9)));
    case QuotesOtherUdp: return error(3, 3, ipv4(local, target, IPPROTO_UDP, udpDatagram(40000, base + 1)));
    // A plain UDP datagram from the target, not an ICMP error; no row admits it.
    case UdpFromTarget: return ipv4(target, local, IPPROTO_UDP, udpDatagram(base + 1, sport));
    case EchoReply: return ipv4(target, local, IPPROTO_ICMP, icmpEcho(0, identifier, 1));
    case EchoReplyForeign: return ipv4(target, local, IPPROTO_ICMP, icmpEcho(0, foreignIdentifier, 1));
    case QuotesOurEcho: return error(11, 0, ourEcho);
    case QuotesOurEchoOptions:
        return error(11, 0, ipv4(local, target, IPPROTO_ICMP, icmpEcho(8, identifier, 1), 3));
    case QuotesForeignEcho:
        return error(11, 0, ipv4(local, target, IPPROTO_ICMP, icmpEcho(8, foreignIdentifier, 1)));
    // Type 0 is an echo reply: a quote of one is rejected even when it carries our identifier,
    // since only quoted requests (type 8) match.
    case QuotesEchoReply: return error(11, 0, ipv4(local, target, IPPROTO_ICMP, icmpEcho(0, identifier, 1)));
    // RFC 1393 message, type 30, with its ID number at offset 4. The low 16 bits of sequenceOrigin
    // are 0xfff0 (65520); adding 20 gives 65540, which wraps to 4, so the filter must accept an ID
    // number that has wrapped. 0x8000 lies outside the requests' range.
    case TracerouteMessage:
    case TracerouteForeignId: {
        Bytes message(20);
        message[0] = 30;
        // The 21st request's ID number has wrapped past 65535.
        put16(message, 4, kind == TracerouteMessage ? (sequenceOrigin + 20) & 0xffff : 0x8000);
        put16(message, 8, 1);
        put16(message, 10, 0xffff);
        // The message comes from router, not from the target.
        return ipv4(router, local, IPPROTO_ICMP, message);
    }
    case TargetData: return fromTarget(target, local, dport, sport, ack);
    case TargetReset: return fromTarget(target, local, dport, sport, 0x04);
    // Same ports as QuotesOurUdp, but the datagram is padded to 40 bytes and its UDP length field
    // says 40. The row at "another length" expects it to stay out, so the quoted length takes part
    // in the match.
    case QuotesUdpOtherLength: {
        Bytes longer = udpDatagram(sport, base + 1);
        longer.resize(40);
        put16(longer, 4, 40);
        return error(3, 3, ipv4(local, target, IPPROTO_UDP, longer));
    }
    case EchoReplyCookie:
    case EchoReplyCookieRouter: {
        Bytes echo = icmpEcho(0, identifier, 1);
        // The cookie follows the echo header, as the trace's own echo requests carry it back.
        echo.insert(echo.end(), cookie, cookie + velt_echo_cookie_size);
        // The router variant shows that the cookie alone is not enough for an own-frames trace:
        // the reply must also come from the target.
        return ipv4(kind == EchoReplyCookie ? target : router, local, IPPROTO_ICMP, echo);
    }
    }
    // Reached only if kind holds a value outside the enum; an empty datagram.
    return {};
}

} // namespace

// Lets QTest carry Frame in a data column.
Q_DECLARE_METATYPE(Frame)

class TestReplyFilter : public QObject
{
    Q_OBJECT

private slots:
    // Columns: the trace's protocol, the datagram, whether the filter must pass it, and whether
    // the trace takes only its own frames.
    void admits_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<Frame>("frame");
        QTest::addColumn<bool>("admitted");
        QTest::addColumn<bool>("own"); // the trace tells of its own frames only
        // Held as int because the protocol column is declared int.
        const int tcp = VeltProtocolTCP, udp = VeltProtocolUDP, icmp = VeltProtocolICMP,
                  rfc = VeltProtocolRFC1393, multi = VeltProtocolTCPMultiPort;
        QTest::newRow("tcp: the target's answer") << tcp << TargetAnswer << true << false;
        QTest::newRow("tcp: to another local port") << tcp << TargetToOtherPort << false << false;
        QTest::newRow("tcp: from another port of the target") << tcp << TargetFromOtherPort << false << false;
        // A slot port counts only for the multi-port protocol (see the multi-port row below); a
        // plain TCP trace rejects it.
        QTest::newRow("tcp: from a port of the multi-port table") << tcp << TargetFromSlotPort << false << false;
        QTest::newRow("tcp: from another host") << tcp << OtherHostAnswer << false << false;
        QTest::newRow("tcp: to another local address") << tcp << ToOtherLocalAddress << false << false;
        QTest::newRow("tcp: error quoting a probe") << tcp << QuotesOurTcp << true << false;
        QTest::newRow("tcp: error quoting a probe, long header") << tcp << QuotesOurTcpOptions << true << false;
        QTest::newRow("tcp: error quoting another connection") << tcp << QuotesOtherTcp << false << false;
        QTest::newRow("tcp: error quoting a segment elsewhere") << tcp << QuotesTcpElsewhere << false << false;
        QTest::newRow("tcp: error quoting udp") << tcp << QuotesOurUdp << false << false;
        QTest::newRow("tcp: echo reply") << tcp << EchoReply << false << false;
        QTest::newRow("tcp: udp from the target") << tcp << UdpFromTarget << false << false;
        QTest::newRow("multi-port: a slot's answer") << multi << TargetFromSlotPort << true << false;
        QTest::newRow("multi-port: past the slots") << multi << TargetPastTheSlots << false << false;
        QTest::newRow("multi-port: to another local port") << multi << TargetToOtherPort << false << false;
        QTest::newRow("multi-port: error quoting a slot's probe") << multi << QuotesTcpToSlotPort << true << false;
        QTest::newRow("multi-port: error quoting another connection") << multi << QuotesOtherTcp << false << false;
        QTest::newRow("udp: error quoting a probe") << udp << QuotesOurUdp << true << false;
        QTest::newRow("udp: error quoting a probe, long header") << udp << QuotesOurUdpOptions << true << false;
        QTest::newRow("udp: error quoting the last ttl's probe") << udp << QuotesUdpLastTtl << true << false;
        QTest::newRow("udp: error quoting a port past the ttls") << udp << QuotesUdpPastTtls << false << false;
        QTest::newRow("udp: error quoting another flow") << udp << QuotesOtherUdp << false << false;
        QTest::newRow("udp: udp from the target") << udp << UdpFromTarget << false << false;
        QTest::newRow("udp: error quoting tcp") << udp << QuotesOurTcp << false << false;
        QTest::newRow("icmp: echo reply") << icmp << EchoReply << true << false;
        QTest::newRow("icmp: echo reply of another identifier") << icmp << EchoReplyForeign << false << false;
        QTest::newRow("icmp: error quoting a probe") << icmp << QuotesOurEcho << true << false;
        QTest::newRow("icmp: error quoting a probe, long header") << icmp << QuotesOurEchoOptions << true << false;
        QTest::newRow("icmp: error quoting another identifier") << icmp << QuotesForeignEcho << false << false;
        QTest::newRow("icmp: error quoting an echo reply") << icmp << QuotesEchoReply << false << false;
        QTest::newRow("icmp: error quoting tcp") << icmp << QuotesOurTcp << false << false;
        // An ICMP trace rejects an RFC 1393 message, which only the rfc 1393 protocol admits,
        // alongside echo replies.
        QTest::newRow("icmp: traceroute message") << icmp << TracerouteMessage << false << false;
        QTest::newRow("icmp: tcp from the target") << icmp << TargetAnswer << false << false;
        QTest::newRow("rfc 1393: traceroute message") << rfc << TracerouteMessage << true << false;
        QTest::newRow("rfc 1393: echo reply") << rfc << EchoReply << true << false;
            QTest::newRow("tcp: a data segment") << tcp << TargetData << true << false;
        QTest::newRow("udp: error quoting a datagram of another length") << udp << QuotesUdpOtherLength << false
                                                                       << false;
        QTest::newRow("rfc 1393: a message with an ID number no request carries")
            << rfc << TracerouteForeignId << false << false;
        // A trace that tells of its own frames only takes answers alone.
        QTest::newRow("own, tcp: the target's answer") << tcp << TargetAnswer << true << true;
        // With own frames only, a reset or a SYN|ACK answer passes, but a data segment (ACK alone)
        // does not, unlike the plain tcp row.
        QTest::newRow("own, tcp: a reset") << tcp << TargetReset << true << true;
        QTest::newRow("own, tcp: a data segment") << tcp << TargetData << false << true;
        QTest::newRow("own, multi-port: a data segment") << multi << TargetData << false << true;
        QTest::newRow("own, tcp: error quoting a probe") << tcp << QuotesOurTcp << true << true;
        QTest::newRow("own, udp: error quoting a probe") << udp << QuotesOurUdp << true << true;
        QTest::newRow("own, icmp: echo reply with the cookie") << icmp << EchoReplyCookie << true << true;
        // An own-frames ICMP trace needs the cookie in the echo reply; the identifier alone no
        // longer suffices.
        QTest::newRow("own, icmp: echo reply without it") << icmp << EchoReply << false << true;
        QTest::newRow("own, icmp: a router's echo reply with it") << icmp << EchoReplyCookieRouter << false << true;
        QTest::newRow("own, icmp: error quoting a probe") << icmp << QuotesOurEcho << true << true;
        QTest::newRow("own, rfc 1393: traceroute message") << rfc << TracerouteMessage << true << true;
        QTest::newRow("own, rfc 1393: an ID number no request carries") << rfc << TracerouteForeignId << false
                                                                         << true;
        QTest::newRow("own, rfc 1393: echo reply with the cookie") << rfc << EchoReplyCookie << true << true;
    }

    // Configures a session for the row, compiles its filter expression with libpcap and runs the
    // built datagram through it.
    void admits()
    {
        QFETCH(int, protocol);
        QFETCH(Frame, frame);
        QFETCH(bool, admitted);
        QFETCH(bool, own);
        // OwnedSession holds the session parameters; s points into it.
        OwnedSession session;
        _velt_session_params *s = session.s;
        s->protocol = protocol;
        s->own_frames_only = own;
        // The RFC 1393 requests' ID numbers derive from isn, which is why TracerouteMessage is
        // built from sequenceOrigin.
        s->isn = sequenceOrigin;
        s->payload_len = def_payload_len;
        s->local_addr.s_addr = htonl(local);
        s->target_addr.s_addr = htonl(target);
        s->sport = int(sport);
        // UDP traces use base as dport, so quoted ports are counted from base + 1.
        s->dport = protocol == VeltProtocolUDP ? int(base) : int(dport);
        s->max_ttl = 8;
        s->max_probes = 2;
        // ICMP-based traces build their template here; the row fails if the build reports failure.
        if (protocol == VeltProtocolICMP || protocol == VeltProtocolRFC1393)
            QVERIFY(velt_build_icmp_template(s));
        const unsigned identifier = velt_icmp_identifier(s);
        // If the trace's identifier happened to equal foreignIdentifier, the "foreign" rows would
        // be ours and their verdicts meaningless.
        QVERIFY(identifier != foreignIdentifier);

        const std::string expression = velt_reply_filter_expression(s);
        // DLT_RAW makes the compiled filter's offsets start at the IPv4 header, which is what
        // frame() produces; 65535 is the snapshot length.
        pcap_t *dead = pcap_open_dead(DLT_RAW, 65535);
        struct bpf_program program;
        // Optimization is on (1) and the netmask unknown; on failure the libpcap error text is
        // shown.
        QVERIFY2(pcap_compile(dead, &program, expression.c_str(), 1, PCAP_NETMASK_UNKNOWN) == 0,
                 pcap_geterr(dead));
        // The :: prefix reaches the free function, since the local variable frame hides it.
        const Bytes bytes = ::frame(frame, identifier, s->echo_cookie);
        // A zero-initialized header; the filter reads only the lengths.
        struct pcap_pkthdr header {
        };
        // caplen equals len, so the whole datagram is visible to the filter.
        header.caplen = header.len = bpf_u_int32(bytes.size());
        // pcap_offline_filter returns nonzero when the program accepts the packet.
        const bool passed = pcap_offline_filter(&program, &header, bytes.data()) != 0;
        // Freed before the check, because a failing QVERIFY2 returns from the function at once.
        pcap_freecode(&program);
        pcap_close(dead);
        // The expression is printed when the verdict differs.
        QVERIFY2(passed == admitted, expression.c_str());
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestReplyFilter)
#include "tst_replyfilter.moc"
