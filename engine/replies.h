// Matching a captured reply to its probe and recording it, shared by the
// engines, with the progress events of matching.
#pragma once

#include "velt.h"
#include <cstdint>

struct pcap_pkthdr;

// Sets session->now to the capture time of the reply's frame (if any) and
// sched_now to the monotonic time of its matching.
void velt_take_capture_time(_velt_session_params *session, const struct pcap_pkthdr *header);
// The probe whose match key is `key`, newest first; null when none is.
trace_packet *velt_find_probe(_velt_session_params *session, uint32_t key);
// The UDP probe with match key `key` that carried `identification`; when
// none of them did (a middlebox rewrote it), the newest with that key.
trace_packet *velt_find_udp_probe(_velt_session_params *session, uint32_t key, unsigned identification);
// Notes that `session` sent a UDP probe with this identification.
void velt_claim_udp_identification(const _velt_session_params *session, unsigned identification);
// True when another trace of this process sent the last UDP probe with
// this identification and none of this session's probes carried it.
bool velt_udp_identification_foreign(_velt_session_params *session, unsigned identification);
// Whether TCP flags can answer a probe: a handshake (SYN|ACK) or a reset.
// A segment with neither is data of a connection on the same ports.
bool velt_tcp_answer_flags(unsigned tcp_flags);
// The SYN|ACK probe whose acknowledgement number is `seq`: a reset to a
// segment that carries an acknowledgement takes that number as its
// sequence. Null when no SYN|ACK probe carried it.
trace_packet *velt_find_reset_probe(_velt_session_params *session, uint32_t seq);
// The UDP probe whose datagram an ICMP error quotes, by everything the
// quote holds of it: identification, ports, length and checksum. Null when
// no probe sent exactly that (no fallback: a trace that tells of its own
// frames only counts nothing else).
trace_packet *velt_find_quoted_udp_probe(_velt_session_params *session, const unsigned char *quoted_ip,
                                         const unsigned char *quoted_udp);
// TCP: the newest unanswered SYN|ACK probe. A reply from the target that
// passes unanswered probes on the way named none of them: seq_anomaly is set.
trace_packet *velt_last_resort_probe(_velt_session_params *session, struct in_addr replier, int code);
// The target's TCP answer: each SYN|ACK counts towards an open port
// (target_state > 0), a RST|ACK marks it closed (-1).
void velt_note_target_answer(_velt_session_params *session, unsigned tcp_flags);
// Counts a matched reply and stamps probe and hop entry `entry` (by
// default the probe's hop) with its time and replier; that entry, or null
// when there is none.
hop_info *velt_note_reply(_velt_session_params *session, trace_packet *probe, struct in_addr replier,
                          int entry);
inline hop_info *velt_note_reply(_velt_session_params *session, trace_packet *probe, struct in_addr replier)
{
    return velt_note_reply(session, probe, replier, probe->hop);
}
// Folds the probe's round trip into the pacing (scatter_ms).
void velt_pace_by_reply(_velt_session_params *session, const trace_packet *probe);
// Records a matched reply to a TCP or UDP probe (code -1 from the target,
// -2 time exceeded, else the unreachable code): the hop's state, the path
// end and the pacing. False when stopped.
bool velt_record_reply(_velt_session_params *session, trace_packet *probe, struct in_addr replier, int code);
// Progress events of reply matching; each returns false when stopped.
bool velt_report_unmatched(_velt_session_params *session);
bool velt_report_duplicate(_velt_session_params *session);
bool velt_report_match(_velt_session_params *session, velt_reply_info *info);
