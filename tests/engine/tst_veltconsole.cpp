// Console handlers: the text of every event and error, the verbosity and
// quiet gates, the labels, and the statuses of fatal codes.
#include "ownedsession.h"
#include "processlocale.h"
#include "streamcapture.h"
#include "velt.h"
#include "veltmessages.h"

#include <QtTest>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <functional>

namespace
{

// Storage that parameters of a row point into; reset for every row.
struct Fixture {
    // Integer parameters for events and errors that take an int array. Rows read ints[0] alone (a
    // hop index, a TTL, a port span) or all three (the scheduler row). Because a new Fixture is
    // made for each row, slots a row does not set stay zero.
    int ints[3] = {};
    short shortValue = 0;
    // Four 64-byte scratch packets holding IP, UDP, TCP or ICMP headers in network byte order. The
    // ICMP dump row uses all four at once, as outer IP header, quoted IP header, UDP header and
    // ICMP header.
    unsigned char bytes[4][64] = {};
    // Used as the answered probe in packetInfo rows and as the reply's probe in the reply rows.
    // Its packet buffer also serves as the template that the checksum events read.
    trace_packet probe{};
    velt_sent_info sent{};
    velt_reply_info reply{};
    velt_icmp_dump dump{};
    hop_info hop{};
    velt_bad_state bad{};
    // Parameter of EVT_PACKET_INFO. The packetInfo rows point its probe member at the probe field
    // above, so the fixture must outlive the handler call.
    _packetinfoevtparam info{};
    // Room for strings the handlers print verbatim (free text, host names, capture error texts).
    // Every string copied in here is well under 64 bytes.
    char text[64] = {};
};

// On a string inet_pton cannot parse, it returns 0 and leaves the value-initialised address as all
// zero bits. The result is therefore defined even for bad input.
in_addr ip(const char *text)
{
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return a;
}

// Writes the low 16 bits big-endian, the byte order the handlers decode from headers. For example,
// 0xbeef stores 0xbe at offset and 0xef at offset + 1. Bits above 16 are dropped by the conversion
// to unsigned char.
void put16(unsigned char *p, int offset, unsigned v)
{
    p[offset] = v >> 8;
    p[offset + 1] = v & 0xff;
}

// High half first, so 4000000000 (0xEE6B2800) lands as EE 6B 28 00, the network-order form of a
// TCP sequence number.
void put32(unsigned char *p, int offset, uint32_t v)
{
    put16(p, offset, v >> 16);
    put16(p, offset + 2, v & 0xffff);
}

// Returns the parameter to pass.
using Setup = std::function<void *(_velt_session_params *, Fixture &)>;

// Setup for rows whose handler takes no parameter and reads only session fields left as
// VeltSessionOpen set them.
void *none(_velt_session_params *, Fixture &)
{
    return nullptr;
}

// An answered probe sent at 10.000 s and answered at 10.0125 s.
trace_packet *answered(Fixture &f, int code, const char *replier)
{
    // The code is stored as given. Rows use -2 for an ordinary time-exceeded reply, -1 for a reply
    // from the target, and positive values for ICMP unreachable codes. The 12500 µs gap between
    // send and reply is what the rows expect to see printed as "12.5".
    f.probe.code = code;
    f.probe.send_time = {10, 0};
    f.probe.reply_time = {10, 12500};
    f.probe.replier = ip(replier);
    return &f.probe;
}

} // namespace

// Lets QTest::addColumn<Setup> and QFETCH keep a std::function inside the QVariant-based test
// data. Without it the Setup column would not compile.
Q_DECLARE_METATYPE(Setup)

class TestVeltConsole : public QObject
{
    Q_OBJECT

    void addRow(const char *name, bool error, int code, Setup setup, const QString &out,
                const QString &err = QString(), int status = 0)
    {
        // The order of the streamed values must match the addColumn calls in texts_data. By
        // default, rows expect nothing on stderr and a status of 0.
        QTest::newRow(name) << error << code << setup << out << err << status;
    }

private slots:
    // Each row names the code it drives and which handler gets it (error true means the error
    // handler). A setup lambda edits the fresh session and returns the handler's parameter. The
    // expected stdout, stderr and final session status complete the row. The generic lambdas
    // convert to Setup because their auto parameters deduce the session pointer and Fixture
    // reference.
    void texts_data()
    {
        QTest::addColumn<bool>("error");
        QTest::addColumn<int>("code");
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::addColumn<int>("status");

        // Events.
        addRow("1 auto ports", false, EVT_AUTO_PORTS, none,
               "Autoconfigured to source port 53, destination port 80.\n");
        addRow(
            "2 local endpoint tcp", false, EVT_LOCAL_ENDPOINT,
            [](auto s, auto &) -> void * {
                s->local_addr = ip("10.0.0.1");
                return nullptr;
            },
            "10.0.0.1:53\n");
        // With random_sport set, the configured sport is shown with a marker. Without it, the TCP
        // row above prints the default 53 and no marker.
        addRow(
            "2 local endpoint random", false, EVT_LOCAL_ENDPOINT,
            [](auto s, auto &) -> void * {
                s->local_addr = ip("10.0.0.1");
                s->random_sport = 1;
                s->sport = 40000;
                return nullptr;
            },
            "10.0.0.1:40000 (pseudo-random)\n");
        // ICMP has no port, so only the local address is printed.
        addRow(
            "2 local endpoint icmp", false, EVT_LOCAL_ENDPOINT,
            [](auto s, auto &) -> void * {
                s->local_addr = ip("10.0.0.1");
                s->protocol = VeltProtocolICMP;
                return nullptr;
            },
            "10.0.0.1\n");
        addRow(
            "3 sent tcp", false, EVT_SENT,
            [](auto, auto &f) -> void * {
                // Aggregate order follows velt_sent_info. The expected text shows 5 as the TTL,
                // 4000000000 as SEQ (printed unsigned, above 2^31) and 0x12 as FLAGS. 0x12 is the
                // ACK bit 0x10 plus the SYN bit 0x02.
                f.sent = {4, 4000000000u, 0x12, 5};
                return &f.sent;
            },
            "SENT TCP  TTL=5 SEQ=4000000000 FLAGS=0x12 ( ACK SYN )\n");
        addRow(
            "3 sent udp", false, EVT_SENT,
            [](auto s, auto &f) -> void * {
                s->protocol = VeltProtocolUDP;
                s->dport = 33433;
                // The expected DPORT 33438 lies 5 above the base port 33433. For UDP, only TTL and
                // DPORT appear, with no SEQ or FLAGS.
                f.sent = {4, 0, 0, 5};
                return &f.sent;
            },
            "SENT UDP  TTL=5 DPORT=33438\n");
        addRow(
            "3 sent icmp", false, EVT_SENT,
            [](auto s, auto &f) -> void * {
                s->protocol = VeltProtocolICMP;
                // The console style puts two spaces after the protocol name. The log style,
                // checked in logStyle, uses one.
                f.sent = {0, 1, 0, 1};
                return &f.sent;
            },
            "SENT ICMP  TTL=1\n");
        // A fresh session has no payload, which prints as length 0 and the word EMPTY.
        addRow("4 payload empty", false, EVT_PAYLOAD, none, "Payload:  Length=0  Contents=EMPTY\n");
        addRow(
            "6 tcp checksum", false, EVT_TCP_CHECKSUM,
            [](auto, auto &f) -> void * {
                // Bytes 16–17 of a TCP header hold the checksum. The handler reads it from that
                // spot in the template and prints it in lowercase hex.
                put16(f.probe.packet, template_tcp_offset + 16, 0xbeef);
                return f.probe.packet;
            },
            "TCP Checksum = 0xbeef\n");
        addRow(
            "5 udp checksum", false, EVT_UDP_CHECKSUM,
            [](auto, auto &f) -> void * {
                // Bytes 6–7 of a UDP header hold its checksum.
                put16(f.probe.packet, template_udp_offset + 6, 0x1234);
                return f.probe.packet;
            },
            "UDP Checksum = 0x1234\n");
        addRow(
            "8 concluding", false, EVT_CONCLUDING,
            [](auto s, auto &) -> void * {
                // The printed count is num_hops + 1: 6 gives "7 hops".
                s->num_hops = 6;
                return nullptr;
            },
            "Concluding with 7 hops.\n");
        addRow(
            "9 report begin, path end known", false, EVT_REPORT_BEGIN,
            [](auto s, auto &) -> void * {
                // Taken together, these report-begin rows show the following. A nonzero num_hops
                // or a set path_end_known prints "T". A default session prints a bare newline.
                // Quiet or any verbosity prints nothing at all.
                s->num_hops = 3;
                return nullptr;
            },
            "T\n");
        addRow(
            "9 report begin, target one hop away", false, EVT_REPORT_BEGIN,
            [](auto s, auto &) -> void * {
                s->num_hops = 0;
                s->path_end_known = 1;
                return nullptr;
            },
            "T\n");
        addRow("9 report begin, path end unknown", false, EVT_REPORT_BEGIN, none, "\n");
        addRow(
            "9 report begin, quiet", false, EVT_REPORT_BEGIN,
            [](auto s, auto &) -> void * {
                s->quiet = 1;
                return nullptr;
            },
            "");
        addRow(
            "9 report begin, verbose", false, EVT_REPORT_BEGIN,
            [](auto s, auto &) -> void * {
                s->verbosity = 1;
                return nullptr;
            },
            "");
        // With as_cymru left at zero, the bulk AS source is reported as Nedrik.
        addRow("10 nedrik", false, EVT_AS_SOURCE, none, "Using Nedrik for bulk AS resolution...\n");
        addRow(
            "10 cymru", false, EVT_AS_SOURCE,
            [](auto s, auto &) -> void * {
                s->as_cymru = 1;
                return nullptr;
            },
            "Using Cymru for bulk AS resolution...\n");
        addRow(
            "11 header tcp", false, EVT_REPORT_HEADER,
            [](auto s, auto &f) -> void * {
                // With resolve at 0, the target is printed numerically. The default TCP port 80
                // follows the address.
                s->resolve = 0;
                s->target_addr = ip("10.9.9.9");
                f.ints[0] = 4;
                return f.ints;
            },
            "TTL Velt trace to 10.9.9.9:80/tcp\n");
        addRow(
            "11 header udp", false, EVT_REPORT_HEADER,
            [](auto s, auto &f) -> void * {
                s->resolve = 0;
                // The UDP port range runs from dport to dport + ints[0]: 33433 + 4 = 33437.
                s->protocol = VeltProtocolUDP;
                s->dport = 33433;
                s->target_addr = ip("10.9.9.9");
                f.ints[0] = 4;
                return f.ints;
            },
            "TTL Velt trace to 10.9.9.9:33433-33437/udp\n");
        addRow(
            "11 header rfc1393", false, EVT_REPORT_HEADER,
            [](auto s, auto &f) -> void * {
                s->resolve = 0;
                s->protocol = VeltProtocolRFC1393;
                s->target_addr = ip("10.9.9.9");
                // RFC 1393 shows no port. ints stays all zero and is not reflected in the text.
                return f.ints;
            },
            "TTL Velt trace to 10.9.9.9/rfc1393\n");
        addRow(
            "12 one silent TTL", false, EVT_NEGLECTED,
            [](auto, auto &f) -> void * {
                // ints[0] is the last silent TTL and ints[1] the run length. A run of 1 prints the
                // singular "TTL 4".
                f.ints[0] = 4;
                f.ints[1] = 1;
                return f.ints;
            },
            "**  [neglected] no reply packets received from TTL 4\n");
        addRow(
            "12 run of three", false, EVT_NEGLECTED,
            [](auto, auto &f) -> void * {
                // The run starts at 7 − 3 + 1 = 5 and is printed as a range in plural form.
                f.ints[0] = 7;
                f.ints[1] = 3;
                return f.ints;
            },
            "**  [neglected] no reply packets received from TTLs 5 through 7\n");
        addRow("13 stateful", false, EVT_STATEFUL_FIREWALL, none,
               "**  [firewall] the next gateway may statefully inspect packets\n");
        addRow("14 flag filter", false, EVT_FLAG_FILTER, none,
               "**  [firewall] the next gateway may implement a flag-based state filter\n");
        addRow("15 bsd bug", false, EVT_BSD_BUG, none,
               "**  [4.2-3 BSD bug?] the next gateway may errantly reply with reused TTLs\n");
        addRow(
            "16 hop", false, EVT_HOP,
            [](auto, auto &f) -> void * {
                // Hop indexes are zero-based. Index 2 prints as hop 3, padded to width 2 and
                // followed by a space.
                f.ints[0] = 2;
                return f.ints;
            },
            " 3 ");
        addRow("18 hop end", false, EVT_HOP_END, none, "ms\n");
        addRow(
            "19 no reply tcp", false, EVT_NO_TARGET_REPLY, [](auto, auto &f) -> void * { return f.ints; },
            "**  [80/tcp no reply from target]  Try advanced options.\n");
        addRow(
            "19 sequence anomaly", false, EVT_NO_TARGET_REPLY,
            [](auto s, auto &f) -> void * {
                // seq_anomaly replaces the "no reply" wording with "sequence anomaly" and keeps
                // the TCP port and advice.
                s->seq_anomaly = 1;
                return f.ints;
            },
            "**  [80/tcp sequence anomaly from target]  Try advanced options.\n");
        addRow(
            "19 no reply udp", false, EVT_NO_TARGET_REPLY,
            [](auto s, auto &f) -> void * {
                s->protocol = VeltProtocolUDP;
                s->dport = 33433;
                // The range end is dport + ints[0] = 33433 + 29 = 33462. The UDP text carries no
                // "Try advanced options." suffix.
                f.ints[0] = 29;
                return f.ints;
            },
            "**  [33433-33462/udp no reply from target]\n");
        addRow(
            "19 no reply icmp", false, EVT_NO_TARGET_REPLY,
            [](auto s, auto &f) -> void * {
                s->protocol = VeltProtocolICMP;
                return f.ints;
            },
            "**  [icmp no reply from target]  Try advanced options.\n");
        // EVT_DONE prints nothing and sets the session status to -100.
        addRow("21 done", false, EVT_DONE, none, "", "", -100);
        addRow(
            "22 no reply on ttl", false, EVT_NO_REPLY_ON_TTL,
            [](auto, auto &f) -> void * {
                f.ints[0] = 6;
                return f.ints;
            },
            "No reply on TTL 6\n");
        addRow("23 timeout mark", false, EVT_TIMEOUT_MARK, none, "*");
        addRow(
            "24 resending", false, EVT_RESENDING,
            [](auto, auto &f) -> void * {
                f.ints[0] = 3;
                return f.ints;
            },
            "TTL 3 timed out, (resending)\n");
        addRow(
            "26 scheduler", false, EVT_SCHEDULER_STATE,
            [](auto s, auto &f) -> void * {
                // The ints print as last_return, no_reply and need_reply in that order.
                // ahead_limit 5 is computed from hilength 4 and num_hops 0, since none of the ints
                // holds 5.
                s->hilength = 4;
                s->num_hops = 0;
                f.ints[0] = 1;
                f.ints[1] = 2;
                f.ints[2] = 3;
                return f.ints;
            },
            "| hilength 4, last_return 1\n| no_reply 2, ahead_limit 5\n| num_hops 0, need_reply 3\n");
        // Ends with two spaces and no newline, so the next text continues the same line.
        addRow("31 all answered", false, EVT_ALL_ANSWERED, none, "Everyone either responded or timed out.  ");
        addRow("32 seq minus", false, EVT_MATCH_SEQ_MINUS, none,
               "\nNo match in sequence check, looking for a match inside seq-.\n");
        addRow(
            "37 rst relates isn", false, EVT_RST_RELATES_ISN,
            [](auto s, auto &f) -> void * {
                // The probe's hop 3 prints as PTTL=4 (hop + 1). The session's payload_len supplies
                // the 12 in the sentence. The reply aggregate is address, probe pointer, then
                // sequence.
                s->payload_len = 12;
                f.probe.hop = 3;
                f.reply = {ip("10.1.1.1"), &f.probe, 0};
                return &f.reply;
            },
            "SRC=10.1.1.1 PTTL=4\nTarget's RST relates to the ISN + payload length (12).  ");
        addRow(
            "41 reply source", false, EVT_REPLY_SOURCE,
            [](auto, auto &f) -> void * {
                f.probe.hop = 0;
                // Hop 0 gives PTTL=1. The sequence 3000000000 is above 2^31 and must print
                // unsigned.
                f.reply = {ip("10.1.1.1"), &f.probe, 3000000000u};
                return &f.reply;
            },
            "SRC=10.1.1.1 PTTL=1 PSEQ=3000000000\n");
        addRow("42 reply mark", false, EVT_REPLY_MARK, none, ".");
        addRow("43 closed", false, EVT_PORT_CLOSED, none,
               "Port 80/tcp appears to be closed; target sent RST.\n");
        // At the default verbosity, a stray packet is marked with a single "?". The verbose row
        // below prints a full line instead.
        addRow("46 not for us, quiet level", false, EVT_NOT_FOR_US, none, "?");
        addRow(
            "46 not for us, verbose", false, EVT_NOT_FOR_US,
            [](auto s, auto &) -> void * {
                s->verbosity = 4;
                return nullptr;
            },
            "Not for us\n");
        addRow(
            "47 icmp udp dump", false, EVT_ICMP_UDP_PACKET,
            [](auto, auto &f) -> void * {
                // IPv4 headers keep the source address at byte 12, TTL at byte 8 and protocol at
                // byte 9. The expected PROTO and TTL therefore come from the quoted header. Only
                // SRC comes from the outer one.
                unsigned char *outer = f.bytes[0], *quoted = f.bytes[1], *udp = f.bytes[2],
                              *icmp = f.bytes[3];
                memcpy(outer + 12, "\x0a\x00\x00\x02", 4);
                quoted[8] = 1;
                quoted[9] = 17;
                // The UDP header carries source port at bytes 0–1 and destination port at bytes
                // 2–3. ICMP type 11 is time exceeded.
                put16(udp, 0, 53);
                put16(udp, 2, 33434);
                icmp[0] = 11;
                // The aggregate order follows velt_icmp_dump: quoted header, outer header, UDP
                // header, ICMP header.
                f.dump = {quoted, outer, udp, icmp};
                return &f.dump;
            },
            "INCOMING IP:  SRC=10.0.0.2 PROTO=17 TTL=1\n\\->ICMP+UDP:  TTL exceeded; UDP SPORT=53 "
            "DPORT=33434\n");
        addRow(
            "48 rcvd icmp udp", false, EVT_RCVD_ICMP_UDP,
            [](auto s, auto &f) -> void * {
                s->dport = 33433;
                // The sequence number is the quoted destination port minus dport: 33436 − 33433 =
                // 3.
                put16(f.bytes[0], 2, 33436);
                return f.bytes[0];
            },
            "RCVD ICMP SEQ=3 ");
        addRow(
            "51 rcvd tcp", false, EVT_RCVD_TCP,
            [](auto, auto &f) -> void * {
                // In a TCP header, flags sit at byte 13, the sequence number at bytes 4–7 and the
                // ack number at bytes 8–11. The flag names here appear as SYN ACK, while the SENT
                // row expects ACK SYN. Each expected string fixes its own order.
                f.bytes[0][13] = 0x12;
                put32(f.bytes[0], 4, 4000000000u);
                put32(f.bytes[0], 8, 7);
                return f.bytes[0];
            },
            "RCVD TCP  FLAGS=0x12 ( SYN ACK ) SEQ=4000000000 ACK=7 ");
        addRow(
            "52 unsupported", false, EVT_UNSUPPORTED_PROTOCOL,
            [](auto, auto &f) -> void * {
                // Byte 9 of the IP header is the protocol field. 47 is reported as unsupported.
                f.bytes[0][9] = 47;
                return f.bytes[0];
            },
            "Incoming datagram contains unsupported protocol 47.\n");
        addRow(
            "54 isn above 2^31", false, EVT_ISN,
            [](auto s, auto &) -> void * {
                // An ISN above 2^31 checks that it is printed as unsigned.
                s->isn = 3000000000u;
                return nullptr;
            },
            "Initial Sequence Number = 3000000000\n");
        // Without print_times, only "Tracing " is written, with no newline. Quiet suppresses even
        // that.
        addRow("55 trace start", false, EVT_TRACE_START, none, "Tracing ");
        addRow(
            "55 trace start quiet", false, EVT_TRACE_START,
            [](auto s, auto &) -> void * {
                s->quiet = 1;
                return nullptr;
            },
            "");
        addRow(
            "55 trace start with time", false, EVT_TRACE_START,
            [](auto s, auto &) -> void * {
                VeltSetupUTCTimes(s);
                // 365 days after the epoch is 1971-01-01 00:00:00, because 1970 is not a leap
                // year.
                s->start_time = {86400 * 365, 0};
                return nullptr;
            },
            "Velt trace started at 01-Jan-71 00:00:00 UTC\nTracing ");
        addRow(
            "55 trace start in a given zone", false, EVT_TRACE_START,
            [](auto s, auto &) -> void * {
                s->print_times = 1;
                s->zone_given = 1;
                // An offset of −12600 s moves 1971-01-01 00:00 back 3 h 30 min to 20:30 on the
                // last day of 1970. zone_name is printed after the time as given.
                s->zone_offset = -(3 * 3600 + 30 * 60);
                strcpy(s->zone_name, "-0330");
                s->start_time = {86400 * 365, 0};
                return nullptr;
            },
            "Velt trace started at 31-Dec-70 20:30:00 -0330\nTracing ");
        addRow(
            "55 trace start, a given zone that looks like a format", false, EVT_TRACE_START,
            [](auto s, auto &) -> void * {
                s->print_times = 1;
                s->zone_given = 1;
                s->zone_offset = 9 * 3600;
                // The expected text shows the zone name printed literally. It is never used as a
                // format string, so its % sequences reach the output untouched.
                strcpy(s->zone_name, "%Z%s");
                s->start_time = {86400 * 365, 0};
                return nullptr;
            },
            "Velt trace started at 01-Jan-71 09:00:00 %Z%s\nTracing ");
        addRow(
            "55 trace start in UTC, a zone given", false, EVT_TRACE_START,
            [](auto s, auto &) -> void * {
                // A given zone set after VeltSetupUTCTimes does not change the output. The time
                // still prints as UTC with no offset applied.
                VeltSetupUTCTimes(s);
                s->zone_given = 1;
                s->zone_offset = 9 * 3600;
                strcpy(s->zone_name, "JST");
                s->start_time = {86400 * 365, 0};
                return nullptr;
            },
            "Velt trace started at 01-Jan-71 00:00:00 UTC\nTracing ");
        addRow(
            "57 text with percent", false, EVT_TEXT,
            [](auto, auto &f) -> void * {
                // The text event prints its parameter as is, so "%" and "%s" reach stdout
                // unchanged.
                strcpy(f.text, "100% done %s\n");
                return f.text;
            },
            "100% done %s\n");
        // These events write nothing to the console at default settings.
        addRow("59 unknown to the console", false, EVT_OPEN_CHECK_RESULT, none, "");
        addRow("62 open check, verbosity 0", false, EVT_OPEN_CHECK_START, none, "");
        addRow(
            "69 open port", false, EVT_OPEN_PORT_FOUND,
            [](auto s, auto &) -> void * {
                // Verbosity 1 and numeric resolution print the target and the default TCP port 80.
                s->verbosity = 1;
                s->resolve = 0;
                s->target_addr = ip("10.9.9.9");
                return nullptr;
            },
            "TCP port 80 is open on 10.9.9.9.\n");
        addRow(
            "74 echo", false, EVT_RCVD_ICMP_ECHO,
            [](auto, auto &f) -> void * {
                const unsigned char idSeq[4] = {0x10, 0xe1, 0x00, 0x07}; // 4321, 7
                memcpy(f.bytes[0] + 4, idSeq, 4);
                return f.bytes[0];
            },
            "RCVD ICMP echo ID=4321 SEQ=7 ");
        // The ICMP header holds type at byte 0 and code at byte 1. Both are printed in decimal.
        addRow(
            "76 rcvd icmp", false, EVT_RCVD_ICMP,
            [](auto, auto &f) -> void * {
                f.bytes[0][0] = 3;
                f.bytes[0][1] = 13;
                return f.bytes[0];
            },
            "RCVD ICMP type=3 code=13 ");
        // An event code outside the handled set prints nothing and leaves the status at 0.
        addRow("77 unknown", false, 77, none, "");

        // Errors and warnings.
        addRow("-1", true, ERR_FIN_WHILE_ADAPTIVE, none, "",
               "Velt warning: TCP flags are selected automatically using (-E) option.\n\t\t\tIgnoring "
               "FINs-only (-F) option and using adaptive Engine.\n");
        addRow(
            "-5 cymru chosen, radb asked", true, ERR_ONE_AS_SOURCE,
            [](auto s, auto &f) -> void * {
                // With Cymru already chosen, ints[0] = 1 is the ignored request, which the text
                // names RADB.
                s->as_cymru = 1;
                f.ints[0] = 1;
                return f.ints;
            },
            "",
            "Velt warning: Only one ASN lookup source may be used--you selected Cymru.\n\t\t\tIgnoring "
            "your request to use RADB.\n");
        addRow(
            "-6", true, ERR_UDP_PORT_TOO_HIGH,
            [](auto s, auto &f) -> void * {
                // ints[0] is the requested starting port. The session's dport supplies the
                // substitute named in the text.
                s->dport = 65504;
                f.ints[0] = 65506;
                return f.ints;
            },
            "", "Velt warning: Starting UDP port 65506 is too high.  Will start with 65504 instead.\n");
        addRow(
            "-8", true, ERR_PACKET_TOO_SHORT,
            [](auto, auto &f) -> void * {
                // The text names the requested length 59 and the minimum 60 used instead.
                f.ints[0] = 59;
                return f.ints;
            },
            "", "Velt warning: Packet length 59 is too low.  Will use 60 instead.\n");
        // Fatal codes set the session status to a negative value specific to each code: -1 here,
        // and -2, -3, -5, -6, -7, -8, -11, -13 and -14 in the rows below. Non-fatal rows keep 0.
        addRow("-13 fatal", true, ERR_DEVICE_NAME_TOO_LONG, none, "",
               "Net interface names are limited to 64 characters. (e.g., \"eth0\" or \"ppp0\" or "
               "\"10.10.10.10\")\n",
               -1);
        addRow("-14", true, ERR_TZ_UTC, none, "", "Velt: Unable to set TZ to UTC.\n");
        // perror-style texts append the current errno's text. texts() sets errno to ENETUNREACH,
        // which gives "Network is unreachable". Some errors carry the "Velt: " label and others,
        // like getsockname, do not.
        addRow("-16 perror", true, ERR_IFACE_CONNECT, none, "",
               "Velt: UDP connect(); unable to determine interface: Network is unreachable\n");
        addRow("-17 perror without label", true, ERR_IFACE_GETSOCKNAME, none, "",
               "getsockname: Network is unreachable\n");
        addRow(
            "-18 fatal", true, ERR_UNKNOWN_HOST,
            [](auto, auto &f) -> void * {
                strcpy(f.text, "no.such.host");
                return f.text;
            },
            "", "Velt: Unknown host: no.such.host\n", -2);
        addRow("-19 fatal", true, ERR_RAW_SOCKET, none, "", "Velt: raw socket: Network is unreachable\n", -3);
        addRow("-22 fatal", true, ERR_IP_HDRINCL, none, "", "Velt: IP_HDRINCL: Network is unreachable\n", -5);
        addRow("-23 fatal", true, ERR_MALLOC, none, "", "malloc(): Network is unreachable\n", -6);
        addRow(
            "-24 fatal, adaptive", true, ERR_SENDTO,
            [](auto s, auto &) -> void * {
                // With adaptive set, the sendto failure adds the advice paragraph about raw TCP
                // sockets after the error text.
                s->adaptive = 1;
                return nullptr;
            },
            "",
            "sendto: Network is unreachable\n"
            "Velt:  Your platform may prevent you from using raw TCP sockets.\n"
            "      This could be the result of a local (host-based) firewall\n"
            "      or a permissions problem on this binary or the BPF device.\n"
            "      You can try TCP-based tracing without using adaptive mode.\n"
            "      You can try UDP-based tracing using the \"-u\" option.\n",
            -7);
        addRow(
            "-25 to stdout", true, ERR_BAD_STATE,
            [](auto, auto &f) -> void * {
                f.hop.state = 7;
                // hop_info is passed by pointer together with the hop number. The number prints as
                // given (4, not 4 + 1), and the state prints in hex. This error goes to stdout,
                // not stderr.
                f.bad = {&f.hop, 4};
                return &f.bad;
            },
            "Bad state 0x7 for hop 4\n");
        addRow(
            "-26 ris to stdout", true, ERR_AS_LOOKUP,
            [](auto s, auto &) -> void * {
                // With as_ris set, the AS lookup failure names RIPE NCC RIS. Like the bad-state
                // row, it goes to stdout.
                s->as_ris = 1;
                return nullptr;
            },
            "The RIPE NCC RIS lookup failed.\n");
        addRow("-27 fatal", true, ERR_SELECT, none, "", "select: Network is unreachable\n", -8);
        addRow(
            "-30 fatal", true, ERR_CAPTURE_DEVICE,
            [](auto, auto &f) -> void * {
                strcpy(f.text, "no suitable device found");
                return f.text;
            },
            "", "Velt: no suitable device found\n", -11);
        addRow(
            "-32 fatal", true, ERR_NO_LOCAL_ADDRESS,
            [](auto s, auto &) -> void * {
                // user_device_text points at the address the user asked for, which is printed in
                // the error text.
                s->user_device_text = "10.7.7.7";
                return nullptr;
            },
            "", "Velt: Unable to locate a local interface with IP address 10.7.7.7\n", -13);
        addRow(
            "-33 fatal", true, ERR_CAPTURE_OPEN,
            [](auto s, auto &f) -> void * {
                // The device name is printed in quotes. The parameter text follows on a second
                // line after "ERROR: ".
                s->device = strdup("eth9");
                strcpy(f.text, "no such device");
                return f.text;
            },
            "",
            "The network device \"eth9\" isn't available to Velt.  Try another or fix:\nERROR: no such "
            "device\n",
            -14);
        // -11 is not a defined error code, so nothing is printed and the status stays 0.
        addRow("-11 does not exist", true, -11, none, "");
        addRow("60 silent", true, ERR_PORT_SLOT_BUSY, none, "");
        // ERR_SOCK_OPEN is gated on verbosity: it is silent below 2 and printed at 2.
        addRow("63 below verbosity 2", true, ERR_SOCK_OPEN, none, "");
        addRow(
            "63 at verbosity 2", true, ERR_SOCK_OPEN,
            [](auto s, auto &) -> void * {
                s->verbosity = 2;
                return nullptr;
            },
            "", "Velt: Error opening socket.\n");
    }

    void texts()
    {
        QFETCH(bool, error);
        QFETCH(int, code);
        QFETCH(Setup, setup);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QFETCH(int, status);

        // Each row gets a fresh session and Fixture, so no state leaks between rows. The Fixture
        // lives until after the handler returns, keeping every pointer the setup handed out valid.
        _velt_session_params *s = VeltSessionOpen();
        Fixture fixture;
        void *param = setup(s, fixture);
        // Capture starts after setup, so only the handler's own output is compared.
        StreamCapture capture;
        // errno is set after the capture object is built and right before the handler. Nothing in
        // between can overwrite it, so the perror-style texts always see ENETUNREACH.
        errno = ENETUNREACH;
        if (error)
            VeltDefaultErrorHandler(s, code, param);
        else
            VeltDefaultEventHandler(s, code, param);
        QCOMPARE(QString::fromStdString(capture.out()), out);
        QCOMPARE(QString::fromStdString(capture.err()), err);
        // The status is read through load(), so it is checked after the handler's store.
        QCOMPARE(s->status.load(), status);
        VeltSessionClose(s);
    }

    // Each row builds one packet-info parameter. The expected text is the fragment that one reply
    // adds to a hop line, including its leading space.
    void packetInfo_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QString>("out");

        // A zeroed probe counts as unanswered, and nothing is printed for it.
        QTest::newRow("unanswered prints nothing") << Setup([](auto, auto &f) -> void * {
            f.info.probe = &f.probe;
            return &f.info;
        }) << "";
        // When prev_replier equals the replier, the address is not repeated: only "/" and the
        // round-trip time follow.
        QTest::newRow("same replier: slash and time") << Setup([](auto, auto &f) -> void * {
            f.info.probe = answered(f, -2, "10.1.1.1");
            f.info.prev_replier = ip("10.1.1.1");
            return &f.info;
        }) << "/12.5";
        QTest::newRow("new replier, time exceeded") << Setup([](auto, auto &f) -> void * {
            f.info.probe = answered(f, -2, "10.1.1.1");
            return &f.info;
        }) << " 10.1.1.1 12.5";
        // With AS and network lookups on but no AS number or name filled in, each lookup prints
        // "?" in brackets.
        QTest::newRow("AS and network unknown") << Setup([](auto s, auto &f) -> void * {
            s->lookup_as = 1;
            s->lookup_netnames = 1;
            f.info.probe = answered(f, -2, "10.1.1.1");
            return &f.info;
        }) << " [AS?] [Net?] 10.1.1.1 12.5";
        QTest::newRow("AS above 2^31 and network") << Setup([](auto s, auto &f) -> void * {
            s->lookup_as = 1;
            s->lookup_netnames = 1;
            // An AS number above 2^31 must print unsigned.
            f.info.asn = 4200000000u;
            f.info.netname = "EXAMPLE-NET";
            f.info.probe = answered(f, -2, "10.1.1.1");
            return &f.info;
        }) << " [4200000000] [EXAMPLE-NET] 10.1.1.1 12.5";
        QTest::newRow("port unreachable") << Setup([](auto, auto &f) -> void * {
            // Positive codes name the ICMP unreachable reason in brackets. Code 3 is port
            // unreachable.
            f.info.probe = answered(f, 3, "10.1.1.1");
            return &f.info;
        }) << " [port unreachable] 10.1.1.1 12.5";
        QTest::newRow("icmp code above 15") << Setup([](auto, auto &f) -> void * {
            // A code above 15 has no name and prints as a number.
            f.info.probe = answered(f, 16, "10.1.1.1");
            return &f.info;
        }) << " [icmp code 16] 10.1.1.1 12.5";
        // Code -1 marks the target. target_state 1 and -1 label it open or closed, and
        // target_filtered labels it filtered. TCP adds the destination port to the address.
        QTest::newRow("target open") << Setup([](auto s, auto &f) -> void * {
            s->target_state = 1;
            f.info.probe = answered(f, -1, "10.9.9.9");
            return &f.info;
        }) << " [target open] 10.9.9.9:80 12.5";
        QTest::newRow("target closed") << Setup([](auto s, auto &f) -> void * {
            s->target_state = -1;
            f.info.probe = answered(f, -1, "10.9.9.9");
            return &f.info;
        }) << " [target closed] 10.9.9.9:80 12.5";
        QTest::newRow("target filtered") << Setup([](auto s, auto &f) -> void * {
            s->target_filtered = 1;
            f.info.probe = answered(f, -1, "10.9.9.9");
            return &f.info;
        }) << " [target filtered] 10.9.9.9:80 12.5";
        // For UDP, no state is named, yet the port, still the default 80, follows the address.
        QTest::newRow("udp target: no state, port") << Setup([](auto s, auto &f) -> void * {
            s->protocol = VeltProtocolUDP;
            f.info.probe = answered(f, -1, "10.9.9.9");
            return &f.info;
        }) << " [target] 10.9.9.9:80 12.5";
        // ICMP probes show the target address without a port.
        QTest::newRow("icmp target: no port") << Setup([](auto s, auto &f) -> void * {
            s->protocol = VeltProtocolICMP;
            f.info.probe = answered(f, -1, "10.9.9.9");
            return &f.info;
        }) << " [target] 10.9.9.9 12.5";
    }

    void packetInfo()
    {
        QFETCH(Setup, setup);
        QFETCH(QString, out);
        _velt_session_params *s = VeltSessionOpen();
        // Numeric output is set before setup, so rows print addresses as dotted quads and no name
        // lookup runs.
        s->resolve = 0;
        Fixture fixture;
        void *param = setup(s, fixture);
        StreamCapture capture;
        VeltDefaultEventHandler(s, EVT_PACKET_INFO, param);
        QCOMPARE(QString::fromStdString(capture.out()), out);
        VeltSessionClose(s);
    }

    // A hop answered twice by one router: address once, then "/" and the
    // second time.
    void hopLineWithTwoReplies()
    {
        // Numeric addresses keep the expected line independent of name resolution.
        _velt_session_params *s = VeltSessionOpen();
        s->resolve = 0;
        trace_packet first{}, second{};
        first.code = second.code = -2;
        first.replier = second.replier = ip("10.1.1.1");
        first.send_time = {5, 0};
        // Round trips are 1000 µs and 2500 µs, printed as 1.0 and 2.5 with one decimal.
        first.reply_time = {5, 1000};
        second.send_time = {6, 0};
        second.reply_time = {6, 2500};
        int hop = 0;
        StreamCapture capture;
        // Hop index 0 prints as " 1 ".
        VeltDefaultEventHandler(s, EVT_HOP, &hop);
        // The first reply has an all-zero previous replier, so its address is printed with a
        // leading space before the time.
        _packetinfoevtparam info{0, nullptr, {}, &first};
        VeltDefaultEventHandler(s, EVT_PACKET_INFO, &info);
        // The second reply names the first one's address as previous replier, so only "/2.5" is
        // appended. HOP_END then closes the line with "ms\n".
        info = {0, nullptr, first.replier, &second};
        VeltDefaultEventHandler(s, EVT_PACKET_INFO, &info);
        VeltDefaultEventHandler(s, EVT_HOP_END, nullptr);
        QCOMPARE(QString::fromStdString(capture.out()), QString(" 1  10.1.1.1 1.0/2.5ms\n"));
        VeltSessionClose(s);
    }

    void loopbackResolves()
    {
        // resolve keeps its default here, so print_host tries a reverse lookup of the loopback
        // address.
        _velt_session_params *s = VeltSessionOpen();
        StreamCapture capture;
        print_host(s, ip("127.0.0.1"));
        const QString text = QString::fromStdString(capture.out());
        // The name depends on /etc/hosts; the address follows it in brackets.
        QVERIFY2(text == "127.0.0.1" || text.endsWith(" (127.0.0.1)"), qPrintable(text));
        VeltSessionClose(s);
    }

    void printfSendsTextEvent()
    {
        _velt_session_params *s = VeltSessionOpen();
        StreamCapture capture;
        // "%%" in the format yields a single "%" in the text event.
        velt_printf(s, "%s has %d%%\n", "AS1", 5);
        std::string longText(3000, 'a');
        // A 3000-character result is cut to 1023 characters. After the 11-character first line,
        // the output is 11 + 1023 characters long.
        velt_printf(s, "%s", longText.c_str());
        const std::string out = capture.out();
        // rfind at position 0 succeeds only when the output starts with the first formatted line.
        QVERIFY(out.rfind("AS1 has 5%\n", 0) == 0);
        QCOMPARE(out.size(), size_t(11 + 1023)); // cut at 1023 characters
        VeltSessionClose(s);
    }

    // The start and finish texts of the log and the times the window keeps
    // for its statistics name months in English whatever locale the process
    // has set: the probe helper writes the log in the C locale, the window
    // runs in the user's.
    void monthNamesUnderAnyLocale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::newRow("German") << "de_DE"; // Mär, Mai, Okt, Dez
        QTest::newRow("French") << "fr_FR"; // every month: janv., févr., …
    }
    void monthNamesUnderAnyLocale()
    {
        QFETCH(QString, locale);
        // The locale must actually be installed. Otherwise the row fails with the reason
        // ProcessLocale reports rather than testing nothing.
        const ProcessLocale user(locale);
        QVERIFY2(user.isSet(), qPrintable(user.error()));
        const SessionPtr session(VeltSessionOpen());
        _velt_session_params *s = session.get();
        VeltSetupUTCTimes(s);
        // Quiet is set, yet the expected log text still holds both time lines.
        s->quiet = 1;
        std::string text;
        // The sink appends every piece of text, whatever stream it is tagged for, to the string
        // given as context.
        auto sink = [](void *context, VeltTextStream, const char *t) {
            *static_cast<std::string *>(context) += t;
        };
        const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        for (int month = 0; month < 12; ++month) {
            // Empty braces zero every field, so minutes, seconds and tm_isdst are 0.
            struct tm day {
            };
            day.tm_year = 2026 - 1900;
            day.tm_mon = month;
            day.tm_mday = 15;
            day.tm_hour = 12;
            // timegm reads the fields as UTC, so the start is noon UTC on the 15th of each month
            // of 2026.
            s->start_time = {timegm(&day), 0};
            // The finish is one second later, so the finish line ends in ":01" where the start
            // line ends in ":00".
            s->now = {s->start_time.tv_sec + 1, 0};
            // Two-digit year 26 and English month abbreviations are expected whatever month names
            // the installed locale uses.
            const QString date = QStringLiteral("15-%1-26 12:00:").arg(QLatin1String(months[month]));
            text.clear();
            velt_event_text(s, EVT_TRACE_START, nullptr, VeltLogStyle, sink, &text);
            velt_event_text(s, EVT_FINISHED, nullptr, VeltLogStyle, sink, &text);
            QVERIFY2(QString::fromStdString(text).startsWith("Velt trace started at " + date + "00 UTC\n" +
                                                             "Velt trace finished at " + date + "01 UTC ("),
                     text.c_str());
            char kept[128];
            // The time kept for statistics is formatted with the format without a zone, so it ends
            // right after the seconds.
            QCOMPARE(QString(velt_time_text(s, s->start_time, time_format_wo_zone, kept, sizeof kept)),
                     date + "00");
        }
    }

    // The log style drops the labels and the system error texts.
    void logStyle()
    {
        _velt_session_params *s = VeltSessionOpen();
        std::string text;
        auto sink = [](void *context, VeltTextStream, const char *t) {
            *static_cast<std::string *>(context) += t;
        };
        // An explicit errno of ENOENT is passed, yet no system text appears. The log style drops
        // the "Velt: " label as well.
        velt_error_text(s, ERR_TZ_UTC, nullptr, VeltLogStyle, ENOENT, sink, &text);
        velt_error_text(s, ERR_RAW_SOCKET, nullptr, VeltLogStyle, ENOENT, sink, &text);
        // ERR_SOCK_OPEN at the default verbosity adds nothing in the log style either. That is why
        // the text ends with "raw socket" and no newline.
        velt_error_text(s, ERR_SOCK_OPEN, nullptr, VeltLogStyle, ENOENT, sink, &text);
        QCOMPARE(QString::fromStdString(text), QString("Unable to set TZ to UTC.\nraw socket"));
        text.clear();
        velt_sent_info sent{0, 1, 0, 1};
        s->protocol = VeltProtocolICMP;
        velt_event_text(s, EVT_SENT, &sent, VeltLogStyle, sink, &text);
        // The log style writes one space after the protocol name, where the console style writes
        // two.
        QCOMPARE(QString::fromStdString(text), QString("SENT ICMP TTL=1\n"));
        VeltSessionClose(s);
    }
};

// No QApplication is created. The tests need only the console handlers and QtTest's own machinery.
QTEST_APPLESS_MAIN(TestVeltConsole)
#include "tst_veltconsole.moc"
