// TCP multi-port traces (protocol 4): TCP probes whose destination ports
// come from a table of port slots, so that devices keeping per-connection
// state see separate flows. Replies are matched by sequence whatever the
// port; the path end is confirmed with probes to the base port before the
// report.
#include "multiportengine.h"
#include "captureloop.h"
#include "classicengine.h"
#include "conclusions.h"
#include "frameparser.h"
#include "probes.h"
#include "replies.h"
#include "scheduler.h"
#include "veltinternal.h"
#include "wire.h"

#include <cstdlib>
#include <pcap/pcap.h>

namespace
{

constexpr int highest_port = 65535;
// Scheduler passes a probe waits for the base slot before taking it by force.
constexpr int stall_passes = 4;

int probe_port(const trace_packet *p)
{
    return int(velt_get16(p->packet + template_tcp_offset + 2));
}

void free_slot(port_slot &slot)
{
    slot.hop = -1;
    slot.uses = 0;
}

void take_slot(_velt_session_params *s, int port, int hop)
{
    const int index = port - s->dport;
    if (index < 0 || index >= s->slot_count) {
        velt_error(s, ERR_PORT_SLOT_RANGE);
        return;
    }
    port_slot &slot = s->port_slots[index];
    if (slot.hop != -1 && slot.hop != hop) {
        velt_error(s, ERR_PORT_SLOT_BUSY);
        return;
    }
    slot.hop = hop;
    slot.uses++;
}

void release_slot(_velt_session_params *s, const trace_packet *probe)
{
    const int index = probe_port(probe) - s->dport;
    if (index < 0 || index >= s->slot_count) {
        velt_error(s, ERR_PORT_SLOT_RANGE);
        return;
    }
    port_slot &slot = s->port_slots[index];
    if (--slot.uses <= 0)
        free_slot(slot);
}

unsigned char probe_flags(_velt_session_params *s, int hop)
{
    if (!s->adaptive)
        return s->tcp_flags;
    switch (s->hops[hop].state) {
    case 0: return velt_tcp_fin;
    case 1: return velt_tcp_syn;
    case velt_tcp_syn_ack: return velt_tcp_syn_ack;
    default: {
        velt_bad_state bad{&s->hops[hop], short(hop)};
        velt_error(s, ERR_BAD_STATE, &bad);
        return s->tcp_flags;
    }
    }
}

uint32_t tcp_base_send_hop(_velt_session_params *s, int hop, bool use_hint)
{
    trace_packet *probe = velt_new_probe(s);
    if (!probe)
        return 0;
    if (!velt_multiport_slots(s)) {
        velt_free_probe(probe);
        return 0;
    }
    const int port = velt_multiport_choose_port(s, use_hint);
    const uint32_t seq = new_seq(s);
    velt_stamp_send(s);
    const unsigned char flags = probe_flags(s, hop);
    // A bad state reported by probe_flags may have stopped the trace.
    if (velt_stopped(s)) {
        velt_free_probe(probe);
        return 0;
    }
    if (!velt_send_probe(s, probe, hop, 0, seq, flags, port))
        return 0;
    take_slot(s, port, hop);
    velt_record_probe(s, probe, hop);
    return seq;
}

void send_with_hint(_velt_session_params *s, int hop)
{
    tcp_base_send_hop(s, hop, true);
}

// Waits a few passes, then frees the base slot and probes the base port.
// True when the probe went (or was due and failed), false while waiting.
bool base_port_probe(_velt_session_params *s, int hop)
{
    if (++s->stall_count <= stall_passes)
        return false;
    s->stall_count = 0;
    free_slot(s->port_slots[0]);
    tcp_base_send_hop(s, hop, false);
    return true;
}

void resend(_velt_session_params *s, int hop)
{
    if (s->hops[hop].sent_in_state < s->max_probes - 1)
        send_with_hint(s, hop);
    else
        base_port_probe(s, hop);
}

VeltExhausted exhausted(_velt_session_params *s, int hop)
{
    if (s->adaptive && hop_state_up(s, hop) == 0)
        return VeltKeepHop;
    return VeltGiveUp;
}

void tcp_base_finish(_velt_session_params *s)
{
    velt_conclude(s, VeltMoveNewestPathEnd);
}

int complete(_velt_session_params *s)
{
    for (int i = s->first_hop; i < s->hilength; ++i) {
        const hop_info &h = s->hops[i];
        if (h.sent_in_state < s->min_probes) {
            send_with_hint(s, i);
            return 0;
        }
        if (!h.target_probe)
            continue;
        // The path end is confirmed on the base port: min_probes times, or
        // up to max_probes while the reply that ended it came from another.
        const bool confirm = s->port_passes < s->min_probes ||
                             (s->port_passes < s->max_probes && probe_port(h.target_probe) != s->dport);
        if (confirm) {
            if (base_port_probe(s, i))
                s->port_passes++;
            return 0;
        }
    }
    // The last probes' replies belong to the report.
    if (velt_replies_due(s))
        return 0;
    tcp_base_finish(s);
    return 1;
}

const velt_scheduler_hooks hooks = {
    send_with_hint, resend, exhausted, complete, tcp_base_finish, nullptr, nullptr,
};

// The probe a reply answers: the exact sequence (a reset to a SYN|ACK
// probe: that probe's acknowledgement number), from or about the port the
// probe went to. In-process traces fall back to the newest unanswered
// SYN|ACK probe. Null when nothing matched or the trace stopped.
trace_packet *match_probe(_velt_session_params *s, uint32_t key, struct in_addr replier, int code,
                          const velt_frame &f)
{
    const bool strict = s->own_frames_only;
    trace_packet *probe = nullptr;
    if (f.protocol == IPPROTO_TCP && (f.tcp_flags & (velt_tcp_rst | velt_tcp_ack)) == velt_tcp_rst)
        probe = velt_find_reset_probe(s, f.tcp_seq);
    if (!probe && !(strict && f.protocol == IPPROTO_TCP && !(f.tcp_flags & velt_tcp_ack)))
        probe = velt_find_probe(s, key);
    if (probe) {
        // The port a reply comes from, or an error quotes, is the probe's.
        const unsigned port = f.protocol == IPPROTO_TCP ? f.source_port : velt_get16(f.quoted_l4 + 2);
        if (strict && port != unsigned(probe_port(probe)))
            return nullptr;
        return probe;
    }
    if (strict)
        return nullptr;
    if (velt_frame_event(s, 4, EVT_MATCH_LAST_RESORT))
        return nullptr;
    probe = velt_last_resort_probe(s, replier, code);
    if (!probe || !velt_frame_matched(s))
        return probe;
    if (code == -1 && replier.s_addr == s->target_addr.s_addr && s->verbosity >= 2) {
        velt_reply_info info{replier, probe, key};
        velt_event(s, EVT_ACK_WAY_OFF, &info);
    }
    return probe;
}

void tcp_base_recv_packet(_velt_session_params *s, uint32_t key, struct in_addr replier, int code,
                          const struct pcap_pkthdr *header, const velt_frame &f)
{
    velt_take_capture_time(s, header);
    trace_packet *probe = match_probe(s, key, replier, code, f);
    if (velt_stopped(s))
        return;
    if (!probe) {
        velt_report_unmatched(s);
        return;
    }
    if (!velt_frame_matched(s))
        return;
    // Only the base port speaks for the target's state: the other ports
    // of the table are probes, not the service asked about.
    if (s->own_frames_only && f.protocol == IPPROTO_TCP && f.source_port == unsigned(s->dport))
        velt_note_target_answer(s, f.tcp_flags);
    if (probe->reply_time.tv_sec != 0) {
        velt_report_duplicate(s);
        return;
    }
    release_slot(s, probe);
    if (velt_stopped(s))
        return;
    velt_reply_info info{replier, probe, key};
    if (!velt_report_match(s, &info))
        return;
    velt_record_reply(s, probe, replier, code);
    // The base-port confirmation looks at the probe that ended the path.
    if (probe->path_end)
        s->hops[probe->hop].target_probe = probe;
}

void frame_handler(_velt_session_params *s, const struct pcap_pkthdr *header, const unsigned char *frame)
{
    tcp_base_process_packet(s, frame, header);
}

} // namespace

int velt_multiport_slot_count(const _velt_session_params *s)
{
    long count = long(s->max_ttl) * s->max_probes + 1;
    // Slot i is port dport + i: no slot may name a port past 65535.
    if (count > long(highest_port) - s->dport + 1)
        count = long(highest_port) - s->dport + 1;
    return count < 1 ? 1 : int(count);
}

bool velt_multiport_slots(_velt_session_params *s)
{
    if (s->port_slots)
        return true;
    const int count = velt_multiport_slot_count(s);
    s->port_slots = static_cast<port_slot *>(calloc(size_t(count), sizeof(port_slot)));
    if (!s->port_slots) {
        velt_error(s, ERR_MALLOC);
        return false;
    }
    s->slot_count = int(count);
    for (int i = 0; i < s->slot_count; ++i)
        s->port_slots[i] = port_slot{-1, s->dport + i, 0};
    s->slot_hint = 0;
    return true;
}

int velt_multiport_choose_port(_velt_session_params *s, bool use_hint)
{
    for (int i = use_hint ? s->slot_hint + 1 : 0; i < s->slot_count; ++i) {
        if (s->port_slots[i].hop == -1) {
            if (use_hint)
                s->slot_hint = i;
            return s->port_slots[i].port;
        }
    }
    return s->dport;
}

int tcp_base_check_timeouts(_velt_session_params *s)
{
    return velt_schedule(s, &hooks);
}

void tcp_base_process_packet(_velt_session_params *s, const unsigned char *bytes,
                             const struct pcap_pkthdr *header)
{
    velt_frame f;
    if (!velt_open_frame(s, bytes, header, tcp_base_check_timeouts, &f))
        return;

    if (f.protocol == IPPROTO_ICMP) {
        if (!f.icmp_valid ||
            (f.icmp_type != velt_icmp_unreachable && f.icmp_type != velt_icmp_time_exceeded) ||
            !f.quote_valid || f.quoted_protocol != IPPROTO_TCP ||
            f.quoted_source.s_addr != s->local_addr.s_addr ||
            f.quoted_destination.s_addr != s->target_addr.s_addr ||
            (s->own_frames_only && velt_get16(f.quoted_l4) != unsigned(s->sport)))
            return;
        velt_icmp_dump dump{f.quoted_ip, f.ip, f.quoted_l4, f.l4};
        if (velt_frame_event(s, 3, EVT_ICMP_TCP_PACKET, &dump) ||
            velt_frame_event(s, 2, EVT_RCVD_ICMP_TCP, const_cast<unsigned char *>(f.quoted_l4)))
            return;
        const int code = f.icmp_type == velt_icmp_time_exceeded ? -2 : f.icmp_code;
        tcp_base_recv_packet(s, velt_get32(f.quoted_l4 + 4), f.source, code, header, f);
        return;
    }
    if (f.protocol == IPPROTO_TCP) {
        // Any port of the target, but only to the probes' source port.
        if (!f.tcp_valid || !(f.tcp_flags & (velt_tcp_rst | velt_tcp_ack | velt_tcp_syn)) ||
            f.destination_port != unsigned(s->sport) || f.source.s_addr != s->target_addr.s_addr ||
            f.destination.s_addr != s->local_addr.s_addr)
            return;
        // Only a handshake or a reset answers a probe.
        if (s->own_frames_only && !velt_tcp_answer_flags(f.tcp_flags))
            return;
        if (velt_frame_event(s, 2, EVT_RCVD_TCP, const_cast<unsigned char *>(f.l4)))
            return;
        // Only the base port speaks for the target's state: the other
        // ports of the table are probes, not the service asked about. A
        // trace that tells of its own frames only notes it after a match.
        if (!s->own_frames_only && f.source_port == unsigned(s->dport))
            velt_note_target_answer(s, f.tcp_flags);
        tcp_base_recv_packet(s, f.tcp_ack - 1, f.source, -1, header, f);
        return;
    }
    velt_frame_event(s, 4, EVT_UNSUPPORTED_PROTOCOL, const_cast<unsigned char *>(f.ip));
}

void velt_multiport_loop(_velt_session_params *s)
{
    velt_capture_loop(s, frame_handler, tcp_base_check_timeouts);
}
