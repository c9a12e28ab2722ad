// The conclusions of a trace: the last hop of the path, the registry
// look-ups of the report, one line per answering hop, the notes on silent
// TTLs and the firewall and host-bug anomalies.
#include "conclusions.h"
#include "reportlookups.h"
#include "veltclock.h"
#include "veltinternal.h"

#include <cstdlib>

namespace
{

bool emit(_velt_session_params *s, int code, void *param = nullptr)
{
    velt_event(s, code, param);
    return !velt_stopped(s);
}

const trace_packet *first_answered(const hop_info &hop)
{
    for (const trace_packet *p = hop.probes; p; p = p->next_in_hop)
        if (p->reply_time.tv_sec != 0)
            return p;
    return nullptr;
}

// The network-name text of the current replier: either borrowed from the
// bulk record or an owned answer of a single look-up.
struct NetName {
    char *owned = nullptr;
    const char *text = nullptr;
    void set_owned(char *name)
    {
        free(owned);
        owned = name;
        text = name;
    }
    void set_borrowed(const char *name)
    {
        free(owned);
        owned = nullptr;
        text = name;
    }
    ~NetName() { free(owned); }
};

// Emits the line of hop i; false when the trace was stopped.
bool hop_line(_velt_session_params *s, int i, _whois_bulk *bulk, int pos)
{
    if (!emit(s, EVT_HOP, &i))
        return false;
    _packetinfoevtparam info{};
    NetName netname;
    bool seen = false;
    for (trace_packet *p = s->hops[i].probes; p; p = p->next_in_hop) {
        info.probe = p;
        if (p->reply_time.tv_sec != 0) {
            if (!seen || p->replier.s_addr != info.prev_replier.s_addr) {
                // A new replier on the line: its own annotations.
                info.asn = 0;
                netname.set_borrowed(nullptr);
                if (s->lookup_as)
                    info.asn =
                        s->as_radb ? velt_report_radb_as(s, p->replier) : velt_report_bulk_asn(bulk, pos);
                if (s->lookup_netnames) {
                    if (s->lookup_as && (s->as_cymru || s->as_radb))
                        netname.set_owned(velt_report_netname(s, p->replier));
                    else
                        netname.set_borrowed(velt_report_bulk_netname(bulk, pos));
                }
                info.netname = netname.text;
                if (velt_stopped(s))
                    return false;
            }
            // prev_replier is the previous answered replier of the line (0
            // before the first), so a repeat carries its own address.
            if (!emit(s, EVT_PACKET_INFO, &info))
                return false;
            info.prev_replier = p->replier;
            seen = true;
        } else if (!emit(s, EVT_PACKET_INFO, &info)) {
            return false;
        }
    }
    return emit(s, EVT_HOP_END);
}

} // namespace

void finish(_velt_session_params *s)
{
    velt_conclude(s, VeltMoveAllPathEnds);
}

void velt_conclude(_velt_session_params *s, VeltPathEndMove move)
{
    s->concluded = 1;
    velt_wall_time(s, &s->probe_end_time);
    if (s->verbosity >= 4 && !emit(s, EVT_CONCLUDING))
        return;

    int last = s->hilength - 1;
    if (s->path_end_known) {
        last = s->num_hops;
        for (trace_packet *p = s->probes; p; p = p->next_probe) {
            if (p->path_end) {
                p->hop = short(s->num_hops);
                if (move == VeltMoveNewestPathEnd)
                    break;
            }
        }
    }
    // The anomaly rules look at the entry after each hop.
    if (last > hop_info_size - 2)
        last = hop_info_size - 2;
    if (!emit(s, EVT_REPORT_BEGIN))
        return;

    _whois_bulk *bulk = nullptr;
    struct BulkGuard {
        _whois_bulk *&b;
        ~BulkGuard() { velt_report_bulk_free(b); }
    } guard{bulk};
    if (s->lookup_as || s->lookup_netnames) {
        if (s->verbosity >= 2 && !emit(s, EVT_AS_SOURCE))
            return;
        if (!s->as_radb) {
            bulk = velt_report_bulk_new();
            for (int i = s->first_hop; bulk && i <= last; ++i)
                if (const trace_packet *p = first_answered(s->hops[i]))
                    velt_report_bulk_add(bulk, p->replier);
            const int looked_up = velt_report_bulk_lookup(s, bulk);
            // A stop ends a slow look-up early; the report ends with it.
            if (velt_stopped(s))
                return;
            if (looked_up != 0 && s->verbosity >= 1) {
                velt_error(s, ERR_AS_LOOKUP);
                if (velt_stopped(s))
                    return;
            }
        }
    }

    // The texts that follow name the port of the first probe (TTL 1).
    if (s->protocol == VeltProtocolUDP)
        s->dport++;

    if (!emit(s, EVT_REPORT_HEADER, &last))
        return;

    int run = 0, pos = 0;
    for (int i = s->first_hop; i <= last; ++i) {
        const hop_info &h = s->hops[i];
        const hop_info &next = s->hops[i + 1];
        if (h.replies > 0 && run > 0) {
            int neglected[2] = {i, run};
            if (!emit(s, EVT_NEGLECTED, neglected))
                return;
        }
        if (h.state == 0 && next.state == 1 && next.last_reply.tv_sec != 0 && !emit(s, EVT_STATEFUL_FIREWALL))
            return;
        if (h.state != 0x12 && next.state == 0x12 && s->path_end_known && i == s->num_hops - 1 &&
            !emit(s, EVT_FLAG_FILTER))
            return;
        if ((h.flags & 1) && run >= (last - s->first_hop) / 2 && s->num_hops > 3 && !emit(s, EVT_BSD_BUG))
            return;
        if (h.replies > 0) {
            if (!hop_line(s, i, bulk, pos))
                return;
            if (first_answered(h)) {
                pos++;
                run = 0;
            } else {
                run++;
            }
        } else {
            run++;
        }
    }

    if (!s->path_end_known && !emit(s, EVT_NO_TARGET_REPLY, &last))
        return;
    if (s->print_times && !emit(s, EVT_FINISHED))
        return;
    velt_event(s, EVT_DONE);
}
