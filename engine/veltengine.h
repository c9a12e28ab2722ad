// Building blocks shared by the trace engines (classic, multi-port, ICMP):
// the bounded frame parser, the probe builder and sender, the interface
// helpers, the capture loop and the conclusions. Not part of the public API.
#ifndef RUVANTA_ENGINE_VELTENGINE_H
#define RUVANTA_ENGINE_VELTENGINE_H

#include "veltclock.h"
#include "veltinternal.h"

#include <cstddef>
#include <cstdint>

struct pcap_pkthdr;

// --------------------------------------------------------- wire constants

constexpr int velt_ip_header = 20;              // IPv4 header without options, bytes
constexpr int velt_tcp_header = 20;             // TCP header without options, bytes
constexpr int velt_udp_header = 8;              // UDP header, bytes
constexpr int velt_icmp_header = 8;             // ICMP type, code, checksum and 4 more bytes
constexpr unsigned velt_dont_fragment = 0x4000; // IP fragment field: DF bit
// ICMP types the engines send or read.
constexpr int velt_icmp_echo_reply = 0, velt_icmp_unreachable = 3, velt_icmp_echo_request = 8,
              velt_icmp_time_exceeded = 11, velt_icmp_traceroute = 30;
// TCP flags of the probes and of the target's answers.
constexpr unsigned velt_tcp_fin = 0x01, velt_tcp_syn = 0x02, velt_tcp_rst = 0x04, velt_tcp_ack = 0x10;
constexpr unsigned char velt_tcp_syn_ack = 0x12;

// An event sent only at verbosity `level` or above; false when stopped.
inline bool velt_event_at(_velt_session_params *session, int level, int code, void *param = nullptr)
{
    if (session->verbosity >= level)
        velt_event(session, code, param);
    return !velt_stopped(session);
}

// ------------------------------------------------------------ frame parser

// One captured frame, parsed with every length checked before a field is
// read. Pointers point into the frame; lengths are the bytes really there.
struct velt_frame {
    const unsigned char *ip; // outer IP header
    int ip_length;           // bytes of the datagram present (header included)
    int ip_header_length;    // outer header length in bytes (>= 20)
    int protocol;            // outer protocol (1 ICMP, 6 TCP, 17 UDP, ...)
    struct in_addr source, destination;
    const unsigned char *l4; // transport header
    int l4_length;           // bytes of the transport header and data present

    // TCP (protocol 6; only when the whole 20-byte header is present)
    int tcp_valid;
    unsigned source_port, destination_port, tcp_flags;
    uint32_t tcp_seq, tcp_ack;

    // ICMP (protocol 1; type and code need the first 8 bytes)
    int icmp_valid;
    int icmp_type, icmp_code;
    // The datagram quoted by an ICMP error (types 3, 4, 5, 11, 12): its
    // header is complete and at least 8 bytes of its transport header follow.
    int quote_valid;
    const unsigned char *quoted_ip;
    int quoted_protocol;
    struct in_addr quoted_source, quoted_destination;
    const unsigned char *quoted_l4;
    int quoted_l4_length; // >= 8 when quote_valid
};

// Bytes of link-layer header in front of the IP header of this frame, or
// -1 when the frame is not IPv4 or too short. Knows Ethernet (with one or
// two VLAN tags), Linux cooked captures v1/v2, raw IP and BSD loopback.
int velt_link_offset(int link_type, const unsigned char *frame, int captured);
// Base link header length of a data-link type (Ethernet 14, cooked 16/20,
// raw 0, loopback 4), or -1 when the engine cannot read that link type.
int velt_link_header_length(int link_type);
// Parses the IPv4 datagram at `data` (`length` bytes captured). False when it
// is malformed; a frame of another protocol still parses (protocol set).
bool velt_parse_ip(const unsigned char *data, int length, velt_frame *frame);
// Link offset and IP parse in one.
bool velt_parse_frame(int link_type, const unsigned char *frame, int captured, velt_frame *out);

// Big-endian readers for raw header bytes.
inline unsigned velt_get16(const unsigned char *p)
{
    return unsigned(p[0]) << 8 | p[1];
}
inline uint32_t velt_get32(const unsigned char *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline void velt_put16(unsigned char *p, unsigned v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
inline void velt_put32(unsigned char *p, uint32_t v)
{
    velt_put16(p, v >> 16);
    velt_put16(p + 2, v & 0xffff);
}

// ---------------------------------------------------------------- probes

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

// ------------------------------------------------------------- interfaces

char *velt_getifforremote(_velt_session_params *session, const char *target_text);
char *velt_getifname(struct in_addr address);
struct in_addr velt_getifaddr(const char *name);

// --------------------------------------------------------------- set-up

void do_auto_ports(_velt_session_params *session, const char *text, int previous_dport);

// ---------------------------------------------------------- capture loop

// Runs the capture loop: waits at most session->next_pass_ms for frames,
// dispatches them to `on_frame`, then runs `pass`; ends when `pass` returns
// 1 or the status turns negative.
typedef void (*velt_frame_handler)(_velt_session_params *session, const struct pcap_pkthdr *header,
                                   const unsigned char *frame);
typedef int (*velt_scheduler_pass)(_velt_session_params *session);
void velt_capture_loop(_velt_session_params *session, velt_frame_handler on_frame, velt_scheduler_pass pass);
// The start of a frame handler: event 45, a scheduler pass, then the
// bounded parse into `frame`. False when the frame is to be dropped (the
// trace concluded or stopped, or the frame is not one the engine reads).
bool velt_open_frame(_velt_session_params *session, const unsigned char *bytes,
                     const struct pcap_pkthdr *header, velt_scheduler_pass pass, velt_frame *frame);

// --------------------------------------------------------- classic engine

void velt_classic_loop(_velt_session_params *session);
int check_timeouts(_velt_session_params *session);
int send_hop(_velt_session_params *session, int hop);
void process_packet(_velt_session_params *session, const unsigned char *frame,
                    const struct pcap_pkthdr *header);
// `identification` is the IP identification quoted by an ICMP error about
// a UDP probe, or -1 when the reply carries none.
void recv_packet(_velt_session_params *session, uint32_t key, struct in_addr replier, int code,
                 const struct pcap_pkthdr *header, int identification = -1);
int hop_state_up(_velt_session_params *session, int hop);
// A probe sent less than timeout_ms ago still waits for its reply.
bool velt_probes_pending(const _velt_session_params *session);
void hop_state_copy(_velt_session_params *session, int hop);

// ----------------------------------------------------------- conclusions

// Which probes of the path end move to the path-end hop: all of them
// (classic) or only the newest (multi-port, ICMP).
enum VeltPathEndMove { VeltMoveAllPathEnds, VeltMoveNewestPathEnd };
// The report of a finished trace, sent through the process-wide callbacks.
void velt_conclude(_velt_session_params *session, VeltPathEndMove move);
void finish(_velt_session_params *session);

// The registry look-ups of the report, kept apart from the report itself.
struct _whois_bulk;
// Creates the registry context of the report's look-ups (session->whois).
void velt_report_lookups_open(_velt_session_params *session);
// Frees the context when VeltExecute created it.
void velt_report_lookups_close(_velt_session_params *session);
// One bulk look-up at the session's AS source; 0 or -1 without reply.
int velt_report_bulk_lookup(_velt_session_params *session, _whois_bulk *bulk);
// Allocates/frees a zeroed bulk record (null when the registry client is absent).
_whois_bulk *velt_report_bulk_new();
void velt_report_bulk_free(_whois_bulk *bulk);
// Adds an address to the bulk request; the answers at position `pos`.
void velt_report_bulk_add(_whois_bulk *bulk, struct in_addr address);
uint32_t velt_report_bulk_asn(const _whois_bulk *bulk, int pos);
const char *velt_report_bulk_netname(const _whois_bulk *bulk, int pos);
// Single look-ups: RADB AS number and the ARIN network name (owned text,
// freed with free()).
uint32_t velt_report_radb_as(_velt_session_params *session, struct in_addr address);
char *velt_report_netname(_velt_session_params *session, struct in_addr address);

// ------------------------------------------------------ the other engines

// ICMP echo and RFC 1393 (protocols 2, 3) and TCP multi-port (protocol 4).
bool velt_build_icmp_template(_velt_session_params *session);
void velt_icmp_loop(_velt_session_params *session);
void velt_multiport_loop(_velt_session_params *session);

// ------------------------------------------------- the shared scheduler

// What an exhausted TTL (probes of its state used up, timed out) becomes.
enum VeltExhausted { VeltKeepHop = 0, VeltGiveUp = 1, VeltGiveUpSilently = 2 };

// The parts of a scheduler pass that differ between the engines.
struct velt_scheduler_hooks {
    // Sends the first probe of an opened TTL (and the probe of a new one).
    void (*send)(_velt_session_params *session, int hop);
    // A timed-out TTL with probes left in its state (events 23, 24 sent).
    void (*resend)(_velt_session_params *session, int hop);
    // A timed-out TTL whose probes are used up.
    VeltExhausted (*exhausted)(_velt_session_params *session, int hop);
    // The path is known or max_ttl reached: sends what is still due and
    // returns 0, or concludes and returns 1.
    int (*complete)(_velt_session_params *session);
    // Concludes a trace that gives up.
    void (*finish)(_velt_session_params *session);
    // Optional: replaces the scan of the open TTLs; fills last_return,
    // no_reply, need_reply, or returns false when the pass is over.
    bool (*scan)(_velt_session_params *session, int counts[3]);
    // Optional: replaces opening the next TTL.
    void (*open_next)(_velt_session_params *session);
};
// One scheduler pass; 1 when the trace concluded.
int velt_schedule(_velt_session_params *session, const velt_scheduler_hooks *hooks);
// Sends (through `send`) to the first open TTL that has fewer than
// min_probes probes in its state; false when none needs one.
bool velt_top_up(_velt_session_params *session, void (*send)(_velt_session_params *, int));
// Events 23 and 24 of a resend after a time-out.
void velt_timeout_marks(_velt_session_params *session, int hop);
double velt_ms_since(const timeval &from, const timeval &to);

// Reply matching and recording, shared by the engines.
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
// TCP: the newest unanswered SYN|ACK probe. A reply from the target that
// passes unanswered probes on the way named none of them: seq_anomaly is set.
trace_packet *velt_last_resort_probe(_velt_session_params *session, struct in_addr replier, int code);
// The target's TCP answer: each SYN|ACK counts towards an open port
// (target_state > 0), a RST|ACK marks it closed (-1).
void velt_note_target_answer(_velt_session_params *session, unsigned tcp_flags);
// Counts a matched reply and stamps probe and hop with its time and
// replier; the probe's hop entry, or null when it has none.
hop_info *velt_note_reply(_velt_session_params *session, trace_packet *probe, struct in_addr replier);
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

// ------------------------------------------------------------ ICMP engine

// Builds one echo request into `probe` (freeing its previous buffer): TTL,
// identifier and sequence as given, the RFC 1393 option in protocol 3.
// The total length, or 0 after error -23.
int generateICMPPacket(_velt_session_params *session, icmp_probe *probe, int ttl, uint16_t identifier,
                       uint16_t sequence);
// Reads an identifier or sequence as the echo header carries it.
uint16_t velt_icmp_read_host16(const unsigned char *p);
// The echo identifier of this trace (from the template).
uint16_t velt_icmp_identifier(const _velt_session_params *session);
// Draws the echo identifier of a new trace: the clock, the process and
// the session's own random bits, so that two traces never share one.
uint16_t velt_icmp_new_identifier(_velt_session_params *session);
// Sequence of the next echo request (16 bits, distinct per probe).
uint16_t velt_icmp_next_sequence(_velt_session_params *session);
int icmp_check_timeouts(_velt_session_params *session);
// Matches a reply (key: echo sequence or RFC 1393 ID number) and records
// it; `message` is the traceroute message for type 30, else null.
void icmp_recv_packet(_velt_session_params *session, uint32_t key, struct in_addr replier, int type, int code,
                      const unsigned char *message, const struct pcap_pkthdr *header);
void icmp_process_packet(_velt_session_params *session, const unsigned char *frame,
                         const struct pcap_pkthdr *header);

// ------------------------------------------------------ multi-port engine

// One slot of the multi-port table: destination port dport + index.
struct port_slot {
    int hop;  // owner hop index, -1 free
    int port; // destination port
    int uses; // probes out on this slot
};
// Creates the slot table (once); false after error -23. The table never
// holds a port above 65535.
bool velt_multiport_slots(_velt_session_params *session);
// The destination port of the next probe: the first free slot after the
// hint (use_hint) or from slot 0; dport when none is free.
int velt_multiport_choose_port(_velt_session_params *session, bool use_hint);
int tcp_base_check_timeouts(_velt_session_params *session);
void tcp_base_process_packet(_velt_session_params *session, const unsigned char *frame,
                             const struct pcap_pkthdr *header);

#endif
