// A trace request as a window hands it to the probe helper: the options of
// one engine session. The helper decodes and checks every field before it
// sends anything; what it refuses it answers with the reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct _velt_session_params;

struct ProbeRequest {
    int32_t protocol = 0;
    int32_t tcpFlags = 2;
    int32_t finOnly = 0;
    int32_t adaptive = 0;
    int32_t dport = 80;
    int32_t sport = 53;
    int32_t autoPorts = 0;
    int32_t randomSport = 0;
    int32_t tosMinDelay = 0;
    int32_t reqLength = 0;
    int32_t tcpWindow = 32768;
    int32_t timeoutMs = 800;
    int32_t maxProbes = 2;
    int32_t minProbes = 2;
    int32_t aheadLimit = 5;
    int32_t maxTtl = 30;
    int32_t breakOnIcmp = 1;
    int32_t verbosity = 0;
    int32_t quiet = 0;
    int32_t printTimes = 0;
    int32_t localTime = 1;
    uint32_t isn = 0;
    double scatterMs = 20.0;
    uint32_t source = 0; // network order; 0: the address of the interface towards the target
    std::string target;  // dotted IPv4 address
    // The window's local zone at the trace's start, in which the helper
    // writes the times of its texts.
    int32_t zoneOffset = 0;       // seconds east of UTC
    std::string zoneName = "UTC"; // its abbreviation
};

// The options of a configured session, with the zone the session was
// given or else the process's zone now.
ProbeRequest probe_request_from_session(const _velt_session_params *session);

std::string probe_encode_request(const ProbeRequest &request);

// Decodes a request and checks it (probe_check_request). False with the
// reason in `refusal` when the bytes are no request or the request is refused.
bool probe_decode_request(const void *bytes, size_t size, ProbeRequest *request, std::string *refusal);

// The checks: IPv4 unicast target of another host (not 0/8, 127/8,
// multicast, reserved, the limited broadcast or an address of any
// interface of this host, up or down), a source address of this
// host, the engine's protocols and flags, and its TTL, size, port, time and
// probe-count limits.
bool probe_check_request(const ProbeRequest &request, std::string *refusal);

// Why `address` (network order) is no target, or null when it is one.
const char *probe_target_refusal(uint32_t address);

// Configures a fresh session from a checked request. `deviceText` keeps the
// source address text the session points to; it must outlive the session.
void probe_apply_request(const ProbeRequest &request, _velt_session_params *session, std::string *deviceText);
