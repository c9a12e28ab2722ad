// The report of a finished trace: path end, lookups and report events.
#pragma once

#include "velt.h"

// Which probes of the path end move to the path-end hop: all of them
// (classic) or only the newest (multi-port, ICMP).
enum VeltPathEndMove { VeltMoveAllPathEnds, VeltMoveNewestPathEnd };
// The report of a finished trace, sent through the process-wide callbacks.
void velt_conclude(_velt_session_params *session, VeltPathEndMove move);
void finish(_velt_session_params *session);
