// The kernel filter of a trace that captures only its own replies
// (reply_filter): what can answer its probes, and nothing of any other
// traffic of the host.
#pragma once

#include "velt.h"

#include <string>

// The filter in the capture library's language, for a session whose
// addresses, ports and probe template are set:
// - TCP and multi-port: segments from the target's probed ports to the
//   source port (with own_frames_only only handshakes and resets); ICMP
//   errors quoting a TCP segment from the source port to the target's
//   probed ports;
// - UDP: ICMP errors quoting a UDP datagram of the probes' length from the
//   source port to the ports of the probes (base + 1 .. base + max_ttl);
// - ICMP: echo replies with the trace's identifier (with own_frames_only
//   from the target and echoing the trace's cookie), ICMP errors quoting an
//   echo request with it, and in protocol 3 RFC 1393 traceroute messages
//   whose ID number is one the trace's requests may carry.
// Everything addressed to the local address; a quoted header is found by
// its own header length.
std::string velt_reply_filter_expression(const _velt_session_params *session);

// Sets that filter on the session's capture; false after error -33.
bool velt_set_reply_filter(_velt_session_params *session);
