// Building and sending TCP and UDP probes: the template, checksums, the
// datagram, the send stamps and the filing of a sent probe.
#pragma once

#include "velt.h"
#include <cstddef>
#include <cstdint>

// Writes the IP total length and fragment field in the byte order the
// platform's raw sockets expect with IP_HDRINCL (network order on Linux,
// host order on the BSDs).
void velt_set_ip_length_and_fragment(unsigned char *ip, unsigned total_length, unsigned fragment);

// One's complement sum of a byte run (odd last byte padded with zero),
// folded to 16 bits but not complemented; chain by passing `sum`.
uint32_t velt_checksum_add(uint32_t sum, const unsigned char *data, size_t length);
uint16_t velt_checksum_finish(uint32_t sum);
// Internet checksum of a byte run.
uint16_t udp_cksum(const unsigned char *bytes, int length);
// TCP checksum of a probe: pseudo-header from the template's addresses and
// protocol, the 20-byte header (checksum field 0) and the payload.
uint16_t tcp_cksum(const unsigned char *ip_template, const unsigned char *tcp_header,
                   const unsigned char *payload, int payload_length);
// UDP checksum (0 is sent as 0xFFFF, as RFC 768 asks).
uint16_t velt_udp_checksum(struct in_addr source, struct in_addr destination, const unsigned char *udp,
                           int udp_length);

// Bytes the loose source route adds to the IP header (option and padding).
inline int velt_source_route_bytes(const _velt_session_params *session)
{
    return session->lsrr_count >= 1 && session->lsrr_count <= 9 ? 4 * session->lsrr_count + 4 : 0;
}

// Builds packet_template and the payload for TCP, UDP and multi-port
// probes. False after an error was reported.
bool velt_build_tcp_udp_template(_velt_session_params *session);
// The IP identification of the next UDP probe: this trace's random start
// plus probes_sent, never 0, so that each probe of a trace has its own.
unsigned velt_udp_identification(const _velt_session_params *session);
// Fills a probe's template copy for one TCP/UDP probe: TTL (hop + 1, or
// `ttl` for hop -1), addresses, ports, sequence, flags, checksums and the
// match key; sends events 3-6. False when stopped or out of memory.
bool velt_prepare_probe(_velt_session_params *session, trace_packet *probe, int hop, int ttl, uint32_t seq,
                        unsigned char flags);
// The same with the TCP destination port given (multi-port probes).
bool velt_prepare_probe_to(_velt_session_params *session, trace_packet *probe, int hop, int ttl, uint32_t seq,
                           unsigned char flags, int dport);
// Assembles the datagram of one TCP/UDP probe from the template copy in
// `probe->packet` (TTL, addresses, ports, sequence, flags and checksums
// already chosen by send_packet). Returns its length, or -1 when `size`
// is too small.
int velt_assemble_probe(_velt_session_params *session, trace_packet *probe, unsigned char *out, int size);
// A zeroed probe record, or null after error -23.
trace_packet *velt_new_probe(_velt_session_params *session);
// Prepares (velt_prepare_probe_to), assembles and sends one TCP or UDP
// probe; false, with the probe freed, when it did not leave.
bool velt_send_probe(_velt_session_params *session, trace_packet *probe, int hop, int ttl, uint32_t seq,
                     unsigned char flags, int dport);
// Builds, sends and records one TCP or UDP probe; the sequence used, or 0.
uint32_t send_packet(_velt_session_params *session, int hop, int ttl, uint32_t seq, unsigned char flags);
// Takes the send time of the probe about to leave on both clocks (now and
// last_send, sched_now and sched_last_send): replies are stamped by the
// capture, and the difference is the round trip, so it is taken after the
// callbacks about the probe, right before sendto.
void velt_stamp_send(_velt_session_params *session);
// Sends an assembled datagram on the raw socket to the target; reports
// -24 (or the MTU error) and returns false on failure.
bool velt_send_datagram(_velt_session_params *session, const unsigned char *datagram, int length);
// Puts a sent probe at the front of the session's list and of its hop's
// list with the times of the last velt_stamp_send, and counts it.
void velt_record_probe(_velt_session_params *session, trace_packet *probe, int hop);
