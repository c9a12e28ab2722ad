// The capture loop shared by the engines: wait for frames (never longer than
// the scheduler allows), hand each to the engine's frame handler, then run
// one scheduler pass; and the common start of those frame handlers.
#include "captureloop.h"
#include "veltclock.h"
#include "veltinternal.h"

#include <algorithm>
#include <cstdio>
#include <pcap/pcap.h>
#include <poll.h>

namespace
{

// The capture read time-out; the loop sees a stop set without a wake-up at
// least this often.
constexpr int longest_wait_ms = 20;

struct Dispatch {
    _velt_session_params *session;
    velt_frame_handler handler;
};

void on_frame(u_char *user, const struct pcap_pkthdr *header, const u_char *frame)
{
    auto *d = reinterpret_cast<Dispatch *>(user);
    _velt_session_params *s = d->session;
    if (velt_stopped(s) || s->concluded)
        return;
    d->handler(s, header, frame);
    // What a frame that matched nothing held back goes with it.
    s->held_count = 0;
}

} // namespace

void velt_capture_loop(_velt_session_params *s, velt_frame_handler handler, velt_scheduler_pass pass)
{
    Dispatch dispatch{s, handler};
    const int fd = pcap_get_selectable_fd(s->capture);
    // The capture is open: the first probe leaves now, not after a wait.
    s->next_pass_ms = longest_wait_ms;
    if (pass(s) == 1)
        return;
    while (!velt_stopped(s) && !s->concluded) {
        if (fd >= 0) {
            // Wait until the scheduler's next deadline to the microsecond;
            // whole milliseconds would add up to a few ms a trace. A stop
            // from another thread wakes the wait through the session's
            // wake-up counter.
            const double wait = std::clamp(s->next_pass_ms, 0.0, double(longest_wait_ms));
            const struct timespec timeout = {0, long(wait * 1e6)};
            struct pollfd p[2] = {{fd, POLLIN, 0}, {s->wake_fd, POLLIN, 0}};
            ppoll(p, s->wake_fd >= 0 ? 2 : 1, &timeout, nullptr);
            if (p[1].revents & POLLIN)
                velt_drain_wake(s);
        }
        struct timeval dispatched;
        velt_monotonic_time(s, &dispatched);
        const int n = pcap_dispatch(s->capture, -1, on_frame, reinterpret_cast<u_char *>(&dispatch));
        if (n == PCAP_ERROR) {
            // The device went away or failed: say so rather than end silently.
            velt_error(s, ERR_CAPTURE_OPEN, pcap_geterr(s->capture));
            return;
        }
        // Every frame captured before the dispatch began has been read now:
        // a reply not among them was not in yet, however late the engine
        // got to read (a busy machine).
        s->sched_read_until = dispatched;
        if (n == PCAP_ERROR_BREAK || velt_stopped(s) || s->concluded)
            return;
        if (s->verbosity >= 7) {
            velt_event(s, EVT_LEFT_DISPATCH);
            if (velt_stopped(s))
                return;
        }
        s->next_pass_ms = longest_wait_ms;
        if (pass(s) == 1)
            return;
    }
}

bool velt_frame_event(_velt_session_params *s, int level, int code, void *param)
{
    if (s->verbosity < level)
        return velt_stopped(s);
    if (!s->own_frames_only) {
        velt_event(s, code, param);
        return velt_stopped(s);
    }
    const int room = int(sizeof s->held_events / sizeof s->held_events[0]);
    if (s->held_count < room)
        s->held_events[s->held_count++] = {code, param};
    return velt_stopped(s);
}

bool velt_frame_matched(_velt_session_params *s)
{
    const int held = s->held_count;
    s->held_count = 0;
    for (int i = 0; i < held; ++i) {
        velt_event(s, s->held_events[i].code, s->held_events[i].param);
        if (velt_stopped(s))
            return false;
    }
    return !velt_stopped(s);
}

bool velt_open_frame(_velt_session_params *s, const unsigned char *bytes, const struct pcap_pkthdr *header,
                     velt_scheduler_pass pass, velt_frame *f)
{
    s->held_count = 0;
    if (velt_frame_event(s, 5, EVT_CAPTURE_DATA))
        return false;
    // Replies arrive in bursts; keep probing at the pace the scheduler set.
    if (pass(s) == 1 || velt_stopped(s))
        return false;
    return velt_parse_frame(s->link_type, bytes, int(header->caplen), f);
}
