/*
 * Reads the session's wall and monotonic clocks through the callbacks in s->clocks when set,
 * otherwise through gettimeofday or CLOCK_MONOTONIC.
 */
#include "veltclock.h"

#include <ctime>

void velt_wall_time(const _velt_session_params *s, struct timeval *now)
{
    if (s->clocks && s->clocks->wall) {
        s->clocks->wall(now, s->clocks->context);
        return;
    }
    gettimeofday(now, nullptr);
}

void velt_monotonic_time(const _velt_session_params *s, struct timeval *now)
{
    if (s->clocks && s->clocks->monotonic) {
        s->clocks->monotonic(now, s->clocks->context);
        return;
    }
    struct timespec t {
    };
    clock_gettime(CLOCK_MONOTONIC, &t);
    now->tv_sec = t.tv_sec;
    // Nanoseconds are truncated, so 1999 ns gives 1 microsecond.
    now->tv_usec = t.tv_nsec / 1000;
}
