// The set-up steps of a run that stand on their own.
#pragma once

#include "velt.h"

// Chooses the ports from keywords of the target text when auto_ports is
// set (event 1 when dport changed from `previous_dport`).
void do_auto_ports(_velt_session_params *session, const char *text, int previous_dport);
