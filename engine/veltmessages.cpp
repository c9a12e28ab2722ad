// Texts of the engine's events and errors.
#include "veltmessages.h"

#include "datetext.h"

#include <arpa/inet.h>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <netdb.h>
#include <string>
#include <sys/socket.h>

namespace {

// Routes every piece of text to the caller's sink together with its context and stream, so the
// same formatting serves console and log output alike; nothing is buffered between calls.
struct Writer {
    VeltTextSink sink;
    void *context;
    // Events go to standard output unless changed; velt_error_text builds its Writer with
    // VeltStderr, and two of its cases switch back to VeltStdout.
    VeltTextStream stream = VeltStdout;

    void put(const char *text) const { sink(context, stream, text); }

    // The format attribute counts the hidden this pointer as argument 1, so the format string is
    // argument 2 and the variadic arguments start at 3; this lets the compiler check each call's
    // arguments against its format.
    void printf(const char *format, ...) const __attribute__((format(printf, 2, 3)))
    {
        char small[512];
        va_list args;
        va_start(args, format);
        // vsnprintf returns the length the full text needs, not what fit, so n tells whether the
        // stack buffer was large enough.
        int n = vsnprintf(small, sizeof small, format, args);
        va_end(args);
        // A negative result is an encoding error; nothing is sent to the sink.
        if (n < 0)
            return;
        // A text of n characters needs n + 1 bytes with its terminator, so n must be strictly
        // below 512 to have fit.
        if (size_t(n) < sizeof small) {
            put(small);
            return;
        }
        // Example: a 700-character line gives n = 700, which does not fit, so a 701-byte string is
        // allocated and the text is formatted a second time.
        std::string large(size_t(n) + 1, '\0');
        // The first vsnprintf consumed the argument list, so it is started again before the second
        // pass.
        va_start(args, format);
        vsnprintf(&large[0], large.size(), format, args);
        va_end(args);
        put(large.c_str());
    }
};

// Header fields are read from raw bytes at fixed offsets, in network order.
unsigned get8(const unsigned char *p, int offset) { return p[offset]; }
// Combines two bytes in network (big-endian) order; bytes 0x01 0x02 give 258.
unsigned get16(const unsigned char *p, int offset) { return unsigned(p[offset]) << 8 | p[offset + 1]; }
uint32_t get32(const unsigned char *p, int offset)
{
    // Builds 32 bits from two big-endian halves, so bytes 00 00 01 02 give 258.
    return uint32_t(get16(p, offset)) << 16 | get16(p, offset + 2);
}

// Returns an empty string if inet_ntop fails, since the buffer starts empty.
std::string dotted(struct in_addr address)
{
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

std::string dotted_at(const unsigned char *p, int offset)
{
    struct in_addr address;
    // Copying into an in_addr avoids reading four bytes at an address that may not be aligned for
    // it.
    memcpy(&address, p + offset, 4);
    return dotted(address);
}

bool is_tcp_protocol(int protocol)
{
    return protocol == VeltProtocolTCP || protocol == VeltProtocolTCPMultiPort;
}

bool is_icmp_protocol(int protocol)
{
    return protocol == VeltProtocolICMP || protocol == VeltProtocolRFC1393;
}

void incoming_ip_line(const Writer &w, const unsigned char *source_ip, const unsigned char *about_ip)
{
    // Offsets follow the IPv4 header: source address at 12, protocol at 9, TTL at 8; the source
    // comes from one header and the protocol and TTL from the other.
    w.printf("INCOMING IP:  SRC=%s PROTO=%u TTL=%u\n", dotted_at(source_ip, 12).c_str(),
             get8(about_ip, 9), get8(about_ip, 8));
}

void icmp_kind(const Writer &w, const unsigned char *icmp)
{
    // Only ICMP types 11 and 3 get a label; for any other type nothing is written and the line
    // goes on with the ports.
    if (get8(icmp, 0) == 11)
        w.put("TTL exceeded; ");
    else if (get8(icmp, 0) == 3)
        w.put("unreachable; ");
}

// Writes the finishing time and total elapsed seconds; from verbosity 1 it also splits the time
// into probing (start to probe_end_time) and, when any name or AS lookup was on, resolving
// (probe_end_time to now).
void seconds_summary(_velt_session_params *s, const Writer &w)
{
    char when[128];
    velt_time_text(s, s->now, time_format, when, sizeof when);
    w.printf("Velt trace finished at %s", when);
    w.printf(" (%.2fs elapsed)", velt_elapsed_seconds(s->start_time, s->now));
    if (s->verbosity >= 1) {
        w.printf("\nTime spent tracing: %.2fs", velt_elapsed_seconds(s->start_time, s->probe_end_time));
        if (s->resolve || s->lookup_as || s->lookup_netnames)
            w.printf(", resolving: %.2fs", velt_elapsed_seconds(s->probe_end_time, s->now));
    }
    w.put("\n");
}

} // namespace

double velt_elapsed_seconds(const struct timeval &from, const struct timeval &to)
{
    // Divides timediff_ms's result by 1000 to give seconds, which callers print with two decimals.
    return timediff_ms(from.tv_sec, from.tv_usec, to.tv_sec, to.tv_usec) / 1000.0;
}

// Returns the buffer it was given, so callers can pass the call straight to printf.
char *velt_time_text(const _velt_session_params *s, const struct timeval &time, const char *format,
                     char *buffer, size_t size)
{
    struct tm parts {};
    time_t seconds = time.tv_sec;
    std::string pattern = format;
    // With local time and no zone of its own, the C library converts the time and strftime names
    // the zone itself.
    if (s->local_time && !s->zone_given) {
        localtime_r(&seconds, &parts);
    } else {
        // Otherwise the time is broken down as UTC, after being shifted by zone_offset when a zone
        // was given, and each %Z is replaced by hand with the zone's name.
        std::string zone = "UTC"; // strftime would name it "GMT"; the statistics and exports say UTC
        if (s->local_time) {
            seconds += s->zone_offset;
            zone.clear();
            // Copies zone_name up to its first NUL or the array's end, whichever comes first, so a
            // name filling the whole array is still bounded; a % is doubled so strftime prints it
            // literally.
            for (const char *c = s->zone_name; c < s->zone_name + sizeof s->zone_name && *c; ++c)
                zone += *c == '%' ? "%%" : std::string(1, *c);
        }
        gmtime_r(&seconds, &parts);
        // The next search starts past the inserted name, so a name containing %Z is not replaced
        // again; with "%H:%M %Z" and zone UTC the pattern becomes "%H:%M UTC".
        for (size_t at = pattern.find("%Z"); at != std::string::npos;
             at = pattern.find("%Z", at + zone.size()))
            pattern.replace(at, 2, zone);
    }
    // A zero from velt_strftime leaves the buffer's contents undefined, so it is reset to an empty
    // string when there is room for one.
    if (velt_strftime(buffer, size, pattern.c_str(), parts) == 0 && size)
        buffer[0] = '\0';
    return buffer;
}

void velt_host_text(_velt_session_params *s, struct in_addr address, VeltTextSink sink, void *context)
{
    Writer w{sink, context};
    const std::string text = dotted(address);
    if (s->resolve) {
        struct sockaddr_in peer {};
        peer.sin_family = AF_INET;
        peer.sin_addr = address;
        char name[NI_MAXHOST];
        // NI_NAMEREQD makes getnameinfo fail when no name is found, rather than return the numeric
        // form, so the code falls through to the dotted address.
        if (getnameinfo(reinterpret_cast<sockaddr *>(&peer), sizeof peer, name, sizeof name, nullptr, 0,
                        NI_NAMEREQD) == 0) {
            w.put(name);
            if (!s->hostnames_only)
                w.printf(" (%s)", text.c_str());
            return;
        }
    }
    w.put(text.c_str());
}

void velt_packet_info_text(_velt_session_params *s, const _packetinfoevtparam *info, VeltTextSink sink,
                           void *context)
{
    Writer w{sink, context};
    const trace_packet *probe = info->probe;
    // A probe with no reply time has not been answered, so it gets no text here.
    if (!probe || probe->reply_time.tv_sec == 0)
        return;
    // A reply from the same address as the previous probe of the hop adds only its time after a
    // slash, as in "/12.3"; a new replier starts with a space and its own annotations and name.
    char separator = '/';
    if (probe->replier.s_addr != info->prev_replier.s_addr) {
        separator = ' ';
        if (s->lookup_as) {
            if (info->asn)
                w.printf(" [%u]", info->asn);
            else
                w.put(" [AS?]");
        }
        if (s->lookup_netnames) {
            if (info->netname && info->netname[0])
                w.printf(" [%s]", info->netname);
            else
                w.put(" [Net?]");
        }
        // ICMP codes 0 to 15 index icmp_messages one place up, so code 3 reads entry 4; -1 and -2
        // print no ICMP text, and any other value is shown as a number.
        if (probe->code >= 0 && probe->code <= 15)
            w.printf(" [%s]", icmp_messages[probe->code + 1]);
        else if (probe->code < -2 || probe->code > 15)
            w.printf(" [icmp code %d]", probe->code);
        // Code -1 marks the target's own reply; for TCP its state is open when target_state is
        // positive, else filtered when target_filtered is, else closed.
        if (probe->code == -1) {
            w.put(" [target");
            if (is_tcp_protocol(s->protocol)) {
                if (s->target_state > 0)
                    w.put(" open");
                else if (s->target_filtered > 0)
                    w.put(" filtered");
                else
                    w.put(" closed");
            }
            w.put("]");
        }
        w.put(" ");
        velt_host_text(s, probe->replier, sink, context);
        // The target's port is appended only for TCP and UDP traces, since an ICMP reply has none.
        if (probe->code == -1 && !is_icmp_protocol(s->protocol))
            w.printf(":%d", s->dport);
    }
    // The round-trip time comes from the probe's send and reply times, printed with one decimal.
    w.printf("%c%.1f", separator,
             timediff_ms(probe->send_time.tv_sec, probe->send_time.tv_usec, probe->reply_time.tv_sec,
                         probe->reply_time.tv_usec));
}

void velt_event_text(_velt_session_params *s, int code, void *param, VeltTextStyle style,
                     VeltTextSink sink, void *context)
{
    Writer w{sink, context};
    // param carries a different kind of data for each event code, so the same pointer is viewed as
    // ints or raw bytes, and each case reads only the view its code supplies.
    const int *ints = static_cast<const int *>(param);
    const unsigned char *bytes = static_cast<const unsigned char *>(param);
    // Single-character progress marks and the short lines around them are written only at
    // verbosity 0 without quiet.
    const bool marks = s->verbosity == 0 && !s->quiet;

    switch (code) {
    case EVT_AUTO_PORTS:
        w.printf("Autoconfigured to source port %d, destination port %d.\n", s->sport, s->dport);
        break;
    case EVT_LOCAL_ENDPOINT:
        velt_host_text(s, s->local_addr, sink, context);
        if (is_icmp_protocol(s->protocol))
            w.put("\n");
        else if (s->random_sport)
            w.printf(":%d (pseudo-random)\n", s->sport);
        else
            w.printf(":%d\n", s->sport);
        break;
    case EVT_SENT: {
        const auto *sent = static_cast<const velt_sent_info *>(param);
        if (is_icmp_protocol(s->protocol)) {
            // Hops are counted from 0, so the TTL shown is hop + 1; the log style drops one space
            // of the console's column layout.
            w.printf(style == VeltLogStyle ? "SENT ICMP TTL=%d\n" : "SENT ICMP  TTL=%d\n", sent->hop + 1);
        } else if (s->protocol == VeltProtocolUDP) {
            // Each UDP probe targets dport plus its TTL, so the port shown identifies the probe.
            w.printf("SENT UDP  TTL=%d DPORT=%d\n", sent->hop + 1, s->dport + sent->ttl);
        } else {
            w.printf("SENT TCP  TTL=%d SEQ=%u FLAGS=%#x ( ", sent->hop + 1, sent->sequence,
                     unsigned(sent->flags));
            // Flag bits are tested as in the TCP header: 4 RST, 0x10 ACK, 2 SYN, 1 FIN.
            if (sent->flags & 4)
                w.put("RST ");
            if (sent->flags & 0x10)
                w.put("ACK ");
            if (sent->flags & 2)
                w.put("SYN ");
            if (sent->flags & 1)
                w.put("FIN ");
            w.put(")\n");
        }
        break;
    }
    case EVT_PAYLOAD:
        // The contents are printed only up to the first NUL within payload_len bytes, so binary
        // payloads show only their leading text.
        if (s->payload_len > 0 && s->payload)
            w.printf("Payload:  Length=%d  Contents=\"%.*s\"\n", s->payload_len,
                     int(strnlen(reinterpret_cast<const char *>(s->payload), size_t(s->payload_len))),
                     reinterpret_cast<const char *>(s->payload));
        else
            w.printf("Payload:  Length=%d  Contents=EMPTY\n", 0);
        break;
    case EVT_UDP_CHECKSUM:
        // param here is the probe template; the checksum sits 6 bytes into the UDP header and 16
        // into the TCP header.
        w.printf("UDP Checksum = %#x\n", get16(bytes, template_udp_offset + 6));
        break;
    case EVT_TCP_CHECKSUM:
        w.printf("TCP Checksum = %#x\n", get16(bytes, template_tcp_offset + 16));
        break;
    case EVT_STATES_UP:
        // This event's param is a short, not an int.
        w.printf("Upping states of the hops following %d\n", *static_cast<const short *>(param));
        break;
    case EVT_CONCLUDING:
        // num_hops is an index, so the hop count printed is one more.
        w.printf("Concluding with %d hops.\n", s->num_hops + 1);
        break;
    case EVT_REPORT_BEGIN:
        if (marks)
            // A target one hop away is a known path end at index 0.
            w.put(s->num_hops || s->path_end_known ? "T\n" : "\n");
        break;
    case EVT_AS_SOURCE:
        if (s->as_radb)
            w.put("Using RADB for in-line AS resolution...\n");
        else if (s->as_cymru)
            w.put("Using Cymru for bulk AS resolution...\n");
        else if (s->as_ris)
            w.put("Using RIPE NCC RIS for bulk AS resolution...\n");
        else
            w.put("Using Nedrik for bulk AS resolution...\n");
        break;
    case EVT_REPORT_HEADER:
        w.put("TTL Velt trace to ");
        velt_host_text(s, s->target_addr, sink, context);
        switch (s->protocol) {
        case VeltProtocolTCP: w.printf(":%d/tcp\n", s->dport); break;
        // For UDP and multi-port TCP the int parameter is the span of ports used, giving a range
        // such as ":33434-33464/udp".
        case VeltProtocolUDP: w.printf(":%d-%d/udp\n", s->dport, s->dport + *ints); break;
        case VeltProtocolICMP: w.put("/icmp\n"); break;
        case VeltProtocolRFC1393: w.put("/rfc1393\n"); break;
        case VeltProtocolTCPMultiPort: w.printf(":%d-%d/tcp\n", s->dport, s->dport + *ints); break;
        }
        break;
    case EVT_NEGLECTED:
        // ints[0] is the last silent TTL and ints[1] how many TTLs in a row were silent; {7, 3}
        // prints "TTLs 5 through 7".
        if (ints[1] <= 1)
            w.printf("**  [neglected] no reply packets received from TTL %d\n", ints[0]);
        else
            w.printf("**  [neglected] no reply packets received from TTLs %d through %d\n",
                     ints[0] - ints[1] + 1, ints[0]);
        break;
    case EVT_STATEFUL_FIREWALL:
        w.put("**  [firewall] the next gateway may statefully inspect packets\n");
        break;
    case EVT_FLAG_FILTER:
        w.put("**  [firewall] the next gateway may implement a flag-based state filter\n");
        break;
    case EVT_BSD_BUG:
        w.put("**  [4.2-3 BSD bug?] the next gateway may errantly reply with reused TTLs\n");
        break;
    case EVT_HOP:
        // The hop index is printed as a TTL (index + 1) in a two-character column.
        w.printf("%2d ", *ints + 1);
        break;
    case EVT_PACKET_INFO:
        velt_packet_info_text(s, static_cast<const _packetinfoevtparam *>(param), sink, context);
        break;
    case EVT_HOP_END:
        w.put("ms\n");
        break;
    case EVT_NO_TARGET_REPLY:
        // The console tool's "-VV" hint has no counterpart here: the window
        // has no such switch.
        if (s->seq_anomaly)
            w.printf("**  [%d/tcp sequence anomaly from target]  Try advanced options.\n", s->dport);
        else if (s->protocol == VeltProtocolUDP)
            w.printf("**  [%d-%d/udp no reply from target]\n", s->dport, s->dport + *ints);
        else if (s->protocol == VeltProtocolTCP)
            w.printf("**  [%d/tcp no reply from target]  Try advanced options.\n", s->dport);
        else if (s->protocol == VeltProtocolTCPMultiPort)
            w.printf("**  [%d-%d/tcp no reply from target]\n", s->dport, s->dport + *ints);
        else
            w.put("**  [icmp no reply from target]  Try advanced options.\n");
        break;
    case EVT_FINISHED:
        seconds_summary(s, w);
        break;
    case EVT_NO_REPLY_ON_TTL:
        w.printf("No reply on TTL %d\n", *ints);
        break;
    case EVT_TIMEOUT_MARK:
        w.put("*");
        break;
    case EVT_RESENDING:
        w.printf("TTL %d timed out, (resending)\n", *ints);
        break;
    case EVT_GIVING_UP:
        w.printf("TTL %d timed out, (giving up)\n", *ints);
        break;
    case EVT_SCHEDULER_STATE:
        // The three ints are last_return, no_reply and need_reply, printed beside the session's
        // own scheduler fields.
        w.printf("| hilength %d, last_return %d\n", s->hilength, ints[0]);
        w.printf("| no_reply %d, ahead_limit %d\n", ints[1], s->ahead_limit);
        w.printf("| num_hops %d, need_reply %d\n", s->num_hops, ints[2]);
        break;
    case EVT_CLOSE_PROXIMITY:
        w.put("Velt can't reliably round-trip.  Close-proximity filter in the way?\n");
        break;
    case EVT_UNANSWERED_HOPS:
        w.put("I still have unanswered hops.\n");
        break;
    case EVT_TOO_FAR_AHEAD:
        w.put("I'm too far ahead, returning.\n");
        break;
    case EVT_GAPS_TO_FILL:
        w.put("I know the distance to the target, but I have gaps to fill.  Returning...\n");
        break;
    case EVT_ALL_ANSWERED:
        w.put("Everyone either responded or timed out.  ");
        break;
    case EVT_MATCH_SEQ_MINUS:
        w.put("\nNo match in sequence check, looking for a match inside seq-.\n");
        break;
    case EVT_MATCH_SEQ_PLUS_LEN:
        w.put("No match in seq-, looking for a match inside seq+len.\n");
        break;
    case EVT_MATCH_LAST_RESORT:
        w.put("No match in seq+len, looking for a match inside last resort loop.\n");
        break;
    case EVT_NOT_MEANT_FOR_US:
        w.put("(packet not meant for us, skip)\n");
        break;
    case EVT_ACK_NOT_INCREMENTED:
    case EVT_RST_RELATES_ISN:
    case EVT_ACK_WAY_OFF: {
        const auto *reply = static_cast<const velt_reply_info *>(param);
        // All three target-reply anomalies share the replier and probe TTL line; the closing
        // sentence then names which one occurred.
        w.printf("SRC=%s PTTL=%d\n", dotted(reply->replier).c_str(), reply->probe->hop + 1);
        if (code == EVT_ACK_NOT_INCREMENTED)
            w.put("Target's ACK was not incremented.  ");
        else if (code == EVT_RST_RELATES_ISN)
            w.printf("Target's RST relates to the ISN + payload length (%d).  ", s->payload_len);
        else
            w.put("Target's ACK was way off.  ");
        break;
    }
    case EVT_DUPLICATE:
        w.put("(duplicate packet, skip)\n");
        break;
    case EVT_DUPLICATE_MARK:
        w.put("!");
        break;
    case EVT_REPLY_SOURCE: {
        const auto *reply = static_cast<const velt_reply_info *>(param);
        w.printf("SRC=%s PTTL=%d PSEQ=%u\n", dotted(reply->replier).c_str(), reply->probe->hop + 1,
                 reply->key);
        break;
    }
    case EVT_REPLY_MARK:
        w.put(".");
        break;
    case EVT_PORT_CLOSED:
        w.printf("Port %d/tcp appears to be closed; target sent RST.\n", s->dport);
        break;
    case EVT_PORT_OPEN:
        w.printf("Port %d/tcp open; target attempted handshake.\n", s->dport);
        break;
    case EVT_CAPTURE_DATA:
        w.put("Received new data from packet capture; processing.\n");
        break;
    case EVT_NOT_FOR_US:
        // Verbosity 4 and above gets a full line; below that only a mark is printed.
        w.put(s->verbosity >= 4 ? "Not for us\n" : "?");
        break;
    case EVT_ICMP_UDP_PACKET:
    case EVT_ICMP_TCP_PACKET: {
        const auto *dump = static_cast<const velt_icmp_dump *>(param);
        // Both quoted-datagram dumps show the outer sender with the quoted header's protocol and
        // TTL, then the ICMP type and the quoted ports from the first four bytes of the quoted
        // header.
        incoming_ip_line(w, dump->outer_ip, dump->quoted_ip);
        w.put(code == EVT_ICMP_UDP_PACKET ? "\\->ICMP+UDP:  " : "\\->ICMP+TCP:  ");
        icmp_kind(w, dump->icmp);
        w.printf(code == EVT_ICMP_UDP_PACKET ? "UDP SPORT=%u DPORT=%u\n" : "TCP SPORT=%u DPORT=%u\n",
                 get16(dump->quoted_l4, 0), get16(dump->quoted_l4, 2));
        break;
    }
    case EVT_RCVD_ICMP_UDP:
        // The quoted destination port minus the base port gives the probe's TTL offset; port 33440
        // with dport 33434 prints 6.
        w.printf("RCVD ICMP SEQ=%u ", unsigned(int(get16(bytes, 2)) - s->dport));
        break;
    case EVT_RCVD_ICMP_TCP:
        // For TCP the quoted sequence number at offset 4 identifies the probe.
        w.printf("RCVD ICMP SEQ=%u ", get32(bytes, 4));
        break;
    case EVT_RCVD_TCP: {
        // Offsets follow the TCP header: flags byte at 13, sequence at 4, acknowledgement at 8.
        const unsigned flags = get8(bytes, 13);
        w.printf("RCVD TCP  FLAGS=%#x ( ", flags);
        if (flags & 2)
            w.put("SYN ");
        if (flags & 0x10)
            w.put("ACK ");
        if (flags & 1)
            w.put("FIN ");
        if (flags & 4)
            w.put("RST ");
        w.printf(") SEQ=%lu ACK=%lu ", static_cast<unsigned long>(get32(bytes, 4)),
                 static_cast<unsigned long>(get32(bytes, 8)));
        break;
    }
    case EVT_UNSUPPORTED_PROTOCOL:
        // Byte 9 of the IPv4 header is the protocol number.
        w.printf("Incoming datagram contains unsupported protocol %u.\n", get8(bytes, 9));
        break;
    case EVT_DEVICE:
        w.printf("Using device %s, ", s->device ? s->device : "");
        break;
    case EVT_ISN:
        w.printf("Initial Sequence Number = %u\n", s->isn);
        break;
    case EVT_TRACE_START:
        // The start time is formatted with the same zone rules as the finishing time, via
        // velt_time_text.
        if (s->print_times) {
            char when[128];
            w.printf("Velt trace started at %s\n",
                     velt_time_text(s, s->start_time, time_format, when, sizeof when));
        }
        if (marks)
            w.put("Tracing ");
        break;
    case EVT_LEFT_DISPATCH:
        w.put("Left dispatch.\n");
        break;
    case EVT_TEXT:
        // A null parameter writes nothing.
        if (param)
            w.put(static_cast<const char *>(param));
        break;
    case EVT_UNKNOWN_MARK:
        w.put("?");
        break;
    case EVT_OPEN_CHECK_START:
        if (s->verbosity >= 1) {
            w.put("TCP open checking started for ");
            velt_host_text(s, s->target_addr, sink, context);
            w.printf(" port %d.\n", s->dport);
        }
        break;
    case EVT_OPEN_PORT_FOUND:
        if (s->verbosity >= 1) {
            w.printf("TCP port %d is open on ", s->dport);
            velt_host_text(s, s->target_addr, sink, context);
            w.put(".\n");
        }
        break;
    case EVT_ICMP_ECHO_PACKET: {
        const auto *dump = static_cast<const velt_icmp_dump *>(param);
        // For echo dumps the outer header also supplies protocol and TTL, and the identifier and
        // sequence are read at offsets 4 and 6 of the ICMP header.
        incoming_ip_line(w, dump->outer_ip, dump->outer_ip);
        w.put("\\->ICMP+ICMP echo:  ");
        w.printf("ICMP echo ID=%u SEQ=%u\n", get16(dump->icmp, 4), get16(dump->icmp, 6));
        break;
    }
    case EVT_RCVD_ICMP_ECHO:
        w.printf("RCVD ICMP echo ID=%u SEQ=%u ", get16(bytes, 4), get16(bytes, 6));
        break;
    case EVT_ICMP_ICMP_PACKET: {
        const auto *dump = static_cast<const velt_icmp_dump *>(param);
        incoming_ip_line(w, dump->outer_ip, dump->outer_ip);
        w.put("\\->ICMP+ICMP:  ");
        icmp_kind(w, dump->icmp);
        // Here the identifier and sequence come from the echo request quoted inside the ICMP
        // error, not from the error itself.
        w.printf("ICMP echo ID=%u SEQ=%u\n", get16(dump->quoted_l4, 4),
                 get16(dump->quoted_l4, 6));
        break;
    }
    case EVT_RCVD_ICMP:
        w.printf("RCVD ICMP type=%u code=%u ", get8(bytes, 0), get8(bytes, 1));
        break;
    default:
        break;
    }
}

void velt_error_text(_velt_session_params *s, int code, void *param, VeltTextStyle style,
                     int saved_errno, VeltTextSink sink, void *context)
{
    // Errors are written to standard error by default; the "Velt: " and "Velt warning: " prefixes
    // appear only in console style, and log style gets bare text.
    Writer w{sink, context, VeltStderr};
    const bool console = style == VeltConsoleStyle;
    const char *velt = console ? "Velt: " : "";
    const char *warning = console ? "Velt warning: " : "";
    const int *ints = static_cast<const int *>(param);
    const char *text = static_cast<const char *>(param);

    // A failed system call: the console says which and why (perror), the log
    // names the call alone. strerror_r: several traces report at once.
    char reason_buffer[256];
    // The returned pointer is used rather than the buffer, because this strerror_r may return a
    // static string without filling the buffer; the reason is computed even for codes that never
    // print it.
    const char *reason = strerror_r(saved_errno, reason_buffer, sizeof reason_buffer);
    // system_failure prefixes the console line with "Velt: "; plain_failure prints "what: reason"
    // without it; in log style both write only the name.
    auto system_failure = [&](const char *what) {
        if (console)
            w.printf("%s%s: %s\n", velt, what, reason);
        else
            w.put(what);
    };
    auto plain_failure = [&](const char *what) {
        if (console)
            w.printf("%s: %s\n", what, reason);
        else
            w.put(what);
    };

    switch (code) {
    case ERR_FIN_WHILE_ADAPTIVE:
        w.printf("%sTCP flags are selected automatically using (-E) option.\n\t\t\tIgnoring FINs-only "
                 "(-F) option and using adaptive Engine.\n",
                 warning);
        break;
    case ERR_HOSTNAMES_NEED_RESOLVE:
        w.printf("%sI can't display hostnames (-h) unless I resolve them.\n\t\t\tIgnoring your "
                 "request to display hostnames exclusively.\n",
                 warning);
        break;
    case ERR_ADAPTIVE_WITH_UDP:
        w.printf("%sDisabling adaptive mode while using UDP.\n", warning);
        break;
    case ERR_FIN_WITH_UDP:
        w.printf("%sDisabling FINs-only mode while using UDP.\n", warning);
        break;
    case ERR_ONE_AS_SOURCE:
        w.printf("%sOnly one ASN lookup source may be used--you selected ", warning);
        // Every source flag that is set adds a "you selected" clause, and the int parameter then
        // names the rejected request: 1 RADB, 2 Cymru, 0 RIPE NCC RIS; a null parameter names
        // none.
        if (s->as_cymru)
            w.put("Cymru.\n\t\t\tIgnoring your request to use ");
        if (s->as_ris)
            w.put("RIPE NCC RIS.\n\t\t\tIgnoring your request to use ");
        if (s->as_radb)
            w.put("RADB.\n\t\t\tIgnoring your request to use ");
        switch (ints ? *ints : -1) {
        case 1: w.put("RADB.\n"); break;
        case 2: w.put("Cymru.\n"); break;
        case 0: w.put("RIPE NCC RIS.\n"); break;
        default: break;
        }
        break;
    case ERR_UDP_PORT_TOO_HIGH:
        // The int is the requested starting port and s->dport already holds the replacement; with
        // max_ttl 30 and dport 65520, sanitise_limits reports 65521 and sets 65504.
        w.printf("%sStarting UDP port %d is too high.  Will start with %d instead.\n", warning, *ints,
                 s->dport);
        break;
    case ERR_PACKET_TOO_LONG:
        // The int is the rejected length; the replacement is the fixed bound maxpacklen or
        // minpacklen.
        w.printf("%sPacket length %d is too high.  Will use %d instead.\n", warning, *ints, int(maxpacklen));
        break;
    case ERR_PACKET_TOO_SHORT:
        w.printf("%sPacket length %d is too low.  Will use %d instead.\n", warning, *ints, int(minpacklen));
        break;
    case ERR_RESOLVE_NEEDED:
        w.printf("%sI can't display hostnames (-h) unless I resolve them.\n\t\t\tIgnoring your "
                 "request not to resolve DNS.\n",
                 warning);
        break;
    case ERR_RANDOM_SPORT_SET:
        w.printf("%sYou already asked to use a random source port.\n\t\t\tIgnoring request to set "
                 "specific source port.\n",
                 warning);
        break;
    case ERR_ADAPTIVE_WHILE_FIN:
        w.printf("%sTCP flags are selected automatically using (-E) option.\n\t\t\tIgnoring adaptive "
                 "Engine (-E) option and using FINs-only (-F).\n",
                 warning);
        break;
    case ERR_DEVICE_NAME_TOO_LONG:
        w.printf("Net interface names are limited to %d characters. (e.g., \"eth0\" or \"ppp0\" or "
                 "\"10.10.10.10\")\n",
                 int(max_net_dev_input));
        break;
    case ERR_TZ_UTC:
        w.printf("%sUnable to set TZ to UTC.\n", velt);
        break;
    case ERR_IFACE_SOCKET: system_failure("Socket trouble; unable to determine interface"); break;
    case ERR_IFACE_CONNECT: system_failure("UDP connect(); unable to determine interface"); break;
    case ERR_IFACE_GETSOCKNAME: plain_failure("getsockname"); break;
    case ERR_UNKNOWN_HOST:
        // The text is the target as given; a null parameter prints an empty name.
        w.printf("%sUnknown host: %s\n", velt, text ? text : "");
        break;
    case ERR_RAW_SOCKET: system_failure("raw socket"); break;
    case ERR_BIND: system_failure("bind"); break;
    case ERR_WSAIOCTL: system_failure("WSAIoctl"); break;
    case ERR_IP_HDRINCL: system_failure("IP_HDRINCL"); break;
    case ERR_MALLOC: plain_failure("malloc()"); break;
    case ERR_SENDTO:
        plain_failure("sendto");
        // The sendto hint always suggests UDP, and mentions leaving adaptive mode only when
        // adaptive is on.
        w.printf("%s Your platform may prevent you from using raw TCP sockets.\n", velt);
        w.put("      This could be the result of a local (host-based) firewall\n");
        w.put("      or a permissions problem on this binary or the BPF device.\n");
        if (s->adaptive)
            w.put("      You can try TCP-based tracing without using adaptive mode.\n");
        w.put("      You can try UDP-based tracing using the \"-u\" option.\n");
        break;
    case ERR_BAD_STATE: {
        const auto *bad = static_cast<const velt_bad_state *>(param);
        // Bad-state and AS-lookup reports go to standard output, like events, instead of standard
        // error.
        w.stream = VeltStdout;
        w.printf("Bad state %#x for hop %d\n", unsigned(bad->entry->state), bad->hop);
        break;
    }
    case ERR_AS_LOOKUP:
        w.stream = VeltStdout;
        if (s->as_radb)
            w.put("The RADB lookup failed.\n");
        else if (s->as_cymru)
            w.put("The Cymru lookup failed.\n");
        else if (s->as_ris)
            w.put("The RIPE NCC RIS lookup failed.\n");
        else
            w.put("The Nedrik lookup failed.\n");
        break;
    case ERR_SELECT: plain_failure("select"); break;
    case ERR_READ: plain_failure("read"); break;
    case ERR_WSASTARTUP: plain_failure("WSAStartup"); break;
    case ERR_CAPTURE_DEVICE:
        // The text is the capture library's error message, such as the one from
        // default_capture_device.
        w.printf("%s%s\n", velt, text ? text : "");
        break;
    case ERR_NO_INTERFACE:
        w.printf("%sFailed to discover an appropriate interface.\n", velt);
        break;
    case ERR_NO_LOCAL_ADDRESS:
        w.printf("%sUnable to locate a local interface with IP address %s\n", velt,
                 s->user_device_text ? s->user_device_text : "");
        break;
    case ERR_CAPTURE_OPEN:
        // The device name comes from the session, so it is whatever choose_device settled on, and
        // the text is the capture library's or open_capture's message.
        w.printf("The network device \"%s\" isn't available to Velt.  Try another or fix:\nERROR: %s\n",
                 s->device ? s->device : "", text ? text : "");
        break;
    case ERR_PACKET_EXCEEDS_MTU:
        // ints[0] is the probe length and ints[1] the route's MTU; an MTU of zero or less, or a
        // null parameter, gives the message without the MTU figure.
        if (ints && ints[1] > 0)
            w.printf("%sA probe of %d bytes is longer than the MTU (%d bytes) of the route to the "
                     "target.  Use a shorter packet length.\n",
                     velt, ints[0], ints[1]);
        else
            w.printf("%sA probe of %d bytes is longer than the MTU of the route to the target.  Use "
                     "a shorter packet length.\n",
                     velt, ints ? ints[0] : 0);
        break;
    case ERR_BIOCIMMEDIATE:
        // Unlike the other messages this one adds no newline; the text is expected to end the
        // line.
        w.printf("BIOCIMMEDIATE: %s", text ? text : "");
        break;
    default:
        // The socket codes 63..72 are console-only and shown from verbosity 2.
        if (console && s->verbosity >= 2) {
            switch (code) {
            case ERR_SOCK_OPEN: w.put("Velt: Error opening socket.\n"); break;
            case ERR_SOCK_NONBLOCK_IOCTL: w.put("Velt: Error setting nonblocking mode (IOCTL).\n"); break;
            case ERR_SOCK_SELECT: w.put("Velt: Error on socket select call.\n"); break;
            case ERR_SOCK_GETERROR: w.put("Velt: Error trying to read socket error.\n"); break;
            case ERR_SOCK_ERROR: w.put("Velt: Error on socket.\n"); break;
            case ERR_SOCK_TIMEOUT: w.put("Velt: Timeout on socket.\n"); break;
            case ERR_SOCK_FCNTL_GET: w.put("Velt: Error setting nonblocking mode (FCNTL GET).\n"); break;
            case ERR_SOCK_FCNTL_SET: w.put("Velt: Error setting nonblocking mode (FCNTL SET).\n"); break;
            case ERR_SOCK_CONNECT: w.put("Velt: Error trying socket connect.\n"); break;
            default: break;
            }
        }
        break;
    }
}
