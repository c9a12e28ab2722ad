// ICMP echo requests: the datagram, its identifier and sequence.
#pragma once

#include "velt.h"
#include <cstdint>

// Builds one echo request into `probe` (freeing its previous buffer): TTL,
// identifier and sequence as given, the RFC 1393 option in protocol 3.
// The total length, or 0 after error -23.
int generateICMPPacket(_velt_session_params *session, icmp_probe *probe, int ttl, uint16_t identifier,
                       uint16_t sequence);
// The echo identifier of this trace (from the template).
uint16_t velt_icmp_identifier(const _velt_session_params *session);
// Draws the echo identifier of a new trace: the clock, the process and
// the session's own random bits, so that two traces never share one.
uint16_t velt_icmp_new_identifier(_velt_session_params *session);
// Sequence of the next echo request (16 bits, distinct per probe).
uint16_t velt_icmp_next_sequence(_velt_session_params *session);
// Builds the ICMP probe template of a trace; false after an error. A trace
// that tells of its own frames only draws its echo cookie here.
bool velt_build_icmp_template(_velt_session_params *session);
// Whether an echo reply is the target's answer to this trace's requests:
// from the target, echoing the trace's cookie (own_frames_only).
bool velt_icmp_reply_is_ours(const _velt_session_params *session, const struct velt_frame &frame);
