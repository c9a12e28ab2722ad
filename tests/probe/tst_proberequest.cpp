// The checks of a trace request, its encoding, and the record of a finished
// trace that travels back: what a hostile window could send is refused,
// never acted on, and the record rebuilds the session the report reads.

#include "proberequest.h"
#include "probewire.h"
#include "processzone.h"
#include "recordingrelay.h"
#include "velt.h"
#include "wirebuffer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <functional>

namespace
{

// Builds the baseline request for the refusal and acceptance rows. Only the target is set, so
// every other field keeps the ProbeRequest default, and the "plain" row in acceptedLimits shows
// those defaults pass the checks.
ProbeRequest validRequest()
{
    ProbeRequest r;
    r.target = "10.77.3.2";
    return r;
}

// Parses dotted IPv4 text with inet_pton, giving s_addr in network byte order. On text it cannot
// parse, the zero-initialised address is returned unchanged.
uint32_t address(const char *text)
{
    struct in_addr a {};
    inet_pton(AF_INET, text, &a);
    return a.s_addr;
}

// Links a probe in front of the session's probe list and, when hop is not negative, in front of
// that hop's list. Unlike file, it touches no hop counters. The key also seeds the send and reply
// microseconds, so each probe's times differ.
trace_packet *addProbe(_velt_session_params *s, short hop, uint32_t key, const char *replier)
{
    auto *p = static_cast<trace_packet *>(calloc(1, sizeof(trace_packet)));
    p->hop = hop;
    p->key = key;
    p->code = -2;
    p->send_time = {100, int(key)};
    if (replier) {
        p->replier.s_addr = address(replier);
        p->reply_time = {100, int(key) + 500};
    }
    // Stores the key's low byte in the packet copy, so the record test can check that packet bytes
    // travel with the probe and not only the header fields.
    p->packet[template_tcp_offset + 13] = static_cast<unsigned char>(key);
    p->next_probe = s->probes;
    s->probes = p;
    // A negative hop leaves the probe in the session list only, as with key 3 in
    // recordRebuildsTheTrace.
    if (hop >= 0) {
        p->next_in_hop = s->hops[hop].probes;
        s->hops[hop].probes = p;
    }
    return p;
}

// Files a probe the way the engines do: in front of the session's list (an
// RFC 1393 reply record at its end) and of hop entry `entry`'s list, which
// need not be its `hop`.
trace_packet *file(_velt_session_params *s, int entry, short hop, uint32_t key, const char *replier = nullptr,
                   int code = -2, bool pathEnd = false, bool atSessionEnd = false)
{
    auto *p = static_cast<trace_packet *>(calloc(1, sizeof(trace_packet)));
    p->hop = hop;
    p->key = key;
    // A code is kept only for an answered probe; an unanswered one records 0 whatever code was
    // passed.
    p->code = replier ? code : 0;
    p->path_end = pathEnd;
    p->send_time = {200, int(key)};
    if (replier) {
        p->replier.s_addr = address(replier);
        p->reply_time = {201, int(key)};
    }
    // Walks the next_probe links to the list's tail when atSessionEnd is set, so reply records are
    // appended. Otherwise the probe is inserted at the head, newest first.
    trace_packet **at = &s->probes;
    while (atSessionEnd && *at)
        at = &(*at)->next_probe;
    p->next_probe = *at;
    *at = p;
    // A negative entry files the probe in no hop list; the icmp row uses this for key 4.
    if (entry >= 0) {
        hop_info &h = s->hops[entry];
        p->next_in_hop = h.probes;
        h.probes = p;
        // Records appended at the session end do not count as sent, but an answered one still
        // counts as a reply. For example, the rfc1393 row's three records in entry 2 raise its
        // replies and leave sent alone.
        h.sent += !atSessionEnd;
        h.replies += replier != nullptr;
    }
    return p;
}

using SessionShape = std::function<void(_velt_session_params *)>;

// A do-nothing callback for both slots of VeltInitializeCallbacks, so setter warnings go nowhere
// during the window-request rows.
void ignore(_velt_session_params *, int, void *) {}

// Two routers and a target whose first probe at its own TTL (hop 2) was
// lost or held: hop 3's reply ended the path first, then hop 2's reply
// (to a retry, or the held probe's own) shortened it. The conclusions move
// hop 3's probe to the path end: the classic engine moves every path-end
// probe, multi-port the newest, which is hop 3's when hop 2's reply was
// held. It stays in hop 3's list.
void lateTargetReply(_velt_session_params *s, int code, bool held)
{
    // Hop entries 0 and 1 each get one answered probe. Entry 2's first probe (key 3) is answered
    // and marked path end only when held.
    file(s, 0, 0, 1, "10.77.1.2");
    file(s, 1, 1, 2, "10.77.2.2");
    file(s, 2, 2, 3, held ? "10.77.3.2" : nullptr, code, held);
    // Key 4 is hop 3's path-end reply. It is kept so its hop can be rewritten to 2 after every
    // probe is filed.
    trace_packet *early = file(s, 3, 3, 4, "10.77.3.2", code, true);
    // When not held, key 5 is the later answered hop-2 probe that ends the path.
    if (!held)
        file(s, 2, 2, 5, "10.77.3.2", code, true);
    // Keys 6 to 8 are newer probes in entries 0, 1 and 3, so each of those lists has two members.
    file(s, 0, 0, 6, "10.77.1.2");
    file(s, 1, 1, 7, "10.77.2.2");
    file(s, 3, 3, 8, "10.77.3.2", code);
    // Changing hop only after filing leaves key 4 in entry 3's list while it reports hop 2. The
    // record must carry list membership separately from each probe's hop.
    early->hop = 2;
    s->num_hops = 2;
    s->path_end_known = 1;
    s->hilength = 4;
}

// Everything the report, the log and the statistics read of a session:
// the summary, the hop entries and both probe lists in order.
QString describe(const _velt_session_params *s)
{
    // The summary line lists the session-level fields, so two sessions compare equal only when all
    // of them match.
    QString text =
        QStringLiteral("protocol %1 first %2 opened %3 path end %4/%5 state %6 dport %7 replies %8\n")
            .arg(s->protocol)
            .arg(s->first_hop)
            .arg(s->hilength)
            .arg(s->num_hops)
            .arg(s->path_end_known)
            .arg(s->target_state)
            .arg(s->dport)
            .arg(s->replies);
    // Formats one probe as key, hop, code, path_end, replier and both timestamps. Any field the
    // record drops shows up as a text difference.
    const auto probe = [](const trace_packet *p) {
        return QStringLiteral(" %1:h%2 c%3 e%4 %5 %6.%7-%8.%9")
            .arg(p->key)
            .arg(p->hop)
            .arg(p->code)
            .arg(p->path_end)
            .arg(p->replier.s_addr)
            .arg(p->send_time.tv_sec)
            .arg(p->send_time.tv_usec)
            .arg(p->reply_time.tv_sec)
            .arg(p->reply_time.tv_usec);
    };
    text += QStringLiteral("session:");
    // The session list is printed first, in next_probe order, so a reordering also changes the
    // text.
    for (const trace_packet *p = s->probes; p; p = p->next_probe)
        text += probe(p);
    // Hop entries are only read when the hops table exists; s->hops is checked before each access.
    for (int entry = 0; s->hops && entry < hop_info_size; ++entry) {
        const hop_info &h = s->hops[entry];
        // Entries with no probes and all-zero counters, state and flags are skipped. Untouched
        // entries then add nothing, whether the table came from calloc or from the reader.
        if (!h.probes && !h.sent && !h.replies && !h.flags && !h.state)
            continue;
        text += QStringLiteral("\nentry %1 sent %2/%3 replies %4 state %5 flags %6:")
                    .arg(entry)
                    .arg(h.sent_in_state)
                    .arg(h.sent)
                    .arg(h.replies)
                    .arg(h.state)
                    .arg(h.flags);
        for (const trace_packet *p = h.probes; p; p = p->next_in_hop)
            text += probe(p);
    }
    return text;
}

// The messages of a session's record, read into a fresh session.
bool readBack(const std::vector<std::string> &messages, _velt_session_params *mirror, RecordingRelay *relay)
{
    // One reader keeps state across the calls, so the messages must be fed in the order the
    // encoder produced them.
    ProbeRecordReader reader(mirror);
    bool ended = false;
    // Stops at the first refused message and returns false. Otherwise it returns the ended flag
    // left by the last read, so a record without an end message gives false.
    for (const std::string &message : messages)
        if (!reader.read(message, *relay, &ended))
            return false;
    return ended;
}

// Hand-builds a list message: the kind, a 16-bit entry, a 32-bit member count and the members. A
// count that is not negative overrides the real number of members, so rows can claim a count that
// does not match.
std::string listMessage(int entry, std::initializer_list<uint32_t> members, int count = -1)
{
    WireWriter w(ProbeListMessage);
    w.put<uint16_t>(uint16_t(entry));
    w.put<uint32_t>(uint32_t(count < 0 ? int(members.size()) : count));
    for (const uint32_t member : members)
        w.put<uint32_t>(member);
    return w.bytes;
}

} // namespace

// Registers the std::function alias so QTest data columns can carry it through QFETCH.
Q_DECLARE_METATYPE(SessionShape)

class TestProbeRequest : public QObject
{
    Q_OBJECT

private slots:
    // Sends a session through the whole chain: session to request, request to bytes, bytes back to
    // a request, then the request onto a fresh session. Each option set here must come out
    // unchanged on the far side.
    void sessionOptionsSurviveTheWay()
    {
        _velt_session_params *s = VeltSessionOpen();
        VeltSetupUDPMode(s);
        VeltSetupLengthOfPacket(s, 120);
        s->max_ttl = 12;
        s->timeout_ms = 1500;
        s->scatter_ms = 7.5;
        s->isn = 0xdeadbeef;
        s->verbosity = 3;
        s->print_times = 1;
        s->local_time = 0;
        s->zone_given = 1;
        // Three hours west, written as a negative offset in seconds, paired with its abbreviation
        // below.
        s->zone_offset = -3 * 3600;
        strcpy(s->zone_name, "-03");
        s->target_text = "10.77.1.2";
        const std::string bytes = probe_encode_request(probe_request_from_session(s));

        ProbeRequest decoded;
        std::string refusal;
        QVERIFY2(probe_decode_request(bytes.data(), bytes.size(), &decoded, &refusal), refusal.c_str());
        // A separate session receives the decoded request, so nothing can leak from s except
        // through the bytes.
        _velt_session_params *applied = VeltSessionOpen();
        std::string device;
        probe_apply_request(decoded, applied, &device);
        QCOMPARE(applied->protocol, int(VeltProtocolUDP));
        QCOMPARE(applied->dport, s->dport);
        QCOMPARE(applied->req_length, 120);
        QCOMPARE(applied->max_ttl, 12);
        QCOMPARE(applied->timeout_ms, 1500);
        QCOMPARE(applied->scatter_ms, 7.5);
        QCOMPARE(applied->isn, 0xdeadbeefu);
        QCOMPARE(applied->verbosity, 3);
        QCOMPARE(applied->local_time, 0);
        QCOMPARE(applied->zone_given, 1);
        QCOMPARE(applied->zone_offset, -3 * 3600);
        QCOMPARE(QByteArray(applied->zone_name), QByteArray("-03"));
        QCOMPARE(decoded.target, std::string("10.77.1.2"));
        // The helper looks nothing up and captures only the trace's replies.
        QCOMPARE(applied->resolve, 0);
        QCOMPARE(applied->lookup_as, 0);
        QCOMPARE(applied->reply_filter, 1);
        // Whatever the window's session held for these four, the applied session has fixed values
        // of its own.
        QCOMPARE(applied->user_device, 0);
        VeltSessionClose(applied);
        VeltSessionClose(s);
    }

    // Each row changes one field of a valid request. The reason column is a substring the refusal
    // text must contain, so a row also fails if the request is refused for a different cause.
    void refusedRequests_data()
    {
        QTest::addColumn<std::function<void(ProbeRequest &)>>("change");
        QTest::addColumn<QString>("reason");
        using Change = std::function<void(ProbeRequest &)>;
        QTest::newRow("loopback") << Change([](ProbeRequest &r) { r.target = "127.0.0.1"; }) << "loopback";
        QTest::newRow("loopback, other") << Change([](ProbeRequest &r) { r.target = "127.255.0.9"; }) << "loopback";
        QTest::newRow("multicast") << Change([](ProbeRequest &r) { r.target = "224.0.0.1"; }) << "multicast";
        QTest::newRow("multicast, last") << Change([](ProbeRequest &r) { r.target = "239.255.255.255"; }) << "multicast";
        QTest::newRow("broadcast") << Change([](ProbeRequest &r) { r.target = "255.255.255.255"; }) << "broadcast";
        QTest::newRow("this network") << Change([](ProbeRequest &r) { r.target = "0.1.2.3"; }) << "0.0.0.0/8";
        QTest::newRow("reserved") << Change([](ProbeRequest &r) { r.target = "240.0.0.1"; }) << "reserved";
        QTest::newRow("a name") << Change([](ProbeRequest &r) { r.target = "example"; }) << "not an IPv4";
        QTest::newRow("short form") << Change([](ProbeRequest &r) { r.target = "10.1"; }) << "not an IPv4";
        QTest::newRow("IPv6") << Change([](ProbeRequest &r) { r.target = "::1"; }) << "not an IPv4";
        QTest::newRow("empty") << Change([](ProbeRequest &r) { r.target.clear(); }) << "not an IPv4";
        QTest::newRow("foreign source") << Change([](ProbeRequest &r) { r.source = address("192.0.2.7"); })
                                        << "does not belong";
        QTest::newRow("loopback source") << Change([](ProbeRequest &r) { r.source = address("127.0.0.1"); })
                                         << "does not belong";
        QTest::newRow("protocol") << Change([](ProbeRequest &r) { r.protocol = 5; }) << "method";
        QTest::newRow("negative protocol") << Change([](ProbeRequest &r) { r.protocol = -1; }) << "method";
        QTest::newRow("flags") << Change([](ProbeRequest &r) { r.tcpFlags = 0x12; }) << "flags";
        QTest::newRow("FIN and adaptive") << Change([](ProbeRequest &r) {
            r.finOnly = r.adaptive = 1;
            r.tcpFlags = 1;
        }) << "flags";
        QTest::newRow("switch") << Change([](ProbeRequest &r) { r.breakOnIcmp = 2; }) << "switch";
        // 65536 is one past the 16-bit port range.
        QTest::newRow("port") << Change([](ProbeRequest &r) { r.dport = 65536; }) << "port";
        QTest::newRow("tcp port -1") << Change([](ProbeRequest &r) { r.dport = -1; }) << "port";
        QTest::newRow("udp base -2") << Change([](ProbeRequest &r) {
            r.protocol = VeltProtocolUDP;
            r.dport = -2;
        }) << "port";
        QTest::newRow("udp base 65536") << Change([](ProbeRequest &r) {
            r.protocol = VeltProtocolUDP;
            r.dport = 65536;
        }) << "port";
        QTest::newRow("negative port") << Change([](ProbeRequest &r) { r.sport = -1; }) << "port";
        QTest::newRow("short packet") << Change([](ProbeRequest &r) { r.reqLength = minpacklen - 1; }) << "length";
        QTest::newRow("long packet") << Change([](ProbeRequest &r) { r.reqLength = maxpacklen + 1; }) << "length";
        QTest::newRow("TTL 0") << Change([](ProbeRequest &r) { r.maxTtl = 0; }) << "TTL";
        QTest::newRow("TTL 256") << Change([](ProbeRequest &r) { r.maxTtl = 256; }) << "TTL";
        QTest::newRow("time-out") << Change([](ProbeRequest &r) { r.timeoutMs = 0; }) << "limits";
        QTest::newRow("probes") << Change([](ProbeRequest &r) { r.maxProbes = 101; }) << "limits";
        QTest::newRow("work-ahead") << Change([](ProbeRequest &r) { r.aheadLimit = 0; }) << "limits";
        QTest::newRow("detail") << Change([](ProbeRequest &r) { r.verbosity = 8; }) << "limits";
        QTest::newRow("interval") << Change([](ProbeRequest &r) { r.scatterMs = -1; }) << "interval";
        QTest::newRow("interval NaN") << Change([](ProbeRequest &r) { r.scatterMs = std::nan(""); }) << "interval";
        QTest::newRow("zone a day east") << Change([](ProbeRequest &r) { r.zoneOffset = 86400; }) << "zone";
        QTest::newRow("zone a day west") << Change([](ProbeRequest &r) { r.zoneOffset = -86400; }) << "zone";
        QTest::newRow("zone name empty") << Change([](ProbeRequest &r) { r.zoneName.clear(); }) << "zone";
        // Sixteen characters are refused as malformed while decoding; the fifteen-character name
        // in acceptedLimits passes.
        QTest::newRow("zone name long")
            << Change([](ProbeRequest &r) { r.zoneName = "ABCDEFGHIJKLMNOP"; }) << "malformed";
        QTest::newRow("zone name a format") << Change([](ProbeRequest &r) { r.zoneName = "A%n"; }) << "zone";
        QTest::newRow("zone name with a blank")
            << Change([](ProbeRequest &r) { r.zoneName = "J T"; }) << "zone";
    }
    // The request goes through encoding and decoding, so these refusals come from
    // probe_decode_request, not just from the check function.
    void refusedRequests()
    {
        QFETCH(std::function<void(ProbeRequest &)>, change);
        QFETCH(QString, reason);
        ProbeRequest request = validRequest();
        change(request);
        // The encoder is expected to write even invalid values, since refusing them is left to the
        // decoder.
        const std::string bytes = probe_encode_request(request);
        ProbeRequest decoded;
        std::string refusal;
        QVERIFY(!probe_decode_request(bytes.data(), bytes.size(), &decoded, &refusal));
        // QVERIFY2 prints the actual refusal text when the expected substring is missing.
        QVERIFY2(QString::fromStdString(refusal).contains(reason), refusal.c_str());
    }

    // Rows at the edge of each limit that refusedRequests crosses. For example, TTL 255 passes
    // while 256 fails, and an offset of -86399 passes while -86400 fails.
    void acceptedLimits_data()
    {
        QTest::addColumn<std::function<void(ProbeRequest &)>>("change");
        using Change = std::function<void(ProbeRequest &)>;
        QTest::newRow("plain") << Change([](ProbeRequest &) {});
        QTest::newRow("last unicast") << Change([](ProbeRequest &r) { r.target = "223.255.255.254"; });
        QTest::newRow("TTL 255") << Change([](ProbeRequest &r) { r.maxTtl = 255; });
        QTest::newRow("shortest packet") << Change([](ProbeRequest &r) { r.reqLength = minpacklen; });
        QTest::newRow("longest packet") << Change([](ProbeRequest &r) { r.reqLength = maxpacklen; });
        QTest::newRow("FIN only") << Change([](ProbeRequest &r) {
            r.finOnly = 1;
            r.tcpFlags = 1;
        });
        QTest::newRow("multi-port") << Change([](ProbeRequest &r) { r.protocol = VeltProtocolTCPMultiPort; });
        QTest::newRow("zone +14") << Change([](ProbeRequest &r) {
            r.zoneOffset = 14 * 3600;
            r.zoneName = "+14";
        });
        QTest::newRow("zone a second short of a day west") << Change([](ProbeRequest &r) {
            r.zoneOffset = -86399;
            r.zoneName = "ABCDEFGHIJKLMNO";
        });
    }
    // Calls probe_check_request directly, with no encoding step, so only the checks are tested
    // here.
    void acceptedLimits()
    {
        QFETCH(std::function<void(ProbeRequest &)>, change);
        ProbeRequest request = validRequest();
        change(request);
        std::string refusal;
        QVERIFY2(probe_check_request(request, &refusal), refusal.c_str());
    }

    // Every request a window can make is one the engine runs in-process:
    // the option panels' extremes, set through the setters in the window's
    // order, pass the helper's checks and configure its session alike.
    void windowRequestsAreAccepted_data()
    {
        QTest::addColumn<SessionShape>("options");
        // Builds a row that sets the protocol and then the port text, in that order. UDP goes
        // through its setter, since UDP mode may change more than the protocol field.
        const auto port = [](int protocol, const char *text) {
            return SessionShape([protocol, text](_velt_session_params *s) {
                if (protocol == VeltProtocolUDP)
                    VeltSetupUDPMode(s);
                else
                    s->protocol = protocol;
                VeltSetupDestinationPort(s, text);
            });
        };
        QTest::newRow("udp, port box 0, Smart off") << port(VeltProtocolUDP, "0");
        QTest::newRow("udp, port box 65535") << port(VeltProtocolUDP, "65535");
        QTest::newRow("udp, Smart on") << SessionShape([](_velt_session_params *s) { VeltSetupUDPMode(s); });
        QTest::newRow("tcp, port 0") << port(VeltProtocolTCP, "0");
        QTest::newRow("tcp, port 65535") << port(VeltProtocolTCP, "65535");
        QTest::newRow("multi-port, port 65535") << port(VeltProtocolTCPMultiPort, "65535");
        QTest::newRow("icmp, port 0") << port(VeltProtocolICMP, "0");
        QTest::newRow("udp, port 1, TTL 255") << SessionShape([](_velt_session_params *s) {
            VeltSetupUDPMode(s);
            s->max_ttl = 255;
            VeltSetupDestinationPort(s, "65535");
        });
        QTest::newRow("source port 0")
            << SessionShape([](_velt_session_params *s) { VeltSetupSourcePort(s, 0); });
        QTest::newRow("source port 65535")
            << SessionShape([](_velt_session_params *s) { VeltSetupSourcePort(s, 65535); });
        QTest::newRow("random source port") << SessionShape([](_velt_session_params *s) {
            s->random_sport = 1;
            // The sum is 65049, a value a random source port could take.
            s->sport = 32525 + 32524;
        });
        QTest::newRow("shortest length")
            << SessionShape([](_velt_session_params *s) { VeltSetupLengthOfPacket(s, 64); });
        QTest::newRow("longest length")
            << SessionShape([](_velt_session_params *s) { VeltSetupLengthOfPacket(s, 16384); });
        QTest::newRow("FIN, shortest time-out, TTL 1") << SessionShape([](_velt_session_params *s) {
            VeltSetupFIN(s);
            s->timeout_ms = 100;
            s->max_ttl = 1;
        });
        QTest::newRow("adaptive, longest time-out, highest ISN") << SessionShape([](_velt_session_params *s) {
            VeltSetupAdaptiveMode(s);
            s->timeout_ms = 100000;
            s->isn = 65535;
            s->tos_min_delay = 1;
        });
        QTest::newRow("trace details, least") << SessionShape([](_velt_session_params *s) {
            s->ahead_limit = 1;
            s->scatter_ms = 1;
            s->break_on_icmp = 0;
            s->min_probes = 1;
            s->max_probes = 1;
        });
        QTest::newRow("trace details, most") << SessionShape([](_velt_session_params *s) {
            s->ahead_limit = 255;
            s->scatter_ms = 100;
            s->min_probes = 100;
            s->max_probes = 1;
        });
        QTest::newRow("UTC times") << SessionShape([](_velt_session_params *s) { VeltSetupUTCTimes(s); });
    }
    void windowRequestsAreAccepted()
    {
        QFETCH(SessionShape, options);
        // The callbacks are installed before any setter runs, because the setters may warn at the
        // extreme values.
        VeltInitializeCallbacks(ignore, ignore); // the setters' warnings
        _velt_session_params *s = VeltSessionOpen();
        s->print_times = 1;
        options(s);
        // Turned off before the request is built, matching the resolve value the helper side
        // applies.
        VeltSetupDisableResolver(s);
        s->verbosity = 3;
        s->target_text = "10.77.3.2";
        const std::string bytes = probe_encode_request(probe_request_from_session(s));
        ProbeRequest decoded;
        std::string refusal;
        QVERIFY2(probe_decode_request(bytes.data(), bytes.size(), &decoded, &refusal), refusal.c_str());
        _velt_session_params *helpers = VeltSessionOpen();
        std::string device;
        probe_apply_request(decoded, helpers, &device);
        // Each pointer-to-member in one initializer list must have the same type. The double, ISN
        // and flag fields are therefore compared separately below.
        for (const auto &field : {&_velt_session_params::protocol, &_velt_session_params::dport,
                                  &_velt_session_params::sport, &_velt_session_params::req_length,
                                  &_velt_session_params::max_ttl, &_velt_session_params::timeout_ms,
                                  &_velt_session_params::ahead_limit, &_velt_session_params::min_probes,
                                  &_velt_session_params::max_probes, &_velt_session_params::fin_only,
                                  &_velt_session_params::adaptive, &_velt_session_params::random_sport,
                                  &_velt_session_params::local_time, &_velt_session_params::break_on_icmp})
            QCOMPARE(helpers->*field, s->*field);
        QCOMPARE(helpers->scatter_ms, s->scatter_ms);
        QCOMPARE(helpers->isn, s->isn);
        QCOMPARE(helpers->tcp_flags, s->tcp_flags);
        VeltSessionClose(helpers);
        VeltSessionClose(s);
        // Restores null callbacks after each row.
        VeltInitializeCallbacks(nullptr, nullptr);
    }

    // A window's request carries its zone at the trace's start, offset and
    // abbreviation; an abbreviation the helper would refuse travels as the
    // offset in numbers.
    void windowZoneTravels_data()
    {
        // Each row gives a TZ value, the east-positive offset in seconds the request must carry,
        // and the abbreviation it must send. For example, JST-9 yields 32400 and <-03>3 yields
        // -10800.
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("name");
        QTest::newRow("JST") << QByteArray("JST-9") << 9 * 3600 << "JST";
        QTest::newRow("+0545") << QByteArray("<+0545>-5:45") << 5 * 3600 + 45 * 60 << "+0545";
        QTest::newRow("-03") << QByteArray("<-03>3") << -3 * 3600 << "-03";
        QTest::newRow("UTC") << QByteArray("UTC0") << 0 << "UTC";
        // The abbreviation "A B" contains a blank, which the check refuses, so the name must
        // arrive as the offset in digits: -5400 seconds becomes "-0130".
        QTest::newRow("a zone file naming it with a blank")
            << QByteArray("file") << -(3600 + 30 * 60) << "-0130";
    }
    void windowZoneTravels()
    {
        QFETCH(QByteArray, zone);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        if (zone == "file") {
            // The smallest zone file: no transitions, one type, 1:30 west of
            // UTC, abbreviated "A B".
            QByteArray file("TZif");
            // In the TZif layout, the four magic bytes are followed by a version byte and fifteen
            // reserved bytes; all sixteen are zero here.
            file += QByteArray(16, '\0');
            // Writes the six header counts in their standard order: UT-indicator,
            // standard-indicator, leap-second, transition, type and abbreviation-character counts.
            // Only one local time type and four abbreviation bytes are declared.
            for (const int count : {0, 0, 0, 0, 1, 4})
                file += QByteArray::fromHex(QByteArray::number(count, 16).rightJustified(8, '0'));
            // Writes the single type record: a four-byte UT offset, a zero isdst byte and
            // abbreviation index 0. Then come the four abbreviation bytes, the fourth being the
            // terminating null that QByteArray("A B", 4) copies.
            file += QByteArray::fromHex("ffffeae8") + '\0' + '\0' + QByteArray("A B", 4);
            QFile out(folder.filePath("zone"));
            QVERIFY(out.open(QIODevice::WriteOnly) && out.write(file) == file.size());
            out.close();
            // Points the zone at the file's path, encoded for the file system.
            zone = QFile::encodeName(out.fileName());
        }
        // The request is built while this object is alive, so it sees the zone set up from the
        // row's value.
        const ProcessZone window(zone.constData());
        _velt_session_params *s = VeltSessionOpen();
        s->target_text = "10.77.1.2";
        const ProbeRequest request = probe_request_from_session(s);
        // QTEST compares against the row's "offset" column by name.
        QTEST(int(request.zoneOffset), "offset");
        QTEST(QString::fromStdString(request.zoneName), "name");
        std::string refusal;
        // Whatever the zone, the request built from it must pass the helper's checks.
        QVERIFY2(probe_check_request(request, &refusal), refusal.c_str());
        VeltSessionClose(s);
    }

    // Every cut of a valid request, and one byte too many, is refused.
    void malformedBytesAreRefused()
    {
        const std::string bytes = probe_encode_request(validRequest());
        ProbeRequest decoded;
        std::string refusal;
        // Every prefix from zero bytes to one short of the full length must be refused.
        for (size_t length = 0; length < bytes.size(); ++length)
            QVERIFY(!probe_decode_request(bytes.data(), length, &decoded, &refusal));
        // One trailing byte is enough to refuse the message, so the decoder must consume exactly
        // the bytes it was given.
        QVERIFY(!probe_decode_request((bytes + '\0').data(), bytes.size() + 1, &decoded, &refusal));
        std::string wrongKind = bytes;
        // The first byte names the message kind; a record-open kind in place of a request must be
        // refused.
        wrongKind[0] = ProbeOpenMessage;
        QVERIFY(!probe_decode_request(wrongKind.data(), wrongKind.size(), &decoded, &refusal));
        // A target text that claims more bytes than there are.
        std::string longTarget = bytes;
        // This relies on the target text being encoded last, after a four-byte length. It writes
        // 100 into the first of those four bytes, so the length claims more bytes than remain
        // after it.
        longTarget[bytes.size() - validRequest().target.size() - 4] = 100;
        QVERIFY(!probe_decode_request(longTarget.data(), longTarget.size(), &decoded, &refusal));
        // The untouched bytes still decode, which shows each refusal above came from its own
        // change.
        QVERIFY(probe_decode_request(bytes.data(), bytes.size(), &decoded, &refusal));
    }

    // The record of a finished trace rebuilds the hop table and both probe
    // lists in their order (newest first), and the end comes last.
    void recordRebuildsTheTrace()
    {
        _velt_session_params *s = VeltSessionOpen();
        // The reader side must rebuild the hop table; the source table here is zeroed by calloc.
        s->hops = static_cast<hop_info *>(calloc(hop_info_size, sizeof(hop_info)));
        s->protocol = VeltProtocolTCP;
        s->num_hops = 2;
        s->path_end_known = 1;
        s->hilength = 3;
        s->target_state = 1;
        s->local_addr.s_addr = address("10.77.1.1");
        s->target_addr.s_addr = address("10.77.3.2");
        s->device = strdup("veth0");
        // Entries 1 and 2 get a reply count, a state and flags so the hop table's per-entry fields
        // are checked, not just its lists.
        s->hops[1].replies = 1;
        s->hops[1].state = 18;
        s->hops[2].flags = 1;
        addProbe(s, 0, 1, nullptr);
        addProbe(s, 1, 2, "10.77.2.1");
        addProbe(s, -1, 3, nullptr);
        for (uint32_t key = 4; key < 600; ++key) // more than one batch
            addProbe(s, short(key % 3), key, key % 2 ? "10.77.3.2" : nullptr);

        _velt_session_params *mirror = VeltSessionOpen();
        ProbeRecordReader reader(mirror);
        RecordingRelay relay;
        // The end code is 0 and there is no message, so the end message must report success.
        const std::vector<std::string> messages = probe_encode_record(s, 0, nullptr);
        QVERIFY(messages.size() > 3);
        for (size_t i = 0; i < messages.size(); ++i) {
            bool ended = false;
            QVERIFY(reader.read(messages[i], relay, &ended));
            // Only the last message may set ended; an earlier end would cut the record short.
            QCOMPARE(ended, i + 1 == messages.size());
        }
        // Exactly one end reached the relay over all the messages.
        QCOMPARE(relay.ends.load(), 1);
        QCOMPARE(relay.endCode, 0);
        QCOMPARE(mirror->num_hops, 2);
        QCOMPARE(mirror->path_end_known, 1);
        QCOMPARE(mirror->hilength, 3);
        QCOMPARE(mirror->target_state, 1);
        QCOMPARE(mirror->local_addr.s_addr, s->local_addr.s_addr);
        QCOMPARE(mirror->target_addr.s_addr, s->target_addr.s_addr);
        QCOMPARE(QByteArray(mirror->device), QByteArray("veth0"));
        QCOMPARE(mirror->hops[1].state, uint16_t(18));
        QCOMPARE(mirror->hops[2].flags, uint16_t(1));
        const trace_packet *a = s->probes, *b = mirror->probes;
        for (; a && b; a = a->next_probe, b = b->next_probe) {
            QCOMPARE(b->key, a->key);
            QCOMPARE(b->hop, a->hop);
            QCOMPARE(b->replier.s_addr, a->replier.s_addr);
            QCOMPARE(b->reply_time.tv_usec, a->reply_time.tv_usec);
            QCOMPARE(b->packet[template_tcp_offset + 13], a->packet[template_tcp_offset + 13]);
        }
        QVERIFY(!a && !b);
        // Checks the order of hop lists 0 to 2 key by key. The probe with hop -1 must appear in
        // none of them.
        for (int hop = 0; hop < 3; ++hop) {
            const trace_packet *x = s->hops[hop].probes, *y = mirror->hops[hop].probes;
            for (; x && y; x = x->next_in_hop, y = y->next_in_hop)
                QCOMPARE(y->key, x->key);
            QVERIFY(!x && !y);
        }
        VeltSessionClose(mirror);
        VeltSessionClose(s);
    }

    // Every hop list comes back with its members in order, also where a
    // probe's list is not its hop: path-end probes the conclusions moved,
    // RFC 1393 requests in the request entry with hop 0 and the reply
    // records at the session list's end but at the front of their hop's.
    void recordKeepsEveryList_data()
    {
        // Each row shapes the source session before recording; the test then compares the
        // describe() text of the source and the rebuilt session.
        QTest::addColumn<SessionShape>("shape");
        QTest::newRow("tcp") << SessionShape([](_velt_session_params *s) {
            s->protocol = VeltProtocolTCP;
            // Both target_state and the probe codes here are set to -1.
            s->target_state = -1;
            lateTargetReply(s, -1, false);
        });
        QTest::newRow("udp") << SessionShape([](_velt_session_params *s) {
            VeltSetupUDPMode(s);
            s->dport = 33434;
            lateTargetReply(s, 3, false);
        });
        QTest::newRow("multi-port") << SessionShape([](_velt_session_params *s) {
            s->protocol = VeltProtocolTCPMultiPort;
            lateTargetReply(s, -1, true);
        });
        QTest::newRow("icmp") << SessionShape([](_velt_session_params *s) {
            s->protocol = VeltProtocolICMP;
            file(s, 0, 0, 1, "10.77.1.2");
            file(s, 1, 1, 2, "10.77.2.2", 1); // host unreachable
            file(s, 2, 2, 3, "10.77.3.2", -1, true);
            file(s, -1, -1, 4); // in no hop list
            s->hops[0].flags = s->hops[1].flags = 1;
            s->num_hops = 2;
            s->path_end_known = 1;
            s->hilength = 3;
        });
        QTest::newRow("rfc1393") << SessionShape([](_velt_session_params *s) {
            s->protocol = VeltProtocolRFC1393;
            // The last hop entry holds the requests, each filed with hop 0. Their replies are
            // appended at the session list's end and filed at the front of their hop's list.
            const int requests = hop_info_size - 1;
            trace_packet *first = file(s, requests, 0, 1, "10.77.3.2", -1, true);
            file(s, requests, 0, 2);
            file(s, requests, 0, 3, "10.77.3.2", -1);
            for (short hop = 0; hop < 2; ++hop)
                file(s, hop, hop, 1, hop ? "10.77.2.2" : "10.77.1.2", 30, false, true);
            file(s, 2, 2, 1, "10.77.3.2", -1, true, true);
            file(s, 2, 2, 3, "10.77.3.2", -1, false, true);
            first->hop = 2; // moved to the path end
            s->num_hops = 2;
            s->path_end_known = 1;
            s->hilength = 3;
        });
        QTest::newRow("lists of more than one message") << SessionShape([](_velt_session_params *s) {
            // 9000 probes alternate between entries 0 and 200, and keys not divisible by 3 are
            // answered. Each hop list is then long enough to need more than one list message.
            for (uint32_t key = 1; key <= 9000; ++key)
                file(s, key % 2 ? 0 : 200, key % 2 ? 0 : 200, key, key % 3 ? "10.77.1.2" : nullptr);
            s->hilength = 201;
        });
    }
    void recordKeepsEveryList()
    {
        QFETCH(SessionShape, shape);
        _velt_session_params *s = VeltSessionOpen();
        s->hops = static_cast<hop_info *>(calloc(hop_info_size, sizeof(hop_info)));
        s->local_addr.s_addr = address("10.77.1.1");
        s->target_addr.s_addr = address("10.77.3.2");
        shape(s);
        // The summary's reply count comes from the probes' reply timestamps, matching what file
        // recorded.
        for (const trace_packet *p = s->probes; p; p = p->next_probe)
            s->replies += p->reply_time.tv_sec != 0;

        _velt_session_params *mirror = VeltSessionOpen();
        RecordingRelay relay;
        // readBack fails on any refused message or a missing end. The comparison then covers the
        // summary, the hop entries and both list orders at once.
        QVERIFY(readBack(probe_encode_record(s, 0, nullptr), mirror, &relay));
        QCOMPARE(describe(mirror), describe(s));
        VeltSessionClose(mirror);
        VeltSessionClose(s);
    }

    // A list message is refused, and links nothing, when it names an
    // entry outside the table, a probe not read yet or listed already
    // (which could make a list loop), more or fewer members than it
    // holds, or comes before the hop table.
    void malformedListIsRefused_data()
    {
        // The list column holds raw message bytes. beforeHops sends the message before anything
        // else has been read.
        QTest::addColumn<std::string>("list");
        QTest::addColumn<bool>("beforeHops");
        // hop_info_size is one past the last entry.
        QTest::newRow("entry outside the table") << listMessage(hop_info_size, {0}) << false;
        QTest::newRow("probe not read") << listMessage(3, {2}) << false;
        // Listing the same member twice would link the probe to itself and make the list loop.
        QTest::newRow("probe twice") << listMessage(3, {1, 1}) << false;
        QTest::newRow("probe in another list") << listMessage(3, {0}) << false;
        QTest::newRow("more members than sent") << listMessage(3, {1}, 2) << false;
        QTest::newRow("fewer members than sent") << listMessage(3, {1, 0}, 1) << false;
        // A count far above the members it holds must be refused, whatever the message length.
        QTest::newRow("too many members") << listMessage(3, {1}, 100000) << false;
        // Six bytes are the kind, the two-byte entry and three of the four count bytes.
        QTest::newRow("cut short") << listMessage(3, {1}).substr(0, 6) << false;
        QTest::newRow("before the hop table") << listMessage(3, {1}) << true;
    }
    void malformedListIsRefused()
    {
        QFETCH(std::string, list);
        QFETCH(bool, beforeHops);
        _velt_session_params *s = VeltSessionOpen();
        s->hops = static_cast<hop_info *>(calloc(hop_info_size, sizeof(hop_info)));
        // Key 7 goes in entry 1 with a reply, and key 8 in entry 2 without one. Their two list
        // messages come after the record and probe messages.
        file(s, 1, 1, 7, "10.77.2.2");
        file(s, 2, 2, 8);
        const std::vector<std::string> messages = probe_encode_record(s, 0, nullptr);
        QCOMPARE(messages.size(), size_t(5)); // record, probes, two lists, end
        _velt_session_params *mirror = VeltSessionOpen();
        ProbeRecordReader reader(mirror);
        RecordingRelay relay;
        bool ended = false;
        if (beforeHops) {
            QVERIFY(!reader.read(list, relay, &ended));
            VeltSessionClose(mirror);
            VeltSessionClose(s);
            return;
        }
        // The record, the probes and entry 1's list are read first, so member 0 is already listed
        // and member 1 is still free.
        for (size_t i = 0; i < 3; ++i) // the first probe (7) is listed in entry 1
            QVERIFY(reader.read(messages[i], relay, &ended));
        QVERIFY(!reader.read(list, relay, &ended));
        // A refused list links nothing, either in entry 3 or in the last entry.
        QVERIFY(mirror->hops[3].probes == nullptr);
        QVERIFY(mirror->hops[hop_info_size - 1].probes == nullptr);
        // The probe of entry 2 is still free to be listed where it belongs.
        QVERIFY(reader.read(messages[3], relay, &ended));
        QVERIFY(reader.read(messages[4], relay, &ended));
        QVERIFY(ended);
        // The rebuilt session matches the source in full, so the refused message left no trace.
        QCOMPARE(describe(mirror), describe(s));
        VeltSessionClose(mirror);
        VeltSessionClose(s);
    }

    // A record message that names a hop outside the table, or probes
    // before the hop table, is malformed; nothing is linked.
    void malformedRecordIsRefused()
    {
        _velt_session_params *s = VeltSessionOpen();
        s->hops = static_cast<hop_info *>(calloc(hop_info_size, sizeof(hop_info)));
        addProbe(s, 1, 7, "10.77.2.1");
        // The record is encoded with an error code and text, which the end message must carry to
        // the relay.
        const std::vector<std::string> messages = probe_encode_record(s, ERR_SENDTO, "Raw TCP Sockets are disabled");
        _velt_session_params *mirror = VeltSessionOpen();
        ProbeRecordReader reader(mirror);
        RecordingRelay relay;
        bool ended = false;
        // Probe messages are refused until the record message that carries the hop table has been
        // read.
        QVERIFY(!reader.read(messages[1], relay, &ended)); // probes before the hop table
        std::string badHop = messages[1];
        // The layout is one kind byte and three four-byte fields, then the hop as a 16-bit value
        // with its low byte first. Writing 0xff and then 0x7f makes the hop 32767.
        badHop[1 + 4 + 4 + 4] = char(0xff); // the hop's low byte: hop 255 + ...
        badHop[1 + 4 + 4 + 4 + 1] = char(0x7f);
        QVERIFY(reader.read(messages[0], relay, &ended));
        QVERIFY(!reader.read(badHop, relay, &ended));
        // A probe message one byte short is refused as well.
        QVERIFY(!reader.read(messages[1].substr(0, messages[1].size() - 1), relay, &ended));
        // None of the three refusals linked any probe into the rebuilt session.
        QVERIFY(mirror->probes == nullptr);
        // The genuine messages after the record still read in order, so the refusals did not stop
        // the reader.
        for (size_t i = 1; i < messages.size(); ++i)
            QVERIFY(reader.read(messages[i], relay, &ended));
        QVERIFY(ended);
        // The end code and text passed to probe_encode_record reach the relay unchanged.
        QCOMPARE(relay.endCode, int(ERR_SENDTO));
        QCOMPARE(relay.endMessage, std::string("Raw TCP Sockets are disabled"));
        VeltSessionClose(mirror);
        VeltSessionClose(s);
    }
};

// Runs the tests with a core application and no GUI. The moc output is included because the
// Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestProbeRequest)
#include "tst_proberequest.moc"
