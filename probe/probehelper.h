// The probe helper's service: runs the traces that the window asks for on
// its channel, each with the engine in this process, and forwards their
// reports. It holds the raw network capability the window does not have,
// so it trusts nothing it receives: every request is checked, and each
// trace captures only its own replies.
#pragma once

// Serves the channel until it closes (the window ended); returns then.
// Traces still running are left to the caller's exit.
void probe_helper_serve(int channel);
