// The classic TCP/UDP engine: scheduler, frame classifier, reply matching
// and the adaptive flag states, which the multi-port engine shares.
#pragma once

#include "velt.h"

struct pcap_pkthdr;

void velt_classic_loop(_velt_session_params *session);
int check_timeouts(_velt_session_params *session);
int send_hop(_velt_session_params *session, int hop);
void process_packet(_velt_session_params *session, const unsigned char *frame,
                    const struct pcap_pkthdr *header);
// `frame` is the reply as read (its TCP flags and numbers, the datagram an
// ICMP error quotes), for matching by the probe's identity; null matches by
// `key` alone.
void recv_packet(_velt_session_params *session, uint32_t key, struct in_addr replier, int code,
                 const struct pcap_pkthdr *header, const struct velt_frame *frame = nullptr);
int hop_state_up(_velt_session_params *session, int hop);
void hop_state_copy(_velt_session_params *session, int hop);
