// Reply matching from synthetic captured frames: TCP answers of the target,
// ICMP errors quoting probes (down to the 8 guaranteed bytes), the matching
// fallbacks, duplicates, and malformed or foreign frames that must be
// dropped without reading past their end.
#include "classicengine.h"
#include "eventrecorder.h"
#include "frameparser.h"
#include "multiportengine.h"
#include "ownedsession.h"
#include "probes.h"
#include "scheduler.h"
#include "testframes.h"

#include <QtTest>

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <pcap/dlt.h>
#include <pcap/pcap.h>
#include <set>
#include <vector>

namespace
{

constexpr uint32_t local = 0x0a000001, target = 0x0a000009;
uint32_t router(int hop)
{
    return 0x0a000100 + uint32_t(hop) + 1;
}

unsigned be16(const unsigned char *p)
{
    return unsigned(p[0]) << 8 | p[1];
}

enum Kind {
    SynAck,
    RstAck,
    AckNotIncremented,
    AckCountsPayload,
    AckWayOff,
    TimeExceeded,
    TimeExceededEightBytes,
    QuoteTooShort,
    AdminProhibited,
    ForeignQuote,
    UdpPortUnreachable,
    UdpForeignSourcePort,
    VlanTimeExceeded,
    EthernetOnly,
    HeaderLongerThanCapture,
    TotalShorterThanHeader,
    Ipv6Frame,
    TcpWrongPort,
    TcpToAnotherLocalPort,
    TcpTruncated,
    Duplicate,
    UnknownSequence,
    ResetToSynAck,          // a reset whose sequence is a SYN|ACK probe's acknowledgement number
    DataSegment,            // a segment of data (ACK alone) acknowledging a probe's sequence
    UdpOtherIdentification, // a UDP probe's quote with another IP identification
    UdpOtherChecksum,       // a UDP probe's quote with another checksum
};

// Matched by a fallback of in-process traces, not by the probe's identity:
// a trace that tells of its own frames only takes none of them.
bool onlyInProcess(Kind kind)
{
    return kind == AckWayOff || kind == DataSegment || kind == UdpOtherIdentification || kind == UdpOtherChecksum;
}

struct Fixture : OwnedSession {
    EventRecorder recorder;
    std::vector<uint32_t> seq; // key of each hop's probe

    explicit Fixture(bool udp)
    {
        s->host = &recorder;
        s->quiet = 1;
        s->verbosity = 4;
        s->isn = 1000;
        s->dport = 80;
        if (udp)
            VeltSetupUDPMode(s);
        else
            VeltSetupLengthOfPacket(s, 100); // 60 bytes of payload
        s->local_addr.s_addr = htonl(local);
        s->target_addr.s_addr = htonl(target);
        s->link_type = DLT_EN10MB;
        s->hops = static_cast<hop_info *>(calloc(hop_info_size, sizeof(hop_info)));
        // The scheduler must not send while frames are fed.
        s->scatter_ms = 1e12;
        gettimeofday(&s->last_send, nullptr);
        EventRecorder::install();
        velt_build_tcp_udp_template(s);
        for (int hop = 0; hop < 5; ++hop) {
            auto *p = static_cast<trace_packet *>(calloc(1, sizeof(trace_packet)));
            velt_prepare_probe(s, p, hop, 0, new_seq(s), 2);
            p->send_time = s->last_send;
            velt_record_probe(s, p, hop);
            seq.push_back(p->key);
        }
        s->hilength = 5;
        recorder.events.clear();
    }

    // The datagram of a hop's newest probe as it went out, cut to `keep` bytes.
    Bytes sent(int hop, size_t keep) const { return sent(s->hops[hop].probes, keep); }
    Bytes sent(const trace_packet *p, size_t keep) const
    {
        Bytes d(maxpacklen + 64);
        const int n = velt_assemble_probe(s, const_cast<trace_packet *>(p), d.data(), int(d.size()));
        d.resize(std::min(size_t(n), keep));
        return d;
    }

    void feed(const Bytes &frame, bool multiPort = false)
    {
        pcap_pkthdr header{};
        gettimeofday(&header.ts, nullptr);
        header.caplen = header.len = bpf_u_int32(frame.size());
        // A heap copy of exactly the captured size, so that the sanitizer
        // catches any read past the end.
        unsigned char *copy = static_cast<unsigned char *>(malloc(frame.size() ? frame.size() : 1));
        if (!frame.empty())
            memcpy(copy, frame.data(), frame.size());
        if (multiPort)
            tcp_base_process_packet(s, copy, &header);
        else
            process_packet(s, copy, &header);
        free(copy);
    }

    Bytes frame(Kind kind)
    {
        const unsigned synAck = 0x12, rstAck = 0x14;
        switch (kind) {
        case SynAck:
        case Duplicate: return ethernet(ipv4(target, local, 6, tcpSegment(80, 53, 7, seq[2] + 1, synAck)));
        case RstAck: return ethernet(ipv4(target, local, 6, tcpSegment(80, 53, 0, seq[2] + 1, rstAck)));
        case AckNotIncremented:
            return ethernet(ipv4(target, local, 6, tcpSegment(80, 53, 0, seq[2], rstAck)));
        case AckCountsPayload:
            return ethernet(ipv4(target, local, 6, tcpSegment(80, 53, 0, seq[2] + 60 + 1, rstAck)));
        case AckWayOff:
            s->hops[3].probes->packet[template_tcp_offset + 13] = 0x12;
            return ethernet(ipv4(target, local, 6, tcpSegment(80, 53, 0, 0x7777, rstAck)));
        case TimeExceeded: return ethernet(ipv4(router(1), local, 1, icmpError(11, 0, sent(1, 100))));
        case TimeExceededEightBytes:
            return ethernet(ipv4(router(1), local, 1, icmpError(11, 0, sent(1, 28))));
        case QuoteTooShort: return ethernet(ipv4(router(1), local, 1, icmpError(11, 0, sent(1, 24))));
        case AdminProhibited: return ethernet(ipv4(router(1), local, 1, icmpError(3, 13, sent(1, 28))));
        case ForeignQuote: {
            Bytes quoted = sent(1, 28);
            put32(quoted, 16, 0x0a0000fe);
            return ethernet(ipv4(router(1), local, 1, icmpError(11, 0, quoted)));
        }
        case UdpPortUnreachable: return ethernet(ipv4(target, local, 1, icmpError(3, 3, sent(2, 28))));
        case UdpForeignSourcePort: {
            Bytes quoted = sent(2, 28);
            put16(quoted, 20, 4242);
            return ethernet(ipv4(target, local, 1, icmpError(3, 3, quoted)));
        }
        case VlanTimeExceeded:
            return ethernet(ipv4(router(1), local, 1, icmpError(11, 0, sent(1, 48))), true);
        case EthernetOnly: return Bytes(14, 0x08);
        case HeaderLongerThanCapture: {
            Bytes ip = ipv4(router(1), local, 1, icmpError(11, 0, sent(1, 8)));
            ip[0] = 0x4f;
            return ethernet(ip);
        }
        case TotalShorterThanHeader: {
            Bytes ip = ipv4(router(1), local, 1, icmpError(11, 0, sent(1, 28)));
            put16(ip, 2, 12);
            return ethernet(ip);
        }
        case Ipv6Frame:
            return ethernet(ipv4(router(1), local, 1, icmpError(11, 0, sent(1, 28))), false, 0x86dd);
        case TcpWrongPort: return ethernet(ipv4(target, local, 6, tcpSegment(81, 53, 7, seq[2] + 1, synAck)));
        case TcpToAnotherLocalPort:
            // Another connection of this host to the same service (a browser
            // on the traced web server) must not pass for a probe's answer,
            // even with a SYN|ACK probe waiting for the last-resort match.
            s->hops[3].probes->packet[template_tcp_offset + 13] = 0x12;
            return ethernet(ipv4(target, local, 6, tcpSegment(80, 40000, 0, 0x7777, rstAck)));
        case TcpTruncated: {
            Bytes ip = ipv4(target, local, 6, tcpSegment(80, 53, 7, seq[2] + 1, synAck));
            ip.resize(32);
            put16(ip, 2, 32);
            return ethernet(ip);
        }
        case UnknownSequence: {
            Bytes quoted = sent(1, 28);
            put32(quoted, 24, 0x5a5a5a5a);
            return ethernet(ipv4(router(1), local, 1, icmpError(11, 0, quoted)));
        }
        case ResetToSynAck: {
            // Two SYN|ACK probes wait; the reset names the older one. The
            // reset to a segment with an acknowledgement carries none.
            unsigned char *older = s->hops[3].probes->packet + template_tcp_offset;
            unsigned char *newer = s->hops[4].probes->packet + template_tcp_offset;
            older[13] = newer[13] = 0x12;
            const uint32_t olderAck = 0xaaaa0001, newerAck = 0xbbbb0002;
            for (int i = 0; i < 4; ++i) {
                older[8 + i] = uint8_t(olderAck >> (24 - 8 * i));
                newer[8 + i] = uint8_t(newerAck >> (24 - 8 * i));
            }
            return ethernet(ipv4(target, local, 6, tcpSegment(80, 53, olderAck, 0, 0x04)));
        }
        case DataSegment: return ethernet(ipv4(target, local, 6, tcpSegment(80, 53, 7, seq[2] + 1, 0x10)));
        case UdpOtherIdentification:
        case UdpOtherChecksum: {
            Bytes quoted = sent(2, 28);
            const size_t field = kind == UdpOtherIdentification ? 4 : 20 + 6;
            put16(quoted, field, be16(quoted.data() + field) ^ 0x0101);
            return ethernet(ipv4(target, local, 1, icmpError(3, 3, quoted)));
        }
        }
        return {};
    }
};

} // namespace

Q_DECLARE_METATYPE(Kind)

class TestReplyMatching : public QObject
{
    Q_OBJECT

private slots:
    void match_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<bool>("udp");
        QTest::addColumn<int>("hop");     // the probe charged with the reply, -1 none
        QTest::addColumn<int>("code");    // its reply code
        QTest::addColumn<int>("pathEnd"); // num_hops afterwards, -1 unknown
        QTest::addColumn<int>("event");   // an event that must have been sent, 0 none
        QTest::addColumn<int>("targetState");

        QTest::newRow("syn ack from the open target")
            << SynAck << false << 2 << -1 << 2 << int(EVT_PORT_OPEN) << 1;
        QTest::newRow("reset from the closed target")
            << RstAck << false << 2 << -1 << 2 << int(EVT_PORT_CLOSED) << -1;
        QTest::newRow("ack not incremented")
            << AckNotIncremented << false << 2 << -1 << 2 << int(EVT_ACK_NOT_INCREMENTED) << -1;
        QTest::newRow("ack counts the payload")
            << AckCountsPayload << false << 2 << -1 << 2 << int(EVT_RST_RELATES_ISN) << -1;
        QTest::newRow("ack way off") << AckWayOff << false << 3 << -1 << 3 << int(EVT_ACK_WAY_OFF) << -1;
        QTest::newRow("time exceeded")
            << TimeExceeded << false << 1 << -2 << -1 << int(EVT_RCVD_ICMP_TCP) << 0;
        QTest::newRow("time exceeded, 8 quoted bytes")
            << TimeExceededEightBytes << false << 1 << -2 << -1 << int(EVT_RCVD_ICMP_TCP) << 0;
        QTest::newRow("quote shorter than 8 bytes") << QuoteTooShort << false << -1 << 0 << -1 << 0 << 0;
        QTest::newRow("prohibited by a router ends the path")
            << AdminProhibited << false << 1 << 13 << 1 << int(EVT_RCVD_ICMP_TCP) << 0;
        QTest::newRow("quote of another connection") << ForeignQuote << false << -1 << 0 << -1 << 0 << 0;
        QTest::newRow("udp port unreachable")
            << UdpPortUnreachable << true << 2 << 3 << 2 << int(EVT_RCVD_ICMP_UDP) << 0;
        QTest::newRow("udp of another source port")
            << UdpForeignSourcePort << true << -1 << 0 << -1 << int(EVT_NOT_FOR_US) << 0;
        QTest::newRow("vlan tagged") << VlanTimeExceeded << false << 1 << -2 << -1 << int(EVT_RCVD_ICMP_TCP)
                                     << 0;
        QTest::newRow("ethernet header only") << EthernetOnly << false << -1 << 0 << -1 << 0 << 0;
        QTest::newRow("ip header longer than the capture")
            << HeaderLongerThanCapture << false << -1 << 0 << -1 << 0 << 0;
        QTest::newRow("total length shorter than the header")
            << TotalShorterThanHeader << false << -1 << 0 << -1 << 0 << 0;
        QTest::newRow("ipv6 frame") << Ipv6Frame << false << -1 << 0 << -1 << 0 << 0;
        QTest::newRow("tcp from another port") << TcpWrongPort << false << -1 << 0 << -1 << 0 << 0;
        QTest::newRow("tcp to another local port")
            << TcpToAnotherLocalPort << false << -1 << 0 << -1 << 0 << 0;
        QTest::newRow("tcp header cut short") << TcpTruncated << false << -1 << 0 << -1 << 0 << 0;
        QTest::newRow("duplicate") << Duplicate << false << 2 << -1 << 2 << int(EVT_DUPLICATE) << 2;
        QTest::newRow("sequence of no probe")
            << UnknownSequence << false << -1 << 0 << -1 << int(EVT_NOT_MEANT_FOR_US) << 0;
        QTest::newRow("reset to a syn ack probe")
            << ResetToSynAck << false << 3 << -1 << 3 << int(EVT_REPLY_SOURCE) << 0;
        QTest::newRow("data segment acknowledging a probe")
            << DataSegment << false << 2 << -1 << 2 << int(EVT_REPLY_SOURCE) << 0;
        QTest::newRow("udp quote of another identification")
            << UdpOtherIdentification << true << 2 << 3 << 2 << int(EVT_RCVD_ICMP_UDP) << 0;
        QTest::newRow("udp quote of another checksum")
            << UdpOtherChecksum << true << 2 << 3 << 2 << int(EVT_RCVD_ICMP_UDP) << 0;
    }
    void match()
    {
        QFETCH(Kind, kind);
        QFETCH(bool, udp);
        QFETCH(int, hop);
        QFETCH(int, code);
        QFETCH(int, pathEnd);
        QFETCH(int, event);
        QFETCH(int, targetState);
        Fixture f(udp);
        f.feed(f.frame(kind));
        if (kind == Duplicate)
            f.feed(f.frame(kind));

        QCOMPARE(f.recorder.count(EVT_SENT), 0); // the scheduler stayed quiet
        QCOMPARE(f.s->replies, hop < 0 ? 0 : 1);
        for (int h = 0; h < 5; ++h) {
            const trace_packet *p = f.s->hops[h].probes;
            QCOMPARE(p->reply_time.tv_sec != 0, h == hop);
            QCOMPARE(f.s->hops[h].replies, h == hop ? 1 : 0);
            if (h == hop) {
                QCOMPARE(p->code, code);
                QCOMPARE(bool(f.s->hops[h].flags & 1), code == -1);
            }
        }
        QCOMPARE(f.s->path_end_known, pathEnd >= 0 ? 1 : 0);
        if (pathEnd >= 0)
            QCOMPARE(f.s->num_hops, pathEnd);
        if (event)
            QVERIFY2(f.recorder.has(event), qPrintable(QString::number(event)));
        QCOMPARE(f.s->target_state, targetState);
        QCOMPARE(f.s->seq_anomaly, kind == AckWayOff ? 1 : 0);
    }

    // A trace that tells only of its own replies (the probe helper's) reports
    // a frame matched by its probe's identity as any trace does, and
    // nothing of a frame that matched no probe that way, at the most
    // detailed level: no text, no reply, no target state, no flag.
    void ownFramesOnly_data() { match_data(); }
    void ownFramesOnly()
    {
        QFETCH(Kind, kind);
        QFETCH(bool, udp);
        QFETCH(int, hop);
        std::vector<std::vector<int>> reported;
        for (const bool ownOnly : {false, true}) {
            Fixture f(udp);
            f.s->verbosity = 7;
            f.s->quiet = 0;
            f.s->own_frames_only = ownOnly;
            f.feed(f.frame(kind));
            if (kind == Duplicate)
                f.feed(f.frame(kind));
            std::vector<int> codes;
            for (const RecordedEvent &e : f.recorder.events)
                codes.push_back(e.code * 100000 + e.a);
            reported.push_back(codes);
            if (ownOnly && (hop < 0 || onlyInProcess(kind))) {
                QCOMPARE(f.s->replies, 0);
                QCOMPARE(f.s->target_state, 0);
                QCOMPARE(f.s->seq_anomaly, 0);
                QCOMPARE(f.s->path_end_known, 0);
                for (int h = 0; h < 5; ++h)
                    QCOMPARE(int(f.s->hops[h].flags), 0);
            }
        }
        if (hop >= 0 && !onlyInProcess(kind)) {
            QCOMPARE(reported[1], reported[0]);
            return;
        }
        if (onlyInProcess(kind)) {
            QCOMPARE(reported[1], std::vector<int>());
            return;
        }
        static const std::set<int> aboutFrames = {
            EVT_CAPTURE_DATA,    EVT_NOT_FOR_US,         EVT_ICMP_UDP_PACKET,   EVT_RCVD_ICMP_UDP,
            EVT_ICMP_TCP_PACKET, EVT_RCVD_ICMP_TCP,      EVT_RCVD_TCP,          EVT_UNSUPPORTED_PROTOCOL,
            EVT_MATCH_SEQ_MINUS, EVT_MATCH_SEQ_PLUS_LEN, EVT_MATCH_LAST_RESORT, EVT_NOT_MEANT_FOR_US,
            EVT_UNKNOWN_MARK};
        std::vector<int> others;
        for (int code : reported[0])
            if (!aboutFrames.count(code / 100000))
                others.push_back(code);
        QCOMPARE(reported[1], others);
    }

    // The multi-port engine takes the target's answer from any of its ports,
    // but only when it goes to the probes' own source port.
    void multiPortAnswerToAnotherLocalPort()
    {
        Fixture f(false);
        f.s->protocol = VeltProtocolTCPMultiPort;
        QVERIFY(velt_multiport_slots(f.s));
        f.s->hops[3].probes->packet[template_tcp_offset + 13] = 0x12;
        f.feed(ethernet(ipv4(target, local, 6, tcpSegment(80, 40000, 0, f.seq[2] + 1, 0x12))), true);
        QCOMPARE(f.s->replies, 0);
        QCOMPARE(f.s->target_state, 0);
        QCOMPARE(f.s->seq_anomaly, 0);
        f.feed(ethernet(ipv4(target, local, 6, tcpSegment(83, 53, 0, f.seq[2] + 1, 0x12))), true);
        QCOMPARE(f.s->replies, 1);
        QVERIFY(f.s->hops[2].probes->reply_time.tv_sec != 0);
        QCOMPARE(f.s->num_hops, 2);
    }

    // A multi-port trace that tells of its own frames only takes an answer
    // from the port its probe went to alone, and a reset to its SYN|ACK
    // probe by that probe's acknowledgement number; a segment of data on
    // the base port changes neither the target's state nor any flag.
    void multiPortOwnFrames()
    {
        Fixture f(false);
        f.s->protocol = VeltProtocolTCPMultiPort;
        f.s->own_frames_only = 1;
        QVERIFY(velt_multiport_slots(f.s));
        unsigned char *synAck = f.s->hops[3].probes->packet + template_tcp_offset;
        synAck[13] = 0x12;
        const uint32_t itsAck = 0x5eed0001;
        for (int i = 0; i < 4; ++i)
            synAck[8 + i] = uint8_t(itsAck >> (24 - 8 * i));
        // The probe of hop 2 went to port 80, not 83; a data segment names
        // it too; a reset without acknowledgement names no sequence.
        f.feed(ethernet(ipv4(target, local, 6, tcpSegment(83, 53, 0, f.seq[2] + 1, 0x12))), true);
        f.feed(ethernet(ipv4(target, local, 6, tcpSegment(80, 53, 0, f.seq[2] + 1, 0x10))), true);
        f.feed(ethernet(ipv4(target, local, 6, tcpSegment(80, 53, f.seq[2] + 1, 0, 0x04))), true);
        QCOMPARE(f.s->replies, 0);
        QCOMPARE(f.s->target_state, 0);
        QCOMPARE(f.s->seq_anomaly, 0);
        QCOMPARE(f.s->path_end_known, 0);

        f.feed(ethernet(ipv4(target, local, 6, tcpSegment(80, 53, itsAck, 0, 0x04))), true);
        f.feed(ethernet(ipv4(target, local, 6, tcpSegment(80, 53, 0, f.seq[2] + 1, 0x14))), true);
        QCOMPARE(f.s->replies, 2);
        QVERIFY(f.s->hops[3].probes->reply_time.tv_sec != 0);
        QVERIFY(f.s->hops[2].probes->reply_time.tv_sec != 0);
        QCOMPARE(f.s->target_state, -1);
        QCOMPARE(f.s->num_hops, 2);
    }

    // A stop requested through the slot warning of a reply ends the
    // matching there: nothing is recorded or reported after it.
    void multiPortStopAtSlotWarning()
    {
        Fixture f(false);
        f.s->protocol = VeltProtocolTCPMultiPort;
        QVERIFY(velt_multiport_slots(f.s));
        f.s->dport = 81; // the probes went to port 80, outside the table now
        VeltInitializeCallbacks(
            [](_velt_session_params *s, int code, void *param) {
                EventRecorder::onError(s, code, param);
                s->status = -1;
            },
            EventRecorder::onEvent);
        f.feed(ethernet(ipv4(target, local, 6, tcpSegment(81, 53, 0, f.seq[2] + 1, 0x12))), true);
        EventRecorder::install();
        QCOMPARE(f.recorder.errors, std::vector<int>{ERR_PORT_SLOT_RANGE});
        QVERIFY(!f.recorder.has(EVT_REPLY_SOURCE));
        QCOMPARE(f.s->replies, 0);
    }

    // A later reply from a lower hop shortens the path; a higher one does not.
    void lowerHopShortensThePath()
    {
        Fixture f(true);
        Bytes quoted = f.sent(3, 28);
        f.feed(ethernet(ipv4(target, local, 1, icmpError(3, 3, quoted))));
        QCOMPARE(f.s->num_hops, 3);
        f.feed(ethernet(ipv4(target, local, 1, icmpError(3, 3, f.sent(2, 28)))));
        QCOMPARE(f.s->num_hops, 2);
        f.feed(ethernet(ipv4(target, local, 1, icmpError(3, 3, f.sent(4, 28)))));
        QCOMPARE(f.s->num_hops, 2);
        QCOMPARE(f.s->hops[3].probes->path_end, 1);
        QCOMPARE(f.s->hops[4].probes->path_end, 0);
    }

    // Both probes of a TTL go to the same port: the identification quoted
    // by the router names the one a late reply belongs to, and one rewritten
    // on the way still leaves the port to match by.
    void udpResendKeepsItsOwnReply_data()
    {
        QTest::addColumn<bool>("rewritten");
        QTest::newRow("quoted as sent") << false;
        QTest::newRow("rewritten by a middlebox") << true;
    }
    void udpResendKeepsItsOwnReply()
    {
        QFETCH(bool, rewritten);
        Fixture f(true);
        trace_packet *first = f.s->hops[1].probes;
        first->send_time.tv_sec -= 2; // the first probe's reply is late
        auto *resend = static_cast<trace_packet *>(calloc(1, sizeof(trace_packet)));
        QVERIFY(velt_prepare_probe(f.s, resend, 1, 0, new_seq(f.s), 2));
        resend->send_time = f.s->last_send;
        velt_record_probe(f.s, resend, 1);
        QCOMPARE(resend->key, first->key);
        const unsigned firstId = be16(first->packet + 4), resendId = be16(resend->packet + 4);
        QVERIFY(firstId != 0 && resendId != 0 && firstId != resendId);

        Bytes quoted = f.sent(first, 28);
        QCOMPARE(unsigned(quoted[4]) << 8 | quoted[5], firstId);
        if (rewritten)
            put16(quoted, 4, firstId ^ resendId ^ 0x5a5a);
        f.feed(ethernet(ipv4(router(1), local, 1, icmpError(11, 0, quoted))));

        QCOMPARE(f.s->replies, 1);
        const trace_packet *charged = rewritten ? resend : first;
        const trace_packet *other = rewritten ? first : resend;
        QVERIFY(charged->reply_time.tv_sec != 0);
        QCOMPARE(other->reply_time.tv_sec, 0);
        QCOMPARE(charged->code, -2);
        const double roundTrip = velt_ms_since(charged->send_time, charged->reply_time);
        QVERIFY2(roundTrip >= (rewritten ? 0.0 : 2000.0), qPrintable(QString::number(roundTrip)));
    }

    // Another trace of this process to the same target from the same source
    // port shares every match key: its replies, told apart by the quoted
    // identification, are not ours.
    void udpReplyOfAnotherTrace()
    {
        Fixture mine(true), other(true);
        QVERIFY(be16(mine.s->hops[1].probes->packet + 4) != be16(other.s->hops[1].probes->packet + 4));
        mine.feed(ethernet(ipv4(router(1), local, 1, icmpError(11, 0, other.sent(1, 28)))));
        QCOMPARE(mine.s->replies, 0);
        QVERIFY(mine.recorder.has(EVT_NOT_FOR_US));
        mine.feed(ethernet(ipv4(router(1), local, 1, icmpError(11, 0, mine.sent(1, 28)))));
        QCOMPARE(mine.s->replies, 1);
        QVERIFY(mine.s->hops[1].probes->reply_time.tv_sec != 0);
    }

    // Without break_on_icmp an unreachable is recorded but ends nothing.
    void unreachableWithoutBreakOnIcmp()
    {
        Fixture f(true);
        f.s->break_on_icmp = 0;
        f.feed(ethernet(ipv4(target, local, 1, icmpError(3, 3, f.sent(2, 28)))));
        QCOMPARE(f.s->hops[2].replies, 1);
        QCOMPARE(f.s->path_end_known, 0);
    }

    // Every prefix of valid frames is parsed without reading past its end.
    void everyTruncationIsSafe()
    {
        Fixture f(false);
        for (Kind kind : {TimeExceeded, SynAck, VlanTimeExceeded}) {
            const Bytes whole = f.frame(kind);
            for (size_t n = 0; n < whole.size(); ++n)
                f.feed(Bytes(whole.begin(), whole.begin() + long(n)));
        }
        QVERIFY(f.s->replies <= 3);
    }

    void linkOffsets_data()
    {
        QTest::addColumn<int>("linkType");
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<int>("offset");
        const QByteArray ip("\x45", 1);
        QTest::newRow("ethernet") << int(DLT_EN10MB) << QByteArray(12, 0) + QByteArray("\x08\x00", 2) + ip
                                  << 14;
        QTest::newRow("ethernet vlan")
            << int(DLT_EN10MB) << QByteArray(12, 0) + QByteArray("\x81\x00\x00\x01\x08\x00", 6) + ip << 18;
        QTest::newRow("ethernet q-in-q")
            << int(DLT_EN10MB)
            << QByteArray(12, 0) + QByteArray("\x88\xa8\x00\x01\x81\x00\x00\x02\x08\x00", 10) + ip << 22;
        QTest::newRow("ethernet arp")
            << int(DLT_EN10MB) << QByteArray(12, 0) + QByteArray("\x08\x06", 2) + ip << -1;
        QTest::newRow("linux cooked")
            << int(DLT_LINUX_SLL) << QByteArray(14, 0) + QByteArray("\x08\x00", 2) + ip << 16;
        QTest::newRow("linux cooked v2")
            << int(DLT_LINUX_SLL2) << QByteArray("\x08\x00", 2) + QByteArray(18, 0) + ip << 20;
        QTest::newRow("raw ip") << int(DLT_RAW) << ip << 0;
        QTest::newRow("raw ipv6") << int(DLT_RAW) << QByteArray("\x60", 1) << -1;
        QTest::newRow("unknown link") << 9999 << ip << -1;
        QTest::newRow("empty") << int(DLT_EN10MB) << QByteArray() << -1;
    }
    void linkOffsets()
    {
        QFETCH(int, linkType);
        QFETCH(QByteArray, frame);
        QFETCH(int, offset);
        QCOMPARE(velt_link_offset(linkType, reinterpret_cast<const unsigned char *>(frame.constData()),
                                  int(frame.size())),
                 offset);
    }
};

QTEST_GUILESS_MAIN(TestReplyMatching)
#include "tst_replymatching.moc"
