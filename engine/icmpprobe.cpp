// ICMP echo requests: the datagram of one probe (with the RFC 1393
// traceroute option in protocol 3), the trace's template, its echo
// identifier and the sequence of each probe.
#include "icmpprobe.h"
#include "frameparser.h"
#include "probes.h"
#include "veltinternal.h"
#include "wire.h"

#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <unistd.h>

namespace
{

constexpr int rfc1393_option = 12;
constexpr int rfc1393_type = 82;
constexpr int lsrr_type = 0x83;
constexpr int payload_pattern_length = 7;

int icmp_headers(const _velt_session_params *s)
{
    return velt_ip_header + (s->protocol == VeltProtocolRFC1393 ? rfc1393_option : 0) +
           velt_source_route_bytes(s) + velt_icmp_header;
}

// Payload bytes for a requested length: what the headers leave, never
// below 0, rounded up to whole 32-bit words; none without a request. A
// trace that tells of its own frames only carries its cookie at least.
int icmp_payload_length(const _velt_session_params *s)
{
    int length = 0;
    if (s->req_length > 0) {
        const int left = s->req_length - icmp_headers(s);
        length = left > 0 ? (left + 3) / 4 * 4 : 0;
    }
    if (s->own_frames_only && length < velt_echo_cookie_size)
        length = velt_echo_cookie_size;
    return length;
}

} // namespace

int generateICMPPacket(_velt_session_params *s, icmp_probe *d, int ttl, uint16_t identifier,
                       uint16_t sequence)
{
    free(d->buffer);
    *d = icmp_probe{};
    const bool rfc1393 = s->protocol == VeltProtocolRFC1393;
    const int route = velt_source_route_bytes(s);
    const int ip_length = velt_ip_header + (rfc1393 ? rfc1393_option : 0) + route;
    const int payload = icmp_payload_length(s);
    const int total = ip_length + velt_icmp_header + payload;
    d->buffer = static_cast<unsigned char *>(calloc(size_t(total), 1));
    if (!d->buffer) {
        velt_error(s, ERR_MALLOC);
        return 0;
    }
    d->length = total;
    d->ip = d->buffer;
    unsigned char *ip = d->ip;
    ip[0] = uint8_t(0x40 | (ip_length / 4));
    ip[1] = s->tos_min_delay ? 0x10 : 0;
    velt_set_ip_length_and_fragment(ip, unsigned(total), velt_dont_fragment);
    velt_put16(ip + 4, identifier);
    ip[8] = uint8_t(ttl);
    ip[9] = IPPROTO_ICMP;
    memcpy(ip + 12, &s->local_addr, 4);
    memcpy(ip + 16, &s->target_addr, 4);

    unsigned char *option = ip + velt_ip_header;
    if (rfc1393) {
        d->rfc1393 = option;
        option[0] = rfc1393_type;
        option[1] = rfc1393_option;
        velt_put16(option + 2, sequence); // ID number: echoed in every traceroute message
        velt_put16(option + 4, 0);        // outbound hop count
        velt_put16(option + 6, 0xffff);   // return hop count
        memcpy(option + 8, &s->local_addr, 4);
        option += rfc1393_option;
    }
    if (route) {
        d->source_route = option;
        option[0] = lsrr_type;
        option[1] = uint8_t(4 * s->lsrr_count + 3);
        option[2] = 4;
        for (int i = 0; i < s->lsrr_count; ++i) {
            const struct in_addr gateway = get_address(s, s->lsrr_gateways[i]);
            memcpy(option + 3 + 4 * i, &gateway, 4);
        }
        // The byte after the gateways stays 0: end of options.
    }

    d->icmp = ip + ip_length;
    d->icmp[0] = velt_icmp_echo_request;
    velt_put16(d->icmp + 4, identifier);
    velt_put16(d->icmp + 6, sequence);
    d->payload_len = payload;
    if (payload > 0) {
        d->payload = d->icmp + velt_icmp_header;
        for (int i = 0; i < payload; ++i)
            d->payload[i] = uint8_t(payload_fill[i % payload_pattern_length]);
        // The target echoes the payload back: only its replies carry this.
        if (s->own_frames_only)
            memcpy(d->payload, s->echo_cookie, velt_echo_cookie_size);
    }
    velt_put16(d->icmp + 2,
               velt_checksum_finish(velt_checksum_add(0, d->icmp, size_t(velt_icmp_header + payload))));
    return total;
}

uint16_t velt_icmp_new_identifier(_velt_session_params *s)
{
    struct timeval now;
    gettimeofday(&now, nullptr);
    // The clock alone repeats for two traces started in the same second
    // (two windows, or two processes); each would then take the other's
    // replies for its own.
    const uint32_t mixed = uint32_t(now.tv_sec) ^ uint32_t(getpid()) * 0x9e37u ^ velt_random(s);
    return uint16_t(mixed ^ (mixed >> 16));
}

uint16_t velt_icmp_identifier(const _velt_session_params *s)
{
    return s->icmp_packet.icmp ? uint16_t(velt_get16(s->icmp_packet.icmp + 4)) : 0;
}

uint16_t velt_icmp_next_sequence(_velt_session_params *s)
{
    // Consecutive, unlike the TCP sequences, whose stride would leave the
    // low 16 bits of every probe the same.
    return uint16_t(s->isn + uint32_t(s->probes_sent));
}

bool velt_build_icmp_template(_velt_session_params *s)
{
    free(s->payload);
    s->payload = nullptr;
    s->payload_len = icmp_payload_length(s);
    if (s->own_frames_only)
        velt_unpredictable(s, s->echo_cookie, sizeof s->echo_cookie);
    const uint16_t identifier =
        s->echo_identifier >= 0 ? uint16_t(s->echo_identifier) : velt_icmp_new_identifier(s);
    return generateICMPPacket(s, &s->icmp_packet, 1, identifier, 1) > 0;
}

bool velt_icmp_reply_is_ours(const _velt_session_params *s, const velt_frame &f)
{
    return f.source.s_addr == s->target_addr.s_addr && f.l4_length >= velt_icmp_header + velt_echo_cookie_size &&
           memcmp(f.l4 + velt_icmp_header, s->echo_cookie, velt_echo_cookie_size) == 0;
}
