// The engine's readings of its two clocks (velt_clocks): the calendar time
// of send and reply stamps and the dates of a report, and the monotonic
// time that NTP corrections and a resume from suspend never step.
#pragma once

#include "velt.h"

void velt_wall_time(const _velt_session_params *session, struct timeval *now);
void velt_monotonic_time(const _velt_session_params *session, struct timeval *now);
