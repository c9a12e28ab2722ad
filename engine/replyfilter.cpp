#include "replyfilter.h"
#include "icmpprobe.h"
#include "multiportengine.h"
#include "veltinternal.h"
#include "wire.h"

#include <arpa/inet.h>
#include <pcap/pcap.h>

namespace
{

std::string number(unsigned long value)
{
    return std::to_string(value);
}

// A field of the datagram an ICMP error quotes: `offset` bytes into its
// transport header, which begins after the quoted IP header's own length.
std::string quoted_transport(int offset, int size)
{
    return "icmp[8 + ((icmp[8] & 15) << 2) + " + number(unsigned(offset)) + ":" + number(unsigned(size)) +
           "]";
}

// An ICMP error (unreachable, time exceeded) quoting a datagram of
// `protocol` that this trace sent: from the local address to the target.
std::string quoting_ours(const _velt_session_params *s, int protocol)
{
    return "(icmp[0] == " + number(velt_icmp_unreachable) +
           " or icmp[0] == " + number(velt_icmp_time_exceeded) +
           ") and icmp[17] == " + number(unsigned(protocol)) +
           " and icmp[20:4] == " + number(ntohl(s->local_addr.s_addr)) +
           " and icmp[24:4] == " + number(ntohl(s->target_addr.s_addr));
}

std::string within(const std::string &field, int lowest, int highest)
{
    if (lowest == highest)
        return field + " == " + number(unsigned(lowest));
    return field + " >= " + number(unsigned(lowest)) + " and " + field + " <= " + number(unsigned(highest));
}

std::string replies_to_ports(const _velt_session_params *s)
{
    const std::string target = number(ntohl(s->target_addr.s_addr));
    const std::string sport = number(unsigned(s->sport));
    if (s->protocol == VeltProtocolUDP) {
        // Probes go to base + TTL, all of one length; the target answers
        // with ICMP only.
        return "icmp and " + quoting_ours(s, IPPROTO_UDP) + " and " + quoted_transport(0, 2) +
               " == " + sport + " and " + within(quoted_transport(2, 2), s->dport + 1, s->dport + s->max_ttl) +
               " and " + quoted_transport(4, 2) + " == " + number(unsigned(velt_udp_header + s->payload_len));
    }
    int highest = s->dport;
    if (s->protocol == VeltProtocolTCPMultiPort)
        highest = s->dport + velt_multiport_slot_count(s) - 1;
    // A handshake or a reset answers a probe; a trace that tells of its own
    // frames only takes nothing else.
    const std::string answers = s->own_frames_only ? " and (tcp[13] & " + number(velt_tcp_rst) + " != 0 or tcp[13] & " +
                                                          number(velt_tcp_syn_ack) +
                                                          " == " + number(velt_tcp_syn_ack) + ")"
                                                    : "";
    return "(tcp and ip[12:4] == " + target + " and tcp[2:2] == " + sport + " and " +
           within("tcp[0:2]", s->dport, highest) + answers + ") or (icmp and " + quoting_ours(s, IPPROTO_TCP) +
           " and " + quoted_transport(0, 2) + " == " + sport + " and " +
           within(quoted_transport(2, 2), s->dport, highest) + ")";
}

// The ID numbers of a trace's RFC 1393 requests: consecutive from the
// trace's sequence origin, fewer than this many (one a TTL opened, the
// resends and the last top-ups: max_ttl + max_probes + min_probes).
constexpr unsigned rfc1393_ids = 1024;

// `field` (16 bits) within `count` numbers from `first`, across the wrap.
std::string within16(const std::string &field, unsigned first, unsigned count)
{
    const unsigned last = (first + count - 1) & 0xffff;
    if (first <= last)
        return within(field, int(first), int(last));
    return "(" + within(field, int(first), 0xffff) + " or " + within(field, 0, int(last)) + ")";
}

// The cookie every echo request of the trace carries, as its replies echo it.
std::string carries_cookie(const _velt_session_params *s)
{
    return "icmp[8:4] == " + number(velt_get32(s->echo_cookie)) +
           " and icmp[12:4] == " + number(velt_get32(s->echo_cookie + 4));
}

std::string replies_to_echoes(const _velt_session_params *s)
{
    const std::string identifier = number(velt_icmp_identifier(s));
    // Echo replies of a trace that tells of its own frames only come from
    // the target and echo its cookie.
    const std::string ours = s->own_frames_only ? " and ip[12:4] == " + number(ntohl(s->target_addr.s_addr)) +
                                                      " and " + carries_cookie(s)
                                                : "";
    std::string expression = "icmp and ((icmp[0] == " + number(velt_icmp_echo_reply) +
                             " and icmp[4:2] == " + identifier + ours + ") or (" + quoting_ours(s, IPPROTO_ICMP) +
                             " and " + quoted_transport(0, 1) + " == " + number(velt_icmp_echo_request) +
                             " and " + quoted_transport(4, 2) + " == " + identifier + ")";
    if (s->protocol == VeltProtocolRFC1393)
        expression += " or (icmp[0] == " + number(velt_icmp_traceroute) + " and " +
                      within16("icmp[4:2]", s->isn & 0xffff, rfc1393_ids) + ")";
    return expression + ")";
}

} // namespace

std::string velt_reply_filter_expression(const _velt_session_params *s)
{
    const bool icmp = s->protocol == VeltProtocolICMP || s->protocol == VeltProtocolRFC1393;
    return "ip and ip[16:4] == " + number(ntohl(s->local_addr.s_addr)) + " and (" +
           (icmp ? replies_to_echoes(s) : replies_to_ports(s)) + ")";
}

bool velt_set_reply_filter(_velt_session_params *s)
{
    const std::string expression = velt_reply_filter_expression(s);
    struct bpf_program program;
    if (pcap_compile(s->capture, &program, expression.c_str(), 1, PCAP_NETMASK_UNKNOWN) != 0) {
        velt_error(s, ERR_CAPTURE_OPEN, pcap_geterr(s->capture));
        return false;
    }
    const int set = pcap_setfilter(s->capture, &program);
    pcap_freecode(&program);
    if (set != 0) {
        velt_error(s, ERR_CAPTURE_OPEN, pcap_geterr(s->capture));
        return false;
    }
    return true;
}
