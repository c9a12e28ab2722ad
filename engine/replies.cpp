// Matching a captured reply to its probe and recording it, shared by the
// classic, multi-port and ICMP engines.
#include "replies.h"
#include "classicengine.h"
#include "scheduler.h"
#include "veltclock.h"
#include "veltinternal.h"
#include "wire.h"

#include <pcap/pcap.h>

#include <atomic>
#include <cstring>

namespace
{

// The trace of this process that last sent each UDP identification. Two
// traces (two windows) to one target from one source port share every
// match key; the quoted identification is all that tells their replies
// apart, and a trace cannot read another's probe list while it runs.
std::atomic<const _velt_session_params *> udp_identification_owner[0x10000];

} // namespace

void velt_claim_udp_identification(const _velt_session_params *s, unsigned identification)
{
    udp_identification_owner[identification & 0xffff].store(s, std::memory_order_relaxed);
}

bool velt_udp_identification_foreign(_velt_session_params *s, unsigned identification)
{
    const _velt_session_params *owner =
        udp_identification_owner[identification & 0xffff].load(std::memory_order_relaxed);
    if (!owner || owner == s)
        return false;
    for (const trace_packet *p = s->probes; p; p = p->next_probe)
        if (velt_get16(p->packet + 4) == identification)
            return false;
    return true;
}

void velt_take_capture_time(_velt_session_params *s, const struct pcap_pkthdr *header)
{
    // The capture's time stamp, not the time of reading, so that a burst
    // of replies read at once keeps its real round trips.
    if (header) {
        s->now.tv_sec = header->ts.tv_sec;
        s->now.tv_usec = header->ts.tv_usec;
    }
    velt_monotonic_time(s, &s->sched_now);
}

trace_packet *velt_find_probe(_velt_session_params *s, uint32_t key)
{
    for (trace_packet *p = s->probes; p; p = p->next_probe)
        if (p->key == key)
            return p;
    return nullptr;
}

trace_packet *velt_find_udp_probe(_velt_session_params *s, uint32_t key, unsigned identification)
{
    trace_packet *newest = nullptr;
    for (trace_packet *p = s->probes; p; p = p->next_probe) {
        if (p->key != key)
            continue;
        if (velt_get16(p->packet + 4) == identification)
            return p;
        if (!newest)
            newest = p;
    }
    return newest;
}

bool velt_tcp_answer_flags(unsigned flags)
{
    return (flags & velt_tcp_rst) || (flags & velt_tcp_syn_ack) == velt_tcp_syn_ack;
}

trace_packet *velt_find_reset_probe(_velt_session_params *s, uint32_t seq)
{
    for (trace_packet *p = s->probes; p; p = p->next_probe) {
        const unsigned char *tcp = p->packet + template_tcp_offset;
        if (tcp[13] == velt_tcp_syn_ack && velt_get32(tcp + 8) == seq)
            return p;
    }
    return nullptr;
}

trace_packet *velt_find_quoted_udp_probe(_velt_session_params *s, const unsigned char *quoted_ip,
                                         const unsigned char *quoted_udp)
{
    const unsigned identification = velt_get16(quoted_ip + 4);
    const uint32_t key = velt_get16(quoted_udp + 2);
    for (trace_packet *p = s->probes; p; p = p->next_probe) {
        if (p->key != key || velt_get16(p->packet + 4) != identification)
            continue;
        // Ports, length and checksum: the first eight bytes of the probe's
        // UDP header, which every ICMP error quotes.
        return memcmp(p->packet + template_udp_offset, quoted_udp, velt_udp_header) == 0 ? p : nullptr;
    }
    return nullptr;
}

trace_packet *velt_last_resort_probe(_velt_session_params *s, struct in_addr replier, int code)
{
    const bool from_target = code == -1 && replier.s_addr == s->target_addr.s_addr;
    for (trace_packet *p = s->probes; p; p = p->next_probe) {
        if (p->packet[template_tcp_offset + 13] == velt_tcp_syn_ack && p->reply_time.tv_sec == 0)
            return p;
        if (from_target && p->replier.s_addr == 0)
            s->seq_anomaly = 1;
    }
    return nullptr;
}

void velt_note_target_answer(_velt_session_params *s, unsigned flags)
{
    const bool ack = flags & velt_tcp_ack, syn = flags & velt_tcp_syn, rst = flags & velt_tcp_rst;
    if (ack && syn && !rst)
        s->target_state++;
    else if (ack && rst && !syn)
        s->target_state = -1;
}

hop_info *velt_note_reply(_velt_session_params *s, trace_packet *probe, struct in_addr replier, int entry)
{
    s->replies++;
    probe->reply_time = s->now;
    probe->replier = replier;
    if (entry < 0 || entry >= hop_info_size)
        return nullptr;
    hop_info &h = s->hops[entry];
    h.last_reply = s->now;
    h.replies++;
    return &h;
}

void velt_pace_by_reply(_velt_session_params *s, const trace_packet *probe)
{
    // The capture's round trip is the finer one, but the calendar clock may
    // have been stepped between send and capture: then the time that really
    // passed (until now, a little longer) keeps the pacing sane.
    const double elapsed = velt_ms_since(probe->sched_send_time, s->sched_now);
    double round_trip = velt_ms_since(probe->send_time, probe->reply_time);
    if (round_trip < 0 || round_trip > elapsed)
        round_trip = elapsed;
    s->scatter_ms = (round_trip + (s->ahead_limit - 1) * s->scatter_ms) / s->ahead_limit;
}

bool velt_record_reply(_velt_session_params *s, trace_packet *probe, struct in_addr replier, int code)
{
    hop_info *h = velt_note_reply(s, probe, replier);
    probe->code = code;
    const int hop = probe->hop;
    if (h) {
        if (code == -1)
            h->flags |= 1;
        hop_state_copy(s, hop);
        if (velt_stopped(s))
            return false;
    }

    // A later reply from a lower hop shortens the path; hop index 0 is a
    // path end too (a directly connected target).
    if (code != -2 && hop >= 0 && hop < hop_info_size && (!s->path_end_known || hop < s->num_hops) &&
        (s->break_on_icmp || code == -1)) {
        s->num_hops = hop;
        s->path_end_known = 1;
        probe->path_end = 1;
        if (s->verbosity >= 2) {
            if (s->target_state == -1)
                velt_event(s, EVT_PORT_CLOSED);
            else if (s->target_state > 0)
                velt_event(s, EVT_PORT_OPEN);
            if (velt_stopped(s))
                return false;
        }
    }

    velt_pace_by_reply(s, probe);
    return true;
}
