// The ICMP echo (protocol 2) and RFC 1393 (protocol 3) engine.
#pragma once

#include "velt.h"
#include <cstdint>

struct pcap_pkthdr;

// The capture loop of an ICMP trace.
void velt_icmp_loop(_velt_session_params *session);
int icmp_check_timeouts(_velt_session_params *session);
// Matches a reply (key: echo sequence or RFC 1393 ID number) and records
// it; `message` is the traceroute message for type 30, else null;
// `quoted_icmp` the echo header an ICMP error quotes, else null.
void icmp_recv_packet(_velt_session_params *session, uint32_t key, struct in_addr replier, int type, int code,
                      const unsigned char *message, const struct pcap_pkthdr *header,
                      const unsigned char *quoted_icmp = nullptr);
void icmp_process_packet(_velt_session_params *session, const unsigned char *frame,
                         const struct pcap_pkthdr *header);
