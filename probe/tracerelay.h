// How a trace reaches its window: the engine's events and errors turned
// into a few kinds of report (log text, chosen ports, start and finish, the
// end). The same rules serve a trace run in the window's own process and
// one run by the probe helper, which forwards each report to the window.
#pragma once

#include <sys/time.h>

struct _velt_session_params;

// Severity of a log text (the window's RVTMessageSeverity).
enum VeltRelaySeverity { RelayEngineText = 0, RelayWarning = 1, RelayError = 2, RelayRegistryText = 3 };

class VeltRelay
{
public:
    virtual ~VeltRelay() = default;
    // A fragment of log text; a line ends where a fragment ends with a newline.
    virtual void text(int severity, const char *text) = 0;
    // The ports chosen from the target text (the session holds them too).
    virtual void autoPorts(int sport, int dport) = 0;
    virtual void traceStarted(const struct timeval &start) = 0;
    virtual void traceFinished(const struct timeval &finish) = 0;
    // The trace ended: completed (code 0, no message) or by a fatal error,
    // with the message for the user. The session holds the whole trace.
    virtual void ended(int code, const char *message) = 0;
    // Nothing more is at hand for now (the next report is waited for): a
    // relay that holds texts back to pass them on together passes them now.
    virtual void idle() {}
};

// The engine's callbacks through a relay. `saved_errno` is the errno of the
// failing call, taken before anything else ran.
void velt_relay_event(VeltRelay &relay, _velt_session_params *session, int code, void *param);
void velt_relay_error(VeltRelay &relay, _velt_session_params *session, int code, void *param, int saved_errno);
