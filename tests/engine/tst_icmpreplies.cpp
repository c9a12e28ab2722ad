// Replies to ICMP probes as synthetic frames: echo replies, time-exceeded
// and unreachable messages quoting our requests or someone else's, and
// RFC 1393 traceroute messages (no Linux router sends them), including
// hop counts that fall outside the hop table and malformed messages.
#include "eventrecorder.h"
#include "icmpengine.h"
#include "icmpprobe.h"
#include "ownedsession.h"
#include "probes.h"

#include <QtTest>

#include <arpa/inet.h>
#include <cstdlib>
#include <pcap/dlt.h>
#include <pcap/pcap.h>
#include <vector>

namespace
{

using Bytes = std::vector<unsigned char>;

const char *const local = "10.1.2.3";
const char *const target = "192.0.2.77";
const char *const router1 = "10.5.0.1";
const char *const router2 = "10.5.0.2";
const char *const router3 = "10.5.0.3";

void put16(Bytes &b, size_t at, unsigned v)
{
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}
void putAddress(Bytes &b, size_t at, const char *text)
{
    inet_pton(AF_INET, text, &b[at]);
}

// An IPv4 datagram of protocol ICMP from `source` to `destination`
// carrying `icmp`.
Bytes datagram(const char *source, const char *destination, const Bytes &icmp)
{
    Bytes d(20);
    d[0] = 0x45;
    d[8] = 64;
    d[9] = IPPROTO_ICMP;
    putAddress(d, 12, source);
    putAddress(d, 16, destination);
    d.insert(d.end(), icmp.begin(), icmp.end());
    put16(d, 2, unsigned(d.size()));
    return d;
}

Bytes echoReply(uint16_t identifier, uint16_t sequence, const char *from = target, const Bytes &payload = {})
{
    Bytes icmp(8);
    put16(icmp, 4, identifier);
    put16(icmp, 6, sequence);
    icmp.insert(icmp.end(), payload.begin(), payload.end());
    return datagram(from, local, icmp);
}

// An ICMP error quoting an echo request: of ours (or of another
// identifier) with checksum 0, or the header `request` as given.
Bytes icmpError(const char *from, int type, int code, uint16_t identifier, uint16_t sequence,
                const unsigned char *request = nullptr)
{
    Bytes icmp(8);
    icmp[0] = uint8_t(type);
    icmp[1] = uint8_t(code);
    Bytes quoted = datagram(local, target, [&] {
        if (request)
            return Bytes(request, request + 8);
        Bytes header(8);
        header[0] = 8;
        put16(header, 4, identifier);
        put16(header, 6, sequence);
        return header;
    }());
    icmp.insert(icmp.end(), quoted.begin(), quoted.end());
    return datagram(from, local, icmp);
}

// An RFC 1393 traceroute message (type 30) for the request `id`.
Bytes traceroute(const char *from, uint16_t id, unsigned outbound, unsigned back = 0xffff, size_t length = 20)
{
    Bytes icmp(20);
    icmp[0] = 30;
    put16(icmp, 4, id);
    put16(icmp, 8, outbound);
    put16(icmp, 10, back);
    put16(icmp, 18, 1500);
    icmp.resize(length);
    return datagram(from, local, icmp);
}

// A session set up as VeltExecute would leave it, without socket or
// capture, whose requests are recorded without being sent.
struct SyntheticTrace : OwnedSession {
    EventRecorder recorder;
    uint16_t identifier = 0;
    std::vector<uint16_t> sequences; // by request index

    explicit SyntheticTrace(int protocol, bool ownFramesOnly = false)
    {
        s->protocol = protocol;
        s->own_frames_only = ownFramesOnly;
        s->host = &recorder;
        s->quiet = 1;
        s->verbosity = 2;
        s->link_type = DLT_RAW;
        // The scheduler pass at each frame must never send here.
        s->scatter_ms = 1e18;
        inet_pton(AF_INET, local, &s->local_addr);
        inet_pton(AF_INET, target, &s->target_addr);
        s->isn = 0x7000;
        s->hops = static_cast<hop_info *>(calloc(hop_info_size, sizeof(hop_info)));
        velt_build_icmp_template(s);
        identifier = velt_icmp_identifier(s);
        EventRecorder::install();
    }

    // Records a request for a hop index (255: an RFC 1393 request).
    uint16_t request(int hop)
    {
        auto *p = static_cast<trace_packet *>(calloc(1, sizeof(trace_packet)));
        const uint16_t sequence = velt_icmp_next_sequence(s);
        generateICMPPacket(s, &p->icmp, hop == 255 ? 64 : hop + 1, identifier, sequence);
        p->key = sequence;
        gettimeofday(&p->send_time, nullptr);
        s->now = p->send_time;
        velt_record_probe(s, p, hop);
        if (hop == 255)
            p->hop = 0; // listed in the request entry, hop index 0
        else
            s->hilength = hop + 1 > s->hilength ? hop + 1 : s->hilength;
        sequences.push_back(sequence);
        return sequence;
    }

    void feed(const Bytes &frame)
    {
        struct pcap_pkthdr header {
        };
        gettimeofday(&header.ts, nullptr);
        header.caplen = header.len = bpf_u_int32(frame.size());
        icmp_process_packet(s, frame.data(), &header);
    }

    static QString text(struct in_addr a)
    {
        char buffer[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &a, buffer, sizeof buffer);
        return QString::fromLatin1(buffer);
    }
    // Repliers of a hop's list, newest first.
    QStringList repliers(int hop) const
    {
        QStringList out;
        for (const trace_packet *p = s->hops[hop].probes; p; p = p->next_in_hop)
            if (p->reply_time.tv_sec)
                out << text(p->replier);
        return out;
    }
    int answeredHops() const
    {
        int n = 0;
        for (int i = 0; i < hop_info_size; ++i)
            n += s->hops[i].replies > 0;
        return n;
    }
};

} // namespace

class TestIcmpReplies : public QObject
{
    Q_OBJECT

private slots:
    // Routers answer with time exceeded, one with host unreachable, and
    // the target's echo reply ends the path; foreign messages change nothing.
    void echoTrace()
    {
        SyntheticTrace t(VeltProtocolICMP);
        for (int hop = 0; hop < 10; ++hop)
            t.request(hop);
        t.feed(icmpError(router1, 11, 0, t.identifier, t.sequences[0]));
        t.feed(icmpError(router2, 3, 1, t.identifier, t.sequences[1]));
        QCOMPARE(t.s->hops[0].probes->code, -2);
        QCOMPARE(t.s->hops[1].probes->code, 1); // "host unreachable", and the trace goes on
        QCOMPARE(t.s->path_end_known, 0);
        QCOMPARE(t.s->hops[0].flags & 1, 1);

        // Another program's echo traffic: other identifiers, same sequences.
        t.feed(echoReply(uint16_t(t.identifier + 1), t.sequences[8]));
        t.feed(icmpError(router3, 11, 0, uint16_t(t.identifier ^ 0x8000), t.sequences[2]));
        QCOMPARE(t.s->replies, 2);
        QCOMPARE(t.s->hops[8].replies, 0);
        QCOMPARE(t.s->hops[2].replies, 0);
        QVERIFY(!t.recorder.has(EVT_NOT_MEANT_FOR_US));

        // Our sequence space, but no such probe.
        t.feed(echoReply(t.identifier, uint16_t(t.sequences[9] + 1)));
        QCOMPARE(t.recorder.count(EVT_NOT_MEANT_FOR_US), 1);
        QCOMPARE(t.s->target_state, 0);

        // The echo reply at TTL 9 ends the path at index 8.
        t.feed(echoReply(t.identifier, t.sequences[8]));
        QCOMPARE(t.s->path_end_known, 1);
        QCOMPARE(t.s->num_hops, 8);
        const trace_packet *end = t.s->hops[8].probes;
        QCOMPARE(end->code, -1);
        QCOMPARE(end->path_end, 1);
        QCOMPARE(t.s->hops[8].flags & 1, 0);
        QCOMPARE(t.recorder.count(EVT_RCVD_ICMP_ECHO), 2);
        QCOMPARE(t.s->target_state, 1); // the target answered: open

        // A second copy is a duplicate; a later reply of a nearer TTL
        // (overtaken on the way) shortens the path.
        t.feed(echoReply(t.identifier, t.sequences[8]));
        QCOMPARE(t.recorder.count(EVT_DUPLICATE), 1);
        QCOMPARE(t.s->hops[8].replies, 1);
        QCOMPARE(t.s->target_state, 1);
        t.feed(echoReply(t.identifier, t.sequences[7]));
        QCOMPARE(t.s->num_hops, 7);
        QCOMPARE(t.s->hops[7].probes->path_end, 1);
        QCOMPARE(t.s->hops[8].probes->path_end, 0);
        t.feed(echoReply(t.identifier, t.sequences[9]));
        QCOMPARE(t.s->num_hops, 7);
        QCOMPARE(t.s->replies, 5);
        QCOMPARE(t.s->target_state, 3);

        // An echo reply from another address is not the target's answer.
        t.feed(echoReply(t.identifier, t.sequences[2], router3));
        QCOMPARE(t.s->replies, 6);
        QCOMPARE(t.s->num_hops, 7);
        QCOMPARE(t.s->target_state, 3);
    }

    // A trace that tells of its own frames only (the probe helper's) counts
    // an echo reply only from the target and echoing its cookie, and an
    // error only when it quotes one of its requests whole, checksum and
    // all: another program's echoes with the same identifier and
    // sequences change nothing.
    void ownFramesOnly()
    {
        SyntheticTrace t(VeltProtocolICMP, true);
        for (int hop = 0; hop < 4; ++hop)
            t.request(hop);
        const Bytes cookie(t.s->echo_cookie, t.s->echo_cookie + velt_echo_cookie_size);
        const unsigned char *sent = t.s->hops[1].probes->icmp.icmp;
        // Every request opens its payload with the cookie.
        QCOMPARE(Bytes(sent + 8, sent + 8 + velt_echo_cookie_size), cookie);

        t.feed(echoReply(t.identifier, t.sequences[3]));
        t.feed(echoReply(t.identifier, t.sequences[3], router3, cookie));
        Bytes otherCookie = cookie;
        otherCookie[7] ^= 1;
        t.feed(echoReply(t.identifier, t.sequences[3], target, otherCookie));
        Bytes otherRequest(sent, sent + 8);
        otherRequest[2] ^= 0x10; // another payload: another checksum
        t.feed(icmpError(router2, 11, 0, t.identifier, t.sequences[1], otherRequest.data()));
        t.feed(icmpError(router2, 11, 0, t.identifier, t.sequences[1]));
        QCOMPARE(t.s->replies, 0);
        QCOMPARE(t.s->target_state, 0);
        QCOMPARE(t.s->path_end_known, 0);
        QCOMPARE(t.answeredHops(), 0);
        QVERIFY(t.recorder.events.empty());

        t.feed(icmpError(router2, 11, 0, t.identifier, t.sequences[1], sent));
        t.feed(echoReply(t.identifier, t.sequences[3], target, cookie));
        QCOMPARE(t.s->replies, 2);
        QCOMPARE(t.repliers(1), QStringList{router2});
        QCOMPARE(t.s->target_state, 1);
        QCOMPARE(t.s->num_hops, 3);
    }

    // Frames cut short or malformed are dropped, never read past their end.
    void malformedFrames_data()
    {
        QTest::addColumn<int>("cut");
        QTest::newRow("ip header only") << 20;
        QTest::newRow("icmp header cut") << 24;
        QTest::newRow("quoted ip cut") << 40;
        QTest::newRow("quoted icmp cut") << 52;
    }
    void malformedFrames()
    {
        QFETCH(int, cut);
        SyntheticTrace t(VeltProtocolICMP);
        t.request(0);
        Bytes frame = icmpError(router1, 11, 0, t.identifier, t.sequences[0]);
        frame.resize(size_t(cut));
        // The IP total length still claims the whole datagram.
        t.feed(frame);
        QCOMPARE(t.s->replies, 0);
        // A datagram of another protocol is not an ICMP reply.
        Bytes tcp = datagram(router1, local, Bytes(20));
        tcp[9] = IPPROTO_TCP;
        t.feed(tcp);
        QCOMPARE(t.s->replies, 0);
    }

    // RFC 1393: every router that forwards a request sends a traceroute
    // message naming its outbound hop count; each lands in its own hop.
    void tracerouteMessages()
    {
        SyntheticTrace t(VeltProtocolRFC1393);
        const uint16_t first = t.request(255);
        const uint16_t second = t.request(255);
        QCOMPARE(t.s->hops[255].sent, 2);

        t.feed(traceroute(router1, first, 1));
        t.feed(traceroute(router2, first, 2));
        t.feed(traceroute(router3, first, 3));
        t.feed(traceroute(router1, second, 1));
        QCOMPARE(t.repliers(0), (QStringList{router1, router1}));
        QCOMPARE(t.repliers(1), QStringList{router2});
        QCOMPARE(t.repliers(2), QStringList{router3});
        QCOMPARE(t.s->hilength, 3); // the hops named by replies count as opened
        QCOMPARE(t.s->hops[0].replies, 2);
        QCOMPARE(t.s->hops[1].sent, 2); // every request passed every router
        QCOMPARE(t.s->hops[0].probes->code, 30);
        QCOMPARE(t.s->replies, 4);
        // The requests themselves still wait for the target's echo reply.
        QCOMPARE(t.s->hops[255].last_reply.tv_sec, 0);
        QCOMPARE(t.s->target_state, 0);

        // The same router's message twice for one request is a duplicate.
        t.feed(traceroute(router2, first, 2));
        QCOMPARE(t.recorder.count(EVT_DUPLICATE), 1);
        QCOMPARE(t.s->hops[1].replies, 1);

        // The echo reply places the target beyond the farthest router.
        t.feed(echoReply(t.identifier, second));
        QCOMPARE(t.s->path_end_known, 1);
        QCOMPARE(t.s->num_hops, 3);
        QCOMPARE(t.repliers(3), QStringList{target});
        QCOMPARE(t.s->hilength, 4);
        QCOMPARE(t.s->hops[3].probes->code, -1);
        QCOMPARE(t.s->hops[255].replies, 1);
        QCOMPARE(t.answeredHops(), 5);  // hops 0..3 and the request entry
        QCOMPARE(t.s->target_state, 1); // the target answered: open
    }

    // Outbound hop counts come from the network: only those that name an
    // entry below the request entry are accepted.
    void tracerouteHopCounts_data()
    {
        QTest::addColumn<int>("outbound");
        QTest::addColumn<int>("returnCount");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("hop"); // -1: ignored
        QTest::newRow("first router") << 1 << 0xffff << 20 << 0;
        QTest::newRow("highest accepted") << 255 << 0xffff << 20 << 254;
        QTest::newRow("zero") << 0 << 0xffff << 20 << -1;
        QTest::newRow("256") << 256 << 0xffff << 20 << -1;
        QTest::newRow("all ones") << 0xffff << 0xffff << 20 << -1;
        QTest::newRow("return path") << 2 << 3 << 20 << -1;
        QTest::newRow("cut before the counts") << 2 << 0xffff << 10 << -1;
        QTest::newRow("counts only") << 2 << 0xffff << 12 << 1;
    }
    void tracerouteHopCounts()
    {
        QFETCH(int, outbound);
        QFETCH(int, returnCount);
        QFETCH(int, length);
        QFETCH(int, hop);
        SyntheticTrace t(VeltProtocolRFC1393);
        const uint16_t id = t.request(255);
        t.feed(traceroute(router1, id, unsigned(outbound), unsigned(returnCount), size_t(length)));
        if (hop < 0) {
            QCOMPARE(t.answeredHops(), 0);
            QCOMPARE(t.s->replies, 0);
        } else {
            QCOMPARE(t.answeredHops(), 1);
            QCOMPARE(t.repliers(hop), QStringList{router1});
        }
        QCOMPARE(t.s->hops[255].probes->reply_time.tv_sec, 0);
    }

    // Traceroute messages mean nothing to an echo trace, and time
    // exceeded means nothing to an RFC 1393 trace (its TTL is 64).
    void messagesOfTheOtherMode()
    {
        SyntheticTrace echo(VeltProtocolICMP);
        echo.request(0);
        echo.feed(traceroute(router1, echo.sequences[0], 1));
        QCOMPARE(echo.s->replies, 0);

        SyntheticTrace rfc(VeltProtocolRFC1393);
        rfc.request(255);
        rfc.feed(icmpError(router1, 11, 0, rfc.identifier, rfc.sequences[0]));
        QCOMPARE(rfc.s->replies, 0);
    }
};

QTEST_GUILESS_MAIN(TestIcmpReplies)
#include "tst_icmpreplies.moc"
