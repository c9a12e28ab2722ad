// The least time a trace can take under the probe schedule's own rules
// (pacing interval, work-ahead limit, probes per TTL, every opened TTL
// answered before the path counts as known, the reported TTLs' replies
// in before the report), for given round trips per TTL: the engine's
// scheduler run on a simulated clock with a network that answers each
// probe after exactly its TTL's round trip, and no other cost at all.
#pragma once

#include <vector>

struct _velt_session_params;

// Round trips in ms per hop index (negative: that TTL never answers);
// TTLs from `targetHop` on are answered by the target. The session gives
// the schedule's settings (protocol, probes per TTL, limits, time-out);
// the pacing starts at its default. Returns ms from the
// first scheduler pass to the conclusion, or a negative value when the
// simulated trace did not conclude within a minute.
double scheduleLowerBoundMs(const _velt_session_params *settings, const std::vector<double> &roundTrips,
                            int targetHop);
