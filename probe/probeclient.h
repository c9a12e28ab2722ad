// The window's side of the probe helper: runs a configured session's trace
// in the helper and plays its reports to a relay, as if the engine ran here.
#pragma once

struct _velt_session_params;
class VeltRelay;

// Hands over the process's channel to the helper (owned from here on). Once
// installed, every trace of the process goes through the helper.
void probe_client_install(int channel);
bool probe_client_installed();

// Runs the session's trace in the helper and returns when it has ended (the
// relay's `ended` has been called; the session then holds the trace's
// record), when the helper refused it or is gone (`ended` with
// ERR_RAW_SOCKET and the reason), or when the session was stopped
// (VeltSessionStop), at once and without `ended`.
void probe_client_execute(_velt_session_params *session, VeltRelay &relay);

// The messages of a helper that is gone and of a refused trace.
extern const char *const kProbeHelperGoneMessage;
extern const char *const kProbeRefusedMessage;
