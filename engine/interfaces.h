// The local interface of a trace: its name, its address and the one a
// target is reached through.
#pragma once

#include "velt.h"

char *velt_getifforremote(_velt_session_params *session, const char *target_text);
char *velt_getifname(struct in_addr address);
struct in_addr velt_getifaddr(const char *name);
