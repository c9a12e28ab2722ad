// The ICMP echo identifier of a trace in the probe helper: the helper's own
// random choice, never the window's, and none that a ping socket of this
// host uses, whose replies carry it too.
#pragma once

#include <cstdint>
#include <string>

// Draws a free identifier into `identifier`. False with the reason in
// `why` when the host's ping sockets cannot be read, or no free
// identifier was met.
bool probe_choose_echo_identifier(uint16_t *identifier, std::string *why);
