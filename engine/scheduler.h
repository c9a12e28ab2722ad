// The scheduler pass shared by the engines and its time arithmetic.
#pragma once

#include "velt.h"

// What an exhausted TTL (probes of its state used up, timed out) becomes.
enum VeltExhausted { VeltKeepHop = 0, VeltGiveUp = 1, VeltGiveUpSilently = 2 };

// The parts of a scheduler pass that differ between the engines.
struct velt_scheduler_hooks {
    // Sends the first probe of an opened TTL (and the probe of a new one).
    void (*send)(_velt_session_params *session, int hop);
    // A timed-out TTL with probes left in its state (events 23, 24 sent).
    void (*resend)(_velt_session_params *session, int hop);
    // A timed-out TTL whose probes are used up.
    VeltExhausted (*exhausted)(_velt_session_params *session, int hop);
    // The path is known or max_ttl reached: sends what is still due and
    // returns 0, or concludes and returns 1.
    int (*complete)(_velt_session_params *session);
    // Concludes a trace that gives up.
    void (*finish)(_velt_session_params *session);
    // Optional: replaces the scan of the open TTLs; fills last_return,
    // no_reply, need_reply, or returns false when the pass is over.
    bool (*scan)(_velt_session_params *session, int counts[3]);
    // Optional: replaces opening the next TTL.
    void (*open_next)(_velt_session_params *session);
};
// One scheduler pass; 1 when the trace concluded.
int velt_schedule(_velt_session_params *session, const velt_scheduler_hooks *hooks);
// Sends (through `send`) to the first open TTL that has fewer than
// min_probes probes in its state; false when none needs one.
bool velt_top_up(_velt_session_params *session, void (*send)(_velt_session_params *, int));
// Events 23 and 24 of a resend after a time-out.
void velt_timeout_marks(_velt_session_params *session, int hop);
double velt_ms_since(const timeval &from, const timeval &to);
// The next scheduler pass is due in `ms` (or sooner, when something else is).
void velt_pass_due_in(_velt_session_params *session, double ms);
// Index of the last hop the report will show.
int velt_last_reported_hop(const _velt_session_params *session);
// How much longer, in ms, a reply to `probe` (listed in entry `h`) may
// plausibly come: the time-out, or once the TTL has answered a small
// multiple of its round trip, counted up to sched_read_until; 0 or less
// when none is due (or it came).
double velt_reply_time_left(_velt_session_params *session, const trace_packet *probe, const hop_info &h);
// True while a probe of a reported TTL may still be answered: its reply
// belongs to the report, so the trace waits for it (or its plausible time).
// Probes beyond the end of the path are not waited for.
bool velt_replies_due(_velt_session_params *session);
