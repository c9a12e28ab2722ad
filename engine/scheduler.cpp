// The scheduler pass shared by the classic, multi-port and ICMP engines:
// pacing, the time-out scan of the open TTLs, giving up, the path-known
// test and the opening of the next TTL. What differs between the engines
// (how a probe is sent, what an exhausted TTL does, what is still due
// before the report) comes in through the hooks. Each pass also tells the
// capture loop when the next one is due (next_pass_ms), so that nothing
// waits longer than the rules ask.
#include "scheduler.h"
#include "veltclock.h"
#include "veltinternal.h"

#include <algorithm>

namespace
{

// Steps 2 and 3: first probes of opened TTLs, then the time-out scan.
// A reply at the known end of the path makes the TTLs beyond it moot: they
// appear in no report, so nothing waits for them or probes them again.
bool beyond_path_end(const _velt_session_params *s, int hop)
{
    return s->path_end_known && hop > s->num_hops;
}

// A reply later than this multiple of the round trip its TTL already
// showed, plus a margin for jitter, is taken as lost (traceroute waits 3x
// the same hop's round trip too).
constexpr double late_reply_factor = 3;
constexpr double late_reply_margin_ms = 50;

bool scan_open_hops(_velt_session_params *s, const velt_scheduler_hooks *hooks, int counts[3])
{
    for (int i = s->first_hop; i < s->hilength; ++i) {
        if (s->hops[i].sent_in_state == 0 && !beyond_path_end(s, i)) {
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
        if (beyond_path_end(s, i))
            continue;
        if (velt_event_stops(s, 5, EVT_NO_REPLY_ON_TTL, &i))
            return false;
        const double waited = velt_ms_since(h.sched_last_send, s->sched_now);
        if (waited < s->timeout_ms) {
            velt_pass_due_in(s, s->timeout_ms - waited);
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
        if (verdict == VeltGiveUp && velt_event_stops(s, 4, EVT_GIVING_UP, &i))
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

void velt_pass_due_in(_velt_session_params *s, double ms)
{
    s->next_pass_ms = std::min(s->next_pass_ms, std::max(ms, 0.0));
}

int velt_last_reported_hop(const _velt_session_params *s)
{
    return s->path_end_known ? s->num_hops : s->hilength - 1;
}

double velt_reply_time_left(_velt_session_params *s, const trace_packet *probe, const hop_info &h)
{
    if (probe->reply_time.tv_sec != 0)
        return 0;
    double longest = -1;
    for (const trace_packet *p = h.probes; p; p = p->next_in_hop)
        if (p->reply_time.tv_sec != 0)
            longest = std::max(longest, velt_ms_since(p->send_time, p->reply_time));
    double wait = s->timeout_ms;
    if (longest >= 0)
        wait = std::min(wait, late_reply_factor * longest + late_reply_margin_ms);
    // Waited only as long as the capture has been read: a reply that
    // came in time but still waits in the capture's buffer is not late.
    return wait - velt_ms_since(probe->sched_send_time, s->sched_read_until);
}

bool velt_replies_due(_velt_session_params *s)
{
    const int last = velt_last_reported_hop(s);
    bool due = false;
    for (const trace_packet *p = s->probes; p; p = p->next_probe) {
        if (velt_ms_since(p->sched_send_time, s->sched_now) >= s->timeout_ms)
            break; // older probes are older still
        if (p->hop < s->first_hop || p->hop > last)
            continue;
        const double left = velt_reply_time_left(s, p, s->hops[p->hop]);
        if (left > 0) {
            velt_pass_due_in(s, left);
            due = true;
        }
    }
    return due;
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

namespace
{

int schedule_pass(_velt_session_params *s, const velt_scheduler_hooks *hooks)
{
    velt_wall_time(s, &s->now);
    velt_monotonic_time(s, &s->sched_now);
    const double since_send = velt_ms_since(s->sched_last_send, s->sched_now);
    if (s->scatter_ms > since_send) {
        velt_pass_due_in(s, s->scatter_ms - since_send);
        return 0;
    }

    int counts[3] = {0, 0, 0};
    const bool scanned = hooks->scan ? hooks->scan(s, counts) : scan_open_hops(s, hooks, counts);
    if (!scanned || velt_stopped(s))
        return 0;
    const int last_return = counts[0], no_reply = counts[1], need_reply = counts[2];
    if (velt_event_stops(s, 5, EVT_SCHEDULER_STATE, counts))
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
        if (velt_event_stops(s, 4, EVT_ALL_ANSWERED))
            return 0;
        return hooks->complete(s);
    }

    if (velt_event_stops(s, 5, EVT_UNANSWERED_HOPS))
        return 0;
    if (need_reply >= s->ahead_limit) {
        velt_event_stops(s, 5, EVT_TOO_FAR_AHEAD);
        return 0;
    }
    if (s->path_end_known && s->num_hops <= s->hilength) {
        velt_event_stops(s, 4, EVT_GAPS_TO_FILL);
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

} // namespace

int velt_schedule(_velt_session_params *s, const velt_scheduler_hooks *hooks)
{
    const int sent_before = s->probes_sent;
    const int result = schedule_pass(s, hooks);
    // A probe left: the next one may leave scatter_ms later.
    if (s->probes_sent != sent_before)
        velt_pass_due_in(s, s->scatter_ms);
    return result;
}
