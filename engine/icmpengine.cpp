// ICMP echo traces (protocol 2: echo requests of rising TTL, answered by
// time-exceeded messages and the target's echo reply) and RFC 1393 traces
// (protocol 3: echo requests carrying the traceroute option, answered by a
// traceroute message from every router that forwards them).
#include "icmpengine.h"
#include "captureloop.h"
#include "classicengine.h"
#include "conclusions.h"
#include "frameparser.h"
#include "icmpprobe.h"
#include "probes.h"
#include "replies.h"
#include "scheduler.h"
#include "veltinternal.h"
#include "wire.h"

#include <pcap/pcap.h>

namespace
{

// The hop entry that stands for the RFC 1393 requests.
constexpr int request_entry = hop_info_size - 1;
constexpr int traceroute_message_length = 12; // up to the return hop count
constexpr unsigned outbound = 0xffff;

// Builds, sends and records one echo request, listed in hop entry `entry`;
// false when it did not leave.
bool send_echo(_velt_session_params *s, int hop, int entry, int ttl, bool report)
{
    velt_stamp_send(s);
    trace_packet *probe = velt_new_probe(s);
    if (!probe)
        return false;
    const uint16_t sequence = velt_icmp_next_sequence(s);
    if (report && s->verbosity >= 2) {
        velt_sent_info sent{short(hop), sequence, 0, short(ttl)};
        velt_event(s, EVT_SENT, &sent);
        if (velt_stopped(s)) {
            velt_free_probe(probe);
            return false;
        }
    }
    if (!generateICMPPacket(s, &probe->icmp, ttl, velt_icmp_identifier(s), sequence)) {
        velt_free_probe(probe);
        return false;
    }
    velt_stamp_send(s);
    if (!velt_send_datagram(s, probe->icmp.buffer, probe->icmp.length)) {
        velt_free_probe(probe);
        return false;
    }
    probe->key = sequence;
    velt_record_probe(s, probe, entry);
    probe->hop = short(hop);
    return true;
}

void icmp_base_send_hop(_velt_session_params *s, int hop)
{
    send_echo(s, hop, hop, hop + 1, true);
}

// A request has hop index 0 until a reply names its hop; the requests are
// listed, counted and timed in the entry that stands for them.
void icmp_rfc_send_request(_velt_session_params *s, int)
{
    send_echo(s, 0, request_entry, 64, false);
}

void icmp_finish(_velt_session_params *s)
{
    velt_conclude(s, VeltMoveNewestPathEnd);
}

VeltExhausted give_up_silently(_velt_session_params *, int)
{
    return VeltGiveUpSilently;
}

int echo_complete(_velt_session_params *s)
{
    if (velt_top_up(s, icmp_base_send_hop) || velt_replies_due(s))
        return 0;
    icmp_finish(s);
    return 1;
}

// RFC 1393: only the request entry is examined.
bool request_scan(_velt_session_params *s, int counts[3])
{
    hop_info &h = s->hops[request_entry];
    if (h.sent == 0) {
        icmp_rfc_send_request(s, request_entry);
        return false;
    }
    if (h.last_reply.tv_sec != 0 || h.sent_in_state > s->max_probes)
        return true;
    int entry = request_entry;
    if (velt_event_stops(s, 5, EVT_NO_REPLY_ON_TTL, &entry))
        return false;
    const double waited = velt_ms_since(h.sched_last_send, s->sched_now);
    if (waited < s->timeout_ms) {
        velt_pass_due_in(s, s->timeout_ms - waited);
        counts[2] = 1;
        return true;
    }
    if (h.sent_in_state < s->max_probes) {
        velt_timeout_marks(s, entry);
        if (!velt_stopped(s))
            icmp_rfc_send_request(s, entry);
        return false;
    }
    counts[1] = 1;
    return true;
}

int request_complete(_velt_session_params *s)
{
    const hop_info &h = s->hops[request_entry];
    if (h.sent_in_state >= s->min_probes || h.sent_in_state > s->max_probes) {
        bool due = false;
        for (const trace_packet *p = h.probes; p; p = p->next_in_hop) {
            const double left = velt_reply_time_left(s, p, h);
            if (left > 0) {
                velt_pass_due_in(s, left);
                due = true;
            }
        }
        if (due)
            return 0;
        icmp_finish(s);
        return 1;
    }
    icmp_rfc_send_request(s, request_entry);
    return 0;
}

void request_open_next(_velt_session_params *s)
{
    if (s->hilength < request_entry)
        s->hilength++;
    icmp_rfc_send_request(s, request_entry);
}

const velt_scheduler_hooks echo_hooks = {
    icmp_base_send_hop, icmp_base_send_hop, give_up_silently, echo_complete, icmp_finish, nullptr, nullptr,
};
const velt_scheduler_hooks request_hooks = {
    icmp_rfc_send_request, icmp_rfc_send_request, give_up_silently,  request_complete,
    icmp_finish,           request_scan,          request_open_next,
};

// A reply record of the RFC 1393 mode, filed in the hop it names. The
// session list owns it (at its end, so that matching always meets the
// request itself first); it has no datagram of its own.
trace_packet *file_reply_copy(_velt_session_params *s, const trace_packet *request, int hop)
{
    trace_packet *copy = velt_new_probe(s);
    if (!copy)
        return nullptr;
    copy->hop = short(hop);
    copy->key = request->key;
    copy->send_time = request->send_time;
    copy->sched_send_time = request->sched_send_time;
    copy->reply_time = s->now;
    trace_packet **tail = &s->probes;
    while (*tail)
        tail = &(*tail)->next_probe;
    *tail = copy;
    hop_info &h = s->hops[hop];
    copy->next_in_hop = h.probes;
    h.probes = copy;
    // The hop takes the requests' counters: every request passed it.
    const hop_info &requests = s->hops[request_entry];
    h.sent_in_state = requests.sent_in_state;
    h.sent = requests.sent;
    h.last_send = requests.last_send;
    h.sched_last_send = requests.sched_last_send;
    h.state = requests.state;
    h.flags = requests.flags;
    h.last_reply = s->now;
    h.replies++;
    // Readers of the hop table walk the opened TTLs; a hop named by a reply
    // is one of them.
    if (hop + 1 > s->hilength)
        s->hilength = hop + 1;
    return copy;
}

// The hop of the target in RFC 1393 mode: one beyond the farthest router
// that sent a traceroute message.
int rfc_target_hop(const _velt_session_params *s)
{
    for (int i = request_entry - 1; i >= 0; --i)
        for (const trace_packet *p = s->hops[i].probes; p; p = p->next_in_hop)
            if (p->code == velt_icmp_traceroute)
                return i + 1 < request_entry ? i + 1 : request_entry - 1;
    return 0;
}

void set_path_end(_velt_session_params *s, int hop, trace_packet *probe)
{
    if (s->path_end_known && hop >= s->num_hops)
        return;
    // A lower hop's echo reply that arrives late shortens the path.
    for (trace_packet *p = s->probes; p; p = p->next_probe)
        p->path_end = 0;
    s->num_hops = hop;
    s->path_end_known = 1;
    probe->path_end = 1;
}

void traceroute_message(_velt_session_params *s, trace_packet *request, struct in_addr replier,
                        const unsigned char *message)
{
    const unsigned hops_out = velt_get16(message + 8), hops_back = velt_get16(message + 10);
    // Messages of the return path name no outbound hop. The outbound hop
    // count comes from the network: only counts that name an entry of the
    // hop table below the request entry have a place (count n is TTL n).
    if (hops_back != outbound || hops_out < 1 || hops_out > unsigned(request_entry))
        return;
    const int hop = int(hops_out) - 1;
    for (const trace_packet *p = s->hops[hop].probes; p; p = p->next_in_hop) {
        if (p->key == request->key && p->code == velt_icmp_traceroute) {
            velt_report_duplicate(s);
            return;
        }
    }
    velt_reply_info info{replier, request, request->key};
    if (!velt_report_match(s, &info))
        return;
    trace_packet *copy = file_reply_copy(s, request, hop);
    if (!copy)
        return;
    copy->replier = replier;
    copy->code = velt_icmp_traceroute;
    s->replies++;
}

} // namespace

void icmp_recv_packet(_velt_session_params *s, uint32_t key, struct in_addr replier, int type, int code,
                      const unsigned char *message, const struct pcap_pkthdr *header,
                      const unsigned char *quoted_icmp)
{
    velt_take_capture_time(s, header);
    trace_packet *probe = velt_find_probe(s, key);
    // An error about an echo request quotes its header, checksum included;
    // the checksum covers the cookie, which another sender's echo lacks.
    if (probe && s->own_frames_only && quoted_icmp &&
        (!probe->icmp.icmp || velt_get16(quoted_icmp + 2) != velt_get16(probe->icmp.icmp + 2)))
        probe = nullptr;
    if (!probe) {
        velt_report_unmatched(s);
        return;
    }
    if (!velt_frame_matched(s))
        return;
    if (type == velt_icmp_traceroute) {
        traceroute_message(s, probe, replier, message);
        return;
    }
    if (probe->reply_time.tv_sec != 0) {
        velt_report_duplicate(s);
        return;
    }
    velt_reply_info info{replier, probe, key};
    if (!velt_report_match(s, &info))
        return;

    // A request's reply is counted in the entry the request is listed in.
    const bool rfc1393 = s->protocol == VeltProtocolRFC1393;
    hop_info *h = velt_note_reply(s, probe, replier, rfc1393 ? request_entry : probe->hop);
    // Pace the probes by the round trips seen, as the classic engine does.
    velt_pace_by_reply(s, probe);
    if (h && (type == velt_icmp_unreachable || type == velt_icmp_time_exceeded))
        h->flags |= 1;
    const int hop = probe->hop;
    if (type == velt_icmp_time_exceeded) {
        probe->code = -2;
        return;
    }
    if (type == velt_icmp_unreachable) {
        // Unreachables never end the path of an echo trace.
        probe->code = code;
        return;
    }
    probe->code = -1;
    if (replier.s_addr != s->target_addr.s_addr || hop < 0)
        return;
    // The target's echo reply is the target answering, as a SYN|ACK is a TCP
    // target's: the trace ends at an open target.
    s->target_state++;
    if (rfc1393) {
        const int target = rfc_target_hop(s);
        trace_packet *copy = file_reply_copy(s, probe, target);
        if (!copy)
            return;
        copy->replier = replier;
        copy->code = -1;
        set_path_end(s, target, probe);
        copy->path_end = probe->path_end;
        return;
    }
    set_path_end(s, hop, probe);
}

void icmp_process_packet(_velt_session_params *s, const unsigned char *bytes,
                         const struct pcap_pkthdr *header)
{
    velt_frame f;
    if (!velt_open_frame(s, bytes, header, icmp_check_timeouts, &f))
        return;
    if (f.protocol != IPPROTO_ICMP) {
        velt_frame_event(s, 4, EVT_UNSUPPORTED_PROTOCOL, const_cast<unsigned char *>(f.ip));
        return;
    }
    if (!f.icmp_valid)
        return;
    const uint16_t identifier = velt_icmp_identifier(s);
    const bool rfc1393 = s->protocol == VeltProtocolRFC1393;
    switch (f.icmp_type) {
    case velt_icmp_echo_reply: {
        if (velt_get16(f.l4 + 4) != identifier || (s->own_frames_only && !velt_icmp_reply_is_ours(s, f)))
            return;
        velt_icmp_dump dump{nullptr, f.ip, nullptr, f.l4};
        if (velt_frame_event(s, 3, EVT_ICMP_ECHO_PACKET, &dump) ||
            velt_frame_event(s, 2, EVT_RCVD_ICMP_ECHO, const_cast<unsigned char *>(f.l4)))
            return;
        icmp_recv_packet(s, velt_get16(f.l4 + 6), f.source, velt_icmp_echo_reply, 0, nullptr,
                         header);
        return;
    }
    case velt_icmp_time_exceeded:
        if (rfc1393)
            return;
        [[fallthrough]];
    case velt_icmp_unreachable: {
        if (!f.quote_valid || f.quoted_protocol != IPPROTO_ICMP || f.quoted_l4[0] != velt_icmp_echo_request ||
            velt_get16(f.quoted_l4 + 4) != identifier)
            return;
        velt_icmp_dump dump{f.quoted_ip, f.ip, f.quoted_l4, f.l4};
        if (velt_frame_event(s, 3, EVT_ICMP_ICMP_PACKET, &dump) ||
            velt_frame_event(s, 2, EVT_RCVD_ICMP, const_cast<unsigned char *>(f.l4)))
            return;
        icmp_recv_packet(s, velt_get16(f.quoted_l4 + 6), f.source, f.icmp_type, f.icmp_code, nullptr, header,
                         f.quoted_l4);
        return;
    }
    case velt_icmp_traceroute:
        if (!rfc1393 || f.l4_length < traceroute_message_length)
            return;
        icmp_recv_packet(s, velt_get16(f.l4 + 4), f.source, velt_icmp_traceroute, f.icmp_code, f.l4, header);
        return;
    default: return;
    }
}

int icmp_check_timeouts(_velt_session_params *s)
{
    return velt_schedule(s, s->protocol == VeltProtocolRFC1393 ? &request_hooks : &echo_hooks);
}

namespace
{

void frame_handler(_velt_session_params *s, const struct pcap_pkthdr *header, const unsigned char *frame)
{
    icmp_process_packet(s, frame, header);
}

} // namespace

void velt_icmp_loop(_velt_session_params *s)
{
    velt_capture_loop(s, frame_handler, icmp_check_timeouts);
}
