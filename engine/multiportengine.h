// The TCP multi-port engine (protocol 4): a destination port per probe
// from a table of port slots.
#pragma once

#include "velt.h"

struct pcap_pkthdr;

// The capture loop of a multi-port trace.
void velt_multiport_loop(_velt_session_params *session);

// One slot of the multi-port table: destination port dport + index.
struct port_slot {
    int hop;  // owner hop index, -1 free
    int port; // destination port
    int uses; // probes out on this slot
};
// Slots of the trace's table: max_ttl x max_probes + 1, fewer where the
// ports would pass 65535.
int velt_multiport_slot_count(const _velt_session_params *session);
// Creates the slot table (once); false after error -23. The table never
// holds a port above 65535.
bool velt_multiport_slots(_velt_session_params *session);
// The destination port of the next probe: the first free slot after the
// hint (use_hint) or from slot 0; dport when none is free.
int velt_multiport_choose_port(_velt_session_params *session, bool use_hint);
int tcp_base_check_timeouts(_velt_session_params *session);
void tcp_base_process_packet(_velt_session_params *session, const unsigned char *frame,
                             const struct pcap_pkthdr *header);
