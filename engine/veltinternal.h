// Helpers shared by the engine's own sources; not part of the public API.
#pragma once

#include "velt.h"

#include <cstddef>

// Report through the process-wide callback pair.
inline void velt_event(_velt_session_params *session, int code, void *param = nullptr)
{
    VeltEvtHandler.load(std::memory_order_acquire)(session, code, param);
}

inline void velt_error(_velt_session_params *session, int code, void *param = nullptr)
{
    VeltErrHandler.load(std::memory_order_acquire)(session, code, param);
}

inline bool velt_stopped(const _velt_session_params *session)
{
    return session->status.load(std::memory_order_acquire) < 0;
}

// Sends an event only at verbosity `level` or above; true when the trace
// has stopped (at this callback or before), so callers return.
inline bool velt_event_stops(_velt_session_params *session, int level, int code, void *param = nullptr)
{
    if (session->verbosity >= level)
        velt_event(session, code, param);
    return velt_stopped(session);
}

// Empties the session's wake-up counter (see VeltSessionStop).
void velt_drain_wake(_velt_session_params *session);

// Fills `bytes` with random bits from the system's generator (the session's
// own when that fails): for the identities that tell a trace's replies from
// everyone else's, which no one should predict from what the trace shows.
void velt_unpredictable(_velt_session_params *session, void *bytes, size_t size);

// Frees one probe and the ICMP datagram it owns.
void velt_free_probe(trace_packet *probe);
