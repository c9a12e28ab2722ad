// TCP and UDP probes: the template, the checksums, the assembly of one
// datagram and its sending on the raw socket.
#include "probes.h"
#include "replies.h"
#include "veltclock.h"
#include "veltinternal.h"
#include "wire.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

// Both TCP protocols, the single-port one and the multi-port one, build a TCP header; every other
// protocol that reaches this file gets a UDP header.
bool is_tcp(const _velt_session_params *s)
{
    return s->protocol == VeltProtocolTCP || s->protocol == VeltProtocolTCPMultiPort;
}

// The MTU the kernel holds for the route to the target, or 0.
int route_mtu(const _velt_session_params *s)
{
    // Connecting a UDP socket sends nothing, but it makes the kernel bind a route to the target,
    // and IP_MTU then reads that route's MTU. The port only fills the address. Any failure, or a
    // platform without IP_MTU, yields 0.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    struct sockaddr_in to {
    };
    to.sin_family = AF_INET;
    to.sin_addr = s->target_addr;
    to.sin_port = htons(33434);
    int mtu = 0;
#ifdef IP_MTU
    socklen_t size = sizeof mtu;
    if (connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0 ||
        getsockopt(fd, IPPROTO_IP, IP_MTU, &mtu, &size) != 0)
        mtu = 0;
#endif
    close(fd);
    return mtu;
}

} // namespace

void velt_set_ip_length_and_fragment(unsigned char *ip, unsigned total_length, unsigned fragment)
{
#if defined(__APPLE__) || defined(__FreeBSD__) || defined(__NetBSD__) || defined(__DragonFly__)
    // The BSDs take these two fields of a IP_HDRINCL datagram in host order.
    const uint16_t length = uint16_t(total_length), offset = uint16_t(fragment);
    memcpy(ip + 2, &length, 2);
    memcpy(ip + 6, &offset, 2);
#else
    velt_put16(ip + 2, total_length);
    velt_put16(ip + 6, fragment);
#endif
}

// Adds big-endian 16-bit words. An odd last byte counts as the high byte of a word whose low byte
// is 0, so 12 34 56 adds 0x1234 + 0x5600 = 0x6834. The carries are folded back in, so the result
// fits 16 bits and can be passed back in as `sum` to chain runs.
uint32_t velt_checksum_add(uint32_t sum, const unsigned char *data, size_t length)
{
    size_t i = 0;
    for (; i + 1 < length; i += 2)
        sum += uint32_t(data[i]) << 8 | data[i + 1];
    if (i < length)
        sum += uint32_t(data[i]) << 8;
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return sum;
}

// Folds any carries that are left, for example 0x1ffff to 0xffff + 1 = 0x10000 to 1, then
// complements the result to 16 bits.
uint16_t velt_checksum_finish(uint32_t sum)
{
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return uint16_t(~sum & 0xffff);
}

uint16_t udp_cksum(const unsigned char *bytes, int length)
{
    // A negative length is treated as an empty run, which gives the complement of 0, that is
    // 0xffff.
    return velt_checksum_finish(velt_checksum_add(0, bytes, length > 0 ? size_t(length) : 0));
}

// Sums the 12-byte pseudo-header: source, destination, a zero byte, the protocol and the layer-4
// length. The addresses are copied as stored (network order), so they take part in the sum the way
// they appear on the wire.
static uint32_t pseudo_header_sum(struct in_addr source, struct in_addr destination, int protocol, int length)
{
    unsigned char pseudo[12];
    memcpy(pseudo, &source, 4);
    memcpy(pseudo + 4, &destination, 4);
    pseudo[8] = 0;
    pseudo[9] = uint8_t(protocol);
    velt_put16(pseudo + 10, unsigned(length));
    return velt_checksum_add(0, pseudo, sizeof pseudo);
}

uint16_t tcp_cksum(const unsigned char *ip_template, const unsigned char *tcp, const unsigned char *payload,
                   int payload_length)
{
    struct in_addr source, destination;
    memcpy(&source, ip_template + 12, 4);
    memcpy(&destination, ip_template + 16, 4);
    // Addresses and protocol are read from the IP header the probe is built in. The length covers
    // the 20-byte TCP header plus the payload.
    uint32_t sum = pseudo_header_sum(source, destination, ip_template[9], velt_tcp_header + payload_length);
    sum = velt_checksum_add(sum, tcp, velt_tcp_header);
    // The header is 20 bytes, so the payload starts on an even offset.
    if (payload && payload_length > 0)
        sum = velt_checksum_add(sum, payload, size_t(payload_length));
    return velt_checksum_finish(sum);
}

uint16_t velt_udp_checksum(struct in_addr source, struct in_addr destination, const unsigned char *udp,
                           int udp_length)
{
    uint32_t sum = pseudo_header_sum(source, destination, IPPROTO_UDP, udp_length);
    sum = velt_checksum_add(sum, udp, size_t(udp_length));
    const uint16_t checksum = velt_checksum_finish(sum);
    // 0 means "no checksum" in UDP; a computed 0 travels as its complement.
    return checksum == 0 ? 0xffff : checksum;
}

unsigned velt_udp_identification(const _velt_session_params *s)
{
    // 1..65535: 0 would let the kernel choose one we could not match.
    const unsigned start = velt_get16(s->packet_template + 4);
    // The value wraps modulo 0xffff and then adds 1, which keeps it in 1..65535. For example,
    // start 0xfffe with one probe sent gives 1 + 0xffff % 0xffff = 1.
    return 1 + (start + unsigned(s->probes_sent)) % 0xffff;
}

bool velt_build_tcp_udp_template(_velt_session_params *s)
{
    unsigned char *t = s->packet_template;
    memset(t, 0, packet_template_size);
    const bool tcp = is_tcp(s);
    const int route = velt_source_route_bytes(s);
    // For example, UDP with two route gateways: 20 + 12 + 8 = 40 bytes of headers.
    const int headers = velt_ip_header + route + (tcp ? velt_tcp_header : velt_udp_header);

    // A requested length counts the whole datagram, so the payload is what is left after the
    // headers. A 60-byte UDP request without a route leaves 60 - 28 = 32 bytes, and any request no
    // larger than the headers leaves 0.
    if (s->req_length == 0)
        s->payload_len = tcp ? 0 : def_payload_len;
    else
        s->payload_len = s->req_length > headers ? s->req_length - headers : 0;
    // Rebuilding the template replaces the previous payload buffer, so the function can be called
    // again for a new trace.
    free(s->payload);
    // One byte more than needed so that an empty payload still has a buffer.
    s->payload = static_cast<unsigned char *>(calloc(size_t(s->payload_len) + 1, 1));
    if (!s->payload) {
        velt_error(s, ERR_MALLOC);
        return false;
    }

    if (route) {
        unsigned char *option = t + velt_ip_header;
        // The option header holds type 0x83 (loose source route), a length of 3 plus 4 per
        // gateway, and a pointer of 4 to the first address. With two gateways the length is 11,
        // and velt_source_route_bytes pads it to 12.
        option[0] = 0x83;
        option[1] = uint8_t(4 * s->lsrr_count + 3);
        option[2] = 4;
        for (int i = 0; i < s->lsrr_count; ++i) {
            const struct in_addr gateway = get_address(s, s->lsrr_gateways[i]);
            memcpy(option + 3 + 4 * i, &gateway, 4);
            // Resolving a gateway can end in a stop. The payload is then freed, so no half-built
            // template keeps it.
            if (velt_stopped(s)) {
                free(s->payload);
                s->payload = nullptr;
                return false;
            }
        }
        // The byte after the option stays 0 (end of options) as padding.
    }
    // Version 4 with the header length in 32-bit words: 20 + 12 bytes gives 0x48.
    t[0] = uint8_t(0x40 | ((velt_ip_header + route) / 4));
    // 0x10 is the minimize-delay type of service, set only for TCP probes.
    t[1] = tcp && s->tos_min_delay ? 0x10 : 0;
    velt_set_ip_length_and_fragment(t, unsigned(headers + s->payload_len), velt_dont_fragment);
    // A placeholder TTL: velt_prepare_probe_to overwrites byte 8 for each probe.
    t[8] = 64;
    t[9] = tcp ? IPPROTO_TCP : IPPROTO_UDP;
    // Every UDP probe to one TTL goes to the same port, so only the IP
    // identification (quoted back by the routers) tells a late reply to
    // the first probe from one to its resend, and one trace's probes from
    // another's. The template holds this trace's random starting point.
    if (tcp) {
        // Data offset of 5 words, the 20-byte header with no options.
        t[template_tcp_offset + 12] = 0x50;
        velt_put16(t + template_tcp_offset + 14, unsigned(s->tcp_window));
    } else {
        // The random start of the UDP identifications. When only the trace's own frames may count,
        // velt_unpredictable rewrites it.
        uint16_t start = uint16_t(velt_random(s));
        if (s->own_frames_only)
            velt_unpredictable(s, &start, sizeof start);
        velt_put16(t + 4, start);
    }
    const uint32_t length = uint32_t(s->payload_len);
    memcpy(t + 96, &length, 4);
    return true;
}

int velt_assemble_probe(_velt_session_params *s, trace_packet *probe, unsigned char *out, int size)
{
    const unsigned char *t = probe->packet;
    // The header length is read back from the template, so a source-route option is copied along
    // with the fixed header.
    const int ip_length = (t[0] & 0x0f) * 4;
    const bool udp = t[9] == IPPROTO_UDP;
    const int l4 = udp ? velt_udp_header : velt_tcp_header;
    const int total = ip_length + l4 + s->payload_len;
    if (total > size)
        return -1;
    memcpy(out, t, size_t(ip_length));
    // The layer-4 header sits at a fixed offset of the template, apart from the IP header. It is
    // moved here to sit directly after the IP header and any options. The payload follows it.
    memcpy(out + ip_length, t + (udp ? template_udp_offset : template_tcp_offset), size_t(l4));
    if (s->payload_len > 0)
        memcpy(out + ip_length + l4, s->payload, size_t(s->payload_len));
    velt_set_ip_length_and_fragment(out, unsigned(total), velt_dont_fragment);
    return total;
}

void velt_stamp_send(_velt_session_params *s)
{
    velt_wall_time(s, &s->now);
    velt_monotonic_time(s, &s->sched_now);
    s->last_send = s->now;
    s->sched_last_send = s->sched_now;
}

bool velt_send_datagram(_velt_session_params *s, const unsigned char *datagram, int length)
{
    struct sockaddr_in to {
    };
    to.sin_family = AF_INET;
    to.sin_addr = s->target_addr;
    const ssize_t sent =
        sendto(s->raw_sock, datagram, size_t(length), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    // Anything other than a complete send counts as failure, including a short count.
    if (sent == length)
        return true;
    if (sent < 0 && errno == EMSGSIZE) {
        // The MTU error carries the datagram's length and the route MTU, which is 0 when it cannot
        // be read.
        int sizes[2] = {length, route_mtu(s)};
        velt_error(s, ERR_PACKET_EXCEEDS_MTU, sizes);
    } else {
        velt_error(s, ERR_SENDTO);
    }
    return false;
}

void velt_record_probe(_velt_session_params *s, trace_packet *probe, int hop)
{
    probe->hop = short(hop);
    probe->send_time = s->now;
    probe->sched_send_time = s->sched_now;
    // Probes are pushed at the front of both lists, so a walk from s->probes or h.probes sees the
    // newest first. The finders in replies.cpp depend on this for "newest" matches.
    probe->next_probe = s->probes;
    s->probes = probe;
    s->probes_sent++;
    // A hop outside the table, or a session without a hop table, files the probe in the session
    // list only.
    if (hop >= 0 && hop < hop_info_size && s->hops) {
        hop_info &h = s->hops[hop];
        probe->next_in_hop = h.probes;
        h.probes = probe;
        h.sent_in_state++;
        h.sent++;
        h.last_send = s->now;
        h.sched_last_send = s->sched_now;
    }
}

bool velt_prepare_probe(_velt_session_params *s, trace_packet *probe, int hop, int ttl, uint32_t seq,
                        unsigned char flags)
{
    return velt_prepare_probe_to(s, probe, hop, ttl, seq, flags, s->dport);
}

bool velt_prepare_probe_to(_velt_session_params *s, trace_packet *probe, int hop, int ttl, uint32_t seq,
                           unsigned char flags, int dport)
{
    memcpy(probe->packet, s->packet_template, packet_template_size);
    // hop -1 sends with the explicit ttl. Any other hop index n uses TTL n + 1.
    const int probe_ttl = hop >= 0 ? hop + 1 : ttl;
    unsigned char *ip = probe->packet;
    ip[8] = uint8_t(probe_ttl);
    memcpy(ip + 12, &s->local_addr, 4);
    memcpy(ip + 16, &s->target_addr, 4);
    if (ip[9] == IPPROTO_UDP) {
        // The identification is claimed in the shared owner table before the events run, so
        // replies to another trace can be told apart.
        velt_put16(ip + 4, velt_udp_identification(s));
        velt_claim_udp_identification(s, velt_get16(ip + 4));
    }

    if (s->verbosity >= 2) {
        velt_sent_info sent{short(hop), seq, flags, short(probe_ttl)};
        velt_event(s, EVT_SENT, &sent);
        if (velt_stopped(s))
            return false;
    }
    if (s->verbosity >= 6) {
        velt_event(s, EVT_PAYLOAD, probe->packet);
        if (velt_stopped(s))
            return false;
    }

    if (ip[9] == IPPROTO_UDP) {
        unsigned char *udp = probe->packet + template_udp_offset;
        // The UDP match key is the destination port. It is dport plus the TTL (for example dport
        // 1000 at TTL 5 gives 1005), and only its low 16 bits go on the wire. The TCP dport
        // argument plays no part here.
        probe->key = uint32_t(s->dport + probe_ttl);
        velt_put16(udp, unsigned(s->sport));
        velt_put16(udp + 2, probe->key & 0xffff);
        velt_put16(udp + 4, unsigned(velt_udp_header + s->payload_len));
        // The checksum field must be 0 while the checksum is summed.
        velt_put16(udp + 6, 0);
        // The checksum covers header and payload; build them in one run.
        auto *block = static_cast<unsigned char *>(malloc(size_t(velt_udp_header + s->payload_len)));
        if (!block) {
            velt_error(s, ERR_MALLOC);
            return false;
        }
        memcpy(block, udp, velt_udp_header);
        if (s->payload_len > 0)
            memcpy(block + velt_udp_header, s->payload, size_t(s->payload_len));
        velt_put16(udp + 6,
                   velt_udp_checksum(s->local_addr, s->target_addr, block, velt_udp_header + s->payload_len));
        free(block);
        if (s->verbosity >= 6) {
            velt_event(s, EVT_UDP_CHECKSUM, probe->packet);
            if (velt_stopped(s))
                return false;
        }
    } else {
        unsigned char *tcp = probe->packet + template_tcp_offset;
        probe->key = seq;
        velt_put16(tcp, unsigned(s->sport));
        velt_put16(tcp + 2, unsigned(dport));
        velt_put32(tcp + 4, seq);
        // A reset to a segment that carries an acknowledgement takes that
        // number for its sequence: each SYN|ACK probe's own random one is
        // what tells its reset from any other.
        uint32_t ack = 0;
        if (flags & velt_tcp_ack) {
            ack = velt_random(s);
            if (s->own_frames_only)
                velt_unpredictable(s, &ack, sizeof ack);
        }
        velt_put32(tcp + 8, ack);
        tcp[13] = flags;
        // The checksum field is cleared first because tcp_cksum sums the header as it stands.
        velt_put16(tcp + 16, 0);
        velt_put16(tcp + 16, tcp_cksum(ip, tcp, s->payload, s->payload_len));
        if (s->verbosity >= 6) {
            velt_event(s, EVT_TCP_CHECKSUM, probe->packet);
            if (velt_stopped(s))
                return false;
        }
    }
    return true;
}

trace_packet *velt_new_probe(_velt_session_params *s)
{
    auto *probe = static_cast<trace_packet *>(calloc(1, sizeof(trace_packet)));
    if (!probe)
        velt_error(s, ERR_MALLOC);
    return probe;
}

bool velt_send_probe(_velt_session_params *s, trace_packet *probe, int hop, int ttl, uint32_t seq,
                     unsigned char flags, int dport)
{
    // The headroom of 64 bytes over maxpacklen leaves room for the IP options. velt_assemble_probe
    // still checks the size and returns -1 when the datagram does not fit.
    unsigned char datagram[maxpacklen + 64];
    int length = -1;
    if (velt_prepare_probe_to(s, probe, hop, ttl, seq, flags, dport)) {
        length = velt_assemble_probe(s, probe, datagram, int(sizeof datagram));
        if (length < 0) {
            int sizes[2] = {s->payload_len, 0};
            velt_error(s, ERR_PACKET_EXCEEDS_MTU, sizes);
        }
    }
    // The send time is stamped only when a datagram exists. This happens after the events in
    // velt_prepare_probe_to and just before sendto.
    if (length >= 0)
        velt_stamp_send(s);
    // On any failure the probe is freed here, so the caller must not file it or free it again.
    if (length < 0 || !velt_send_datagram(s, datagram, length)) {
        velt_free_probe(probe);
        return false;
    }
    return true;
}

uint32_t send_packet(_velt_session_params *s, int hop, int ttl, uint32_t seq, unsigned char flags)
{
    trace_packet *probe = velt_new_probe(s);
    if (!probe)
        return 0;
    // A seq of 0 asks for a new sequence number. The sequence is returned as the result, and a
    // result of 0 tells the caller the probe was not sent.
    if (seq == 0)
        seq = new_seq(s);
    velt_stamp_send(s);
    if (!velt_send_probe(s, probe, hop, ttl, seq, flags, s->dport))
        return 0;
    // The probe is filed only after it has left, using the times of the stamp taken just before
    // sendto.
    velt_record_probe(s, probe, hop);
    return seq;
}
