// The scheduler pass shared by the multi-port and ICMP engines: pacing, the
// time-out scan of the open TTLs, giving up, the path-known test and the
// opening of the next TTL. What differs between the engines (how a probe is
// sent, what an exhausted TTL does, what is still due before the report)
// comes in through the hooks.
#include "scheduler.h"
#include "veltclock.h"
#include "veltinternal.h"

#include <algorithm>
#include <cmath>

namespace
{

// Steps 2 and 3: first probes of opened TTLs, then the time-out scan.
bool scan_open_hops(_velt_session_params *s, const velt_scheduler_hooks *hooks, int counts[3])
{
    for (int i = s->first_hop; i < s->hilength; ++i) {
        if (s->hops[i].sent_in_state == 0) {
            hooks->send(s, i);
            return false;
        }
    }
    int &last_return = counts[0], &no_reply = counts[1], &need_reply = counts[2];
    for (int i = s->first_hop; i < s->hilength; ++i) {
        hop_info &h = s->hops[i];
        if (h.last_reply.tv_sec != 0 || h.sent_in_state > s->max_probes) {
            last_return = i;
            continue;
        }
        if (!velt_event_at(s, 5, EVT_NO_REPLY_ON_TTL, &i))
            return false;
        if (velt_ms_since(h.sched_last_send, s->sched_now) < s->timeout_ms) {
            need_reply++;
            continue;
        }
        if (h.sent_in_state < s->max_probes) {
            velt_timeout_marks(s, i);
            if (!velt_stopped(s))
                hooks->resend(s, i);
            return false;
        }
        const int verdict = hooks->exhausted(s, i);
        if (velt_stopped(s))
            return false;
        if (verdict == VeltGiveUp && !velt_event_at(s, 4, EVT_GIVING_UP, &i))
            return false;
        if (verdict != VeltKeepHop)
            no_reply++;
    }
    return true;
}

} // namespace

double velt_ms_since(const timeval &from, const timeval &to)
{
    return timediff_ms(from.tv_sec, from.tv_usec, to.tv_sec, to.tv_usec);
}

void velt_timeout_marks(_velt_session_params *s, int hop)
{
    if (s->verbosity == 0 && !s->quiet)
        velt_event(s, EVT_TIMEOUT_MARK);
    if (!velt_stopped(s) && s->verbosity >= 3)
        velt_event(s, EVT_RESENDING, &hop);
}

bool velt_top_up(_velt_session_params *s, void (*send)(_velt_session_params *, int))
{
    for (int i = s->first_hop; i < s->hilength; ++i) {
        const hop_info &h = s->hops[i];
        if (h.sent_in_state < s->min_probes && h.sent_in_state <= s->max_probes) {
            send(s, i);
            return true;
        }
    }
    return false;
}

int velt_schedule(_velt_session_params *s, const velt_scheduler_hooks *hooks)
{
    velt_wall_time(s, &s->now);
    velt_monotonic_time(s, &s->sched_now);
    const double since_send = velt_ms_since(s->sched_last_send, s->sched_now);
    if (s->scatter_ms > since_send) {
        // The capture waits at most this long anyway; clamp before converting.
        s->next_pass_ms = int(std::ceil(std::min(s->scatter_ms - since_send, 1000.0)));
        return 0;
    }

    int counts[3] = {0, 0, 0};
    const bool scanned = hooks->scan ? hooks->scan(s, counts) : scan_open_hops(s, hooks, counts);
    if (!scanned || velt_stopped(s))
        return 0;
    const int last_return = counts[0], no_reply = counts[1], need_reply = counts[2];
    if (!velt_event_at(s, 5, EVT_SCHEDULER_STATE, counts))
        return 0;

    if (no_reply >= s->ahead_limit && 2 * last_return + 6 < s->hilength) {
        if (need_reply <= 2 && s->replies <= 1)
            velt_event(s, EVT_CLOSE_PROXIMITY);
        if (velt_stopped(s))
            return 0;
        hooks->finish(s);
        return 1;
    }

    if ((s->path_end_known && s->num_hops <= s->hilength && need_reply == 0) || s->hilength >= s->max_ttl) {
        if (!velt_event_at(s, 4, EVT_ALL_ANSWERED))
            return 0;
        return hooks->complete(s);
    }

    if (!velt_event_at(s, 5, EVT_UNANSWERED_HOPS))
        return 0;
    if (need_reply >= s->ahead_limit) {
        velt_event_at(s, 5, EVT_TOO_FAR_AHEAD);
        return 0;
    }
    if (s->path_end_known && s->num_hops <= s->hilength) {
        velt_event_at(s, 4, EVT_GAPS_TO_FILL);
        return 0;
    }
    if (hooks->open_next) {
        hooks->open_next(s);
        return 0;
    }
    const int i = s->hilength;
    if (i >= hop_info_size - 1)
        return 0;
    s->hilength++;
    hooks->send(s, i);
    return 0;
}
