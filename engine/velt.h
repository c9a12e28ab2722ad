// Public interface of the Velt trace engine: a procedural library with a
// C-style API. A caller opens a session record, configures it through the
// setters (and a few direct field writes), installs the two callbacks, runs
// one trace with VeltExecute on its own thread, reads the results from the
// record and frees it with VeltSessionClose.
//
// Every result, warning and error leaves the engine through the callbacks;
// the engine never prints except through the console handlers below.
#pragma once

#include <atomic>
#include <cstdint>
#include <netinet/in.h>
#include <sys/time.h>

struct pcap;
struct _whois_context;
struct port_slot;
struct trace_packet;

// ---------------------------------------------------------------- constants

enum {
    def_payload_len = 10,   // bytes of zero payload of a default UDP probe
    max_net_dev_input = 64, // longest interface name or address accepted
    hop_info_size = 256,    // entries of the hop table (index = TTL - 1)
    minpacklen = 60,        // shortest packet length a caller may request
    maxpacklen = 16384,     // longest packet length (also the send buffer size)
    start_dport = 33434,    // first UDP destination port by default
    packet_template_size = 100,
    template_tcp_offset = 60, // TCP header inside packet_template / trace_packet::packet
    template_udp_offset = 80, // UDP header inside packet_template / trace_packet::packet
    velt_zone_name_size = 16, // room for a time zone's abbreviation and its terminator
    velt_echo_cookie_size = 8, // bytes of the cookie that opens an echo request's payload (own_frames_only)
};

extern const char payload_fill[];        // "QUINTAR": ICMP payload pattern (7 bytes)
extern const char appname[];             // "Velt": identification in Nedrik queries
extern const char version[];             // "0.1b1"
extern const char time_format[];         // strftime format of start/finish times
extern const char time_format_wo_zone[]; // the same without the zone name
// "endpoint", then the texts of ICMP unreachable codes 0..15: code c is entry c + 1.
extern const char *const icmp_messages[17];

// Trace methods (the session's `protocol`).
enum VeltProtocol {
    VeltProtocolTCP = 0,         // SYN, FIN-only or adaptive flags
    VeltProtocolUDP = 1,         // UDP, destination port dport + TTL
    VeltProtocolICMP = 2,        // ICMP echo requests
    VeltProtocolRFC1393 = 3,     // one echo request with the RFC 1393 traceroute option
    VeltProtocolTCPMultiPort = 4 // TCP with a destination port per probe
};

// ------------------------------------------------------------- event codes

enum VeltEventCode {
    EVT_AUTO_PORTS = 1,
    EVT_LOCAL_ENDPOINT = 2,
    EVT_SENT = 3,
    EVT_PAYLOAD = 4,
    EVT_UDP_CHECKSUM = 5,
    EVT_TCP_CHECKSUM = 6,
    EVT_STATES_UP = 7,
    EVT_CONCLUDING = 8,
    EVT_REPORT_BEGIN = 9,
    EVT_AS_SOURCE = 10,
    EVT_REPORT_HEADER = 11,
    EVT_NEGLECTED = 12,
    EVT_STATEFUL_FIREWALL = 13,
    EVT_FLAG_FILTER = 14,
    EVT_BSD_BUG = 15,
    EVT_HOP = 16,
    EVT_PACKET_INFO = 17,
    EVT_HOP_END = 18,
    EVT_NO_TARGET_REPLY = 19,
    EVT_FINISHED = 20,
    EVT_DONE = 21,
    EVT_NO_REPLY_ON_TTL = 22,
    EVT_TIMEOUT_MARK = 23,
    EVT_RESENDING = 24,
    EVT_GIVING_UP = 25,
    EVT_SCHEDULER_STATE = 26,
    EVT_CLOSE_PROXIMITY = 27,
    EVT_UNANSWERED_HOPS = 28,
    EVT_TOO_FAR_AHEAD = 29,
    EVT_GAPS_TO_FILL = 30,
    EVT_ALL_ANSWERED = 31,
    EVT_MATCH_SEQ_MINUS = 32,
    EVT_MATCH_SEQ_PLUS_LEN = 33,
    EVT_MATCH_LAST_RESORT = 34,
    EVT_NOT_MEANT_FOR_US = 35,
    EVT_ACK_NOT_INCREMENTED = 36,
    EVT_RST_RELATES_ISN = 37,
    EVT_ACK_WAY_OFF = 38,
    EVT_DUPLICATE = 39,
    EVT_DUPLICATE_MARK = 40,
    EVT_REPLY_SOURCE = 41,
    EVT_REPLY_MARK = 42,
    EVT_PORT_CLOSED = 43,
    EVT_PORT_OPEN = 44,
    EVT_CAPTURE_DATA = 45,
    EVT_NOT_FOR_US = 46,
    EVT_ICMP_UDP_PACKET = 47,
    EVT_RCVD_ICMP_UDP = 48,
    EVT_ICMP_TCP_PACKET = 49,
    EVT_RCVD_ICMP_TCP = 50,
    EVT_RCVD_TCP = 51,
    EVT_UNSUPPORTED_PROTOCOL = 52,
    EVT_DEVICE = 53,
    EVT_ISN = 54,
    EVT_TRACE_START = 55,
    EVT_LEFT_DISPATCH = 56,
    EVT_TEXT = 57,
    EVT_UNKNOWN_MARK = 58,
    EVT_OPEN_CHECK_RESULT = 59,
    EVT_OPEN_CHECK_START = 62,
    EVT_OPEN_PORT_FOUND = 69,
    EVT_ICMP_ECHO_PACKET = 73,
    EVT_RCVD_ICMP_ECHO = 74,
    EVT_ICMP_ICMP_PACKET = 75,
    EVT_RCVD_ICMP = 76,
};

// ------------------------------------------------- error and warning codes

enum VeltErrorCode {
    ERR_FIN_WHILE_ADAPTIVE = -1,
    ERR_HOSTNAMES_NEED_RESOLVE = -2,
    ERR_ADAPTIVE_WITH_UDP = -3,
    ERR_FIN_WITH_UDP = -4,
    ERR_ONE_AS_SOURCE = -5,
    ERR_UDP_PORT_TOO_HIGH = -6,
    ERR_PACKET_TOO_LONG = -7,
    ERR_PACKET_TOO_SHORT = -8,
    ERR_RESOLVE_NEEDED = -9,
    ERR_RANDOM_SPORT_SET = -10,
    ERR_ADAPTIVE_WHILE_FIN = -12,
    ERR_DEVICE_NAME_TOO_LONG = -13,
    ERR_TZ_UTC = -14,
    ERR_IFACE_SOCKET = -15,
    ERR_IFACE_CONNECT = -16,
    ERR_IFACE_GETSOCKNAME = -17,
    ERR_UNKNOWN_HOST = -18,
    ERR_RAW_SOCKET = -19,
    ERR_BIND = -20,
    ERR_WSAIOCTL = -21,
    ERR_IP_HDRINCL = -22,
    ERR_MALLOC = -23,
    ERR_SENDTO = -24,
    ERR_BAD_STATE = -25,
    ERR_AS_LOOKUP = -26,
    ERR_SELECT = -27,
    ERR_READ = -28,
    ERR_WSASTARTUP = -29,
    ERR_CAPTURE_DEVICE = -30,
    ERR_NO_INTERFACE = -31,
    ERR_NO_LOCAL_ADDRESS = -32,
    ERR_CAPTURE_OPEN = -33,
    ERR_BIOCIMMEDIATE = -34,
    ERR_PORT_SLOT_BUSY = 60,
    ERR_PORT_SLOT_RANGE = 61,
    ERR_SOCK_OPEN = 63,
    ERR_SOCK_NONBLOCK_IOCTL = 64,
    ERR_SOCK_SELECT = 65,
    ERR_SOCK_GETERROR = 66,
    ERR_SOCK_ERROR = 67,
    ERR_SOCK_TIMEOUT = 68,
    ERR_SOCK_FCNTL_GET = 70,
    ERR_SOCK_FCNTL_SET = 71,
    ERR_SOCK_CONNECT = 72,
    // Beyond the classic codes: a probe longer than the route's MTU.
    // Parameter int[2]: the datagram length, the MTU (0 when unknown). Fatal.
    ERR_PACKET_EXCEEDS_MTU = -35,
};

// The status the console error handler stores for a fatal code; 0 when the
// code is not fatal. Event EVT_DONE ends a completed trace with -100.
int velt_fatal_status(int code);

// --------------------------------------------------------------- records

// An ICMP probe datagram and its parts (all part pointers point into `buffer`).
struct icmp_probe {
    unsigned char *buffer;       // owned; the whole datagram
    int length;                  // total length in bytes
    unsigned char *ip;           // IP header
    unsigned char *rfc1393;      // RFC 1393 traceroute option, or null
    unsigned char *source_route; // loose source-route option, or null
    unsigned char *icmp;         // ICMP header
    unsigned char *payload;      // payload, or null when there is none
    int payload_len;             // payload bytes
};

// The engine's clocks. Send and reply stamps are calendar time, since the
// capture stamps replies with it; pacing and time-outs run on the monotonic
// clock, which NTP corrections and a resume from suspend never step. A
// caller (a test) may put in clocks of its own.
struct velt_clocks {
    void (*wall)(struct timeval *now, void *context);      // calendar time
    void (*monotonic)(struct timeval *now, void *context); // never stepped
    void *context;
};

// One sent probe and its reply. Kept in two singly linked lists: its hop's
// (`next_in_hop`) and the session's (`next_probe`); the session list owns it.
struct trace_packet {
    int code;                       // -1 target answered, -2 time exceeded, 0..15 ICMP unreachable code
    int path_end;                   // this reply set the session's num_hops
    short hop;                      // hop index (TTL - 1), -1 none
    uint32_t key;                   // match key: TCP sequence, UDP destination port or ICMP echo sequence
    struct timeval send_time;       // when the probe was sent
    struct timeval reply_time;      // when its reply was captured (tv_sec 0: unanswered)
    struct timeval sched_send_time; // monotonic time it was sent (time-outs)
    struct in_addr replier;         // source address of the reply (network order)
    unsigned char packet[packet_template_size]; // TCP/UDP: copy of the template as sent
    struct icmp_probe icmp;                     // ICMP engines: this probe's own datagram (buffer owned)
    trace_packet *next_in_hop;                  // next (older) probe of the same hop
    trace_packet *next_probe;                   // next (older) probe of the session
};

// One entry of the hop table (index = TTL - 1; entry 255 holds the single
// RFC 1393 request).
struct hop_info {
    int sent_in_state;              // probes sent to this TTL in its current adaptive state
    int sent;                       // probes sent to this TTL
    int replies;                    // matched replies
    struct timeval last_send;       // when the last probe went out
    struct timeval last_reply;      // when the last reply came (tv_sec 0: none)
    struct timeval sched_last_send; // monotonic time of the last probe (time-outs)
    trace_packet *target_probe;     // probe whose reply ended the path here (multi-port engine)
    uint16_t state;                 // adaptive TCP state: 0 sends FIN, 18 SYN|ACK, 1 SYN
    uint16_t flags;                 // bit 0: the target itself answered at this hop
    trace_packet *probes;           // this hop's probes, newest first (not owned)
};

// The session record: one per trace, allocated by VeltSessionOpen and owned
// by the caller. Times are gettimeofday/capture times; addresses are in
// network order; ports and lengths in host order.
struct _velt_session_params {
    struct timeval last_send;      // time of the last probe sent
    struct timeval now;            // the engine's current time
    double scatter_ms;             // least interval between two probes, ms (default 20)
    int first_hop;                 // index of the first TTL probed
    int hilength;                  // number of TTL indexes opened so far
    unsigned char tcp_flags;       // TCP flags of probes outside adaptive mode (2 SYN, 1 FIN)
    int fin_only;                  // FIN-only mode
    uint32_t isn;                  // initial sequence number (0: drawn at random at start)
    int dport;                     // destination port; in UDP mode the base (TTL t uses dport + t)
    int sport;                     // source port
    int auto_ports;                // choose ports from keywords of the target text
    int random_sport;              // the caller chose a random source port
    int tos_min_delay;             // IP TOS 0x10 on TCP, multi-port and ICMP probes
    int req_length;                // requested packet length in bytes (0: default)
    int payload_len;               // payload bytes per probe, worked out at start
    int tcp_window;                // TCP window of the probes
    int timeout_ms;                // ms after which an unanswered probe times out
    int max_probes;                // most probes to one TTL in one adaptive state
    int min_probes;                // fewest probes each TTL gets
    int ahead_limit;               // TTLs that may wait for replies at once
    int dport_set_count;           // explicit destination-port settings
    int max_ttl;                   // highest TTL probed
    int break_on_icmp;             // an ICMP unreachable may end the path at that hop
    int verbosity;                 // detail of events, 0..7
    int quiet;                     // no progress marks and no "Tracing " line
    int user_device;               // an interface was named with VeltSetupDevice
    int resolve;                   // console output reverse-resolves addresses
    int hostnames_only;            // console output shows names without addresses
    int print_times;               // report start and finish times (events 55, 20)
    int adaptive;                  // adaptive TCP flags mode
    int protocol;                  // VeltProtocol
    int lookup_netnames;           // the report carries network names
    int lookup_as;                 // the report carries AS numbers
    int as_radb, as_cymru, as_ris; // AS source; none set means Nedrik
    unsigned char *payload;        // owned: payload of TCP and UDP probes
    int raw_sock;                  // raw IPv4 socket, -1 when none
    int link_header_len;           // link-layer bytes before the IP header in captured frames
    struct pcap *capture;          // owned: the open packet capture
    int local_time;                // times are local (0: UTC)
    int num_hops;                  // index of the hop at which the path ended (0: not known)
    int replies;                   // matched replies
    int target_state;              // -1 target reset the connection, > 0 it answered that often
                                   // (a SYN|ACK, or in ICMP traces an echo reply)
    int target_filtered;           // > 0: the console report prints the target as filtered
    int seq_anomaly;               // a TCP reply from the target matched no probe
    const char *target_text;       // not owned: the target as dotted IPv4 text
    const char *lsrr_gateways[9];  // not owned: loose-source-route gateway texts
    int lsrr_count;                // gateways in use, 0..9
    struct in_addr local_addr;     // address of the capture interface
    struct in_addr target_addr;    // target address
    struct timeval start_time;     // when probing began
    struct timeval probe_end_time; // when probing ended and the report began
    unsigned char packet_template[packet_template_size]; // TCP/UDP probe template
    struct icmp_probe icmp_packet;                       // ICMP probe template (buffer owned)
    trace_packet *probes;                                // owned: every probe sent, newest first
    int probes_sent;                                     // probes sent
    port_slot *port_slots;                               // owned: multi-port slot table
    int slot_hint, slot_count, stall_count, port_passes; // multi-port counters
    hop_info *hops;                                      // owned: hop table of hop_info_size entries
    char *device;                                        // owned: capture device name
    const char *user_device_text;                        // not owned: text given to VeltSetupDevice
    _whois_context *whois;          // registry context of the report's lookups (not freed here)
    void *host;                     // the caller's object; the engine never reads it
    std::atomic<int> status;        // run status; negative ends every engine loop
    uint64_t rng;                   // this session's random generator state
    int link_type;                  // pcap data-link type of the capture (DLT_...)
    int path_end_known;             // num_hops holds a path end (it may be hop index 0)
    int whois_owned;                // VeltExecute created `whois` and frees it when it returns
    double next_pass_ms;            // how long the capture may wait before the next scheduler pass, ms
    int concluded;                  // the report of this trace has been sent
    const velt_clocks *clocks;      // not owned; null: gettimeofday and CLOCK_MONOTONIC
    struct timeval sched_now;       // monotonic time of the current scheduler pass or reply
    struct timeval sched_last_send; // monotonic time of the last probe sent (pacing)
    struct timeval sched_read_until; // monotonic time up to which every captured frame has been read
    int wake_fd = -1;               // eventfd that ends a capture wait at once (VeltSessionStop)
    int reply_filter;               // capture only the trace's replies, filtered in the kernel
    int own_frames_only;            // report a captured frame's events only once it matched a probe,
                                    // and match by the probe's own identity alone (no fallbacks)
    int echo_identifier = -1;       // ICMP echo identifier the host chose, 0..65535; -1: drawn at start
    // own_frames_only: random bytes that open the payload of every echo
    // request of the trace; the target's replies echo them.
    unsigned char echo_cookie[velt_echo_cookie_size];
    // Called once the source address is known, before anything is sent: may
    // move a random `sport` elsewhere; returns 0 to end the run, having
    // stopped the session and said why. Null: no check.
    int (*source_check)(_velt_session_params *session);
    // Events of the frame being read, held back while own_frames_only is set
    // and the frame has matched no probe yet (their parameters point into it).
    struct velt_held_event {
        int code;
        void *param;
    } held_events[8];
    int held_count;
    // Local times in the zone given here instead of the process's: the probe
    // helper writes the texts of a window whose zone it does not share.
    int zone_given;                      // zone_offset and zone_name hold the zone
    int zone_offset;                     // seconds east of UTC
    char zone_name[velt_zone_name_size]; // its abbreviation ("JST"), never a format
};

// Parameter of EVT_PACKET_INFO: one probe on a report hop line.
struct _packetinfoevtparam {
    uint32_t asn;                // AS number, 0 unknown
    const char *netname;         // network name, null or empty: unknown
    struct in_addr prev_replier; // replier of the previous answered probe on the line
    trace_packet *probe;
};

// Parameter of EVT_SENT.
struct velt_sent_info {
    short hop;
    uint32_t sequence;
    unsigned char flags;
    short ttl;
};

// Parameter of EVT_ACK_NOT_INCREMENTED, EVT_RST_RELATES_ISN, EVT_ACK_WAY_OFF
// and EVT_REPLY_SOURCE (which also fills `key`).
struct velt_reply_info {
    struct in_addr replier;
    trace_packet *probe;
    uint32_t key;
};

// Parameter of the packet dumps EVT_ICMP_UDP_PACKET and EVT_ICMP_TCP_PACKET
// (quoted_l4 is the quoted UDP or TCP header), EVT_ICMP_ECHO_PACKET (outer
// and icmp only) and EVT_ICMP_ICMP_PACKET (quoted_l4 is the quoted ICMP
// header). Each points at raw header bytes in network order inside the
// captured frame.
struct velt_icmp_dump {
    const unsigned char *quoted_ip;
    const unsigned char *outer_ip;
    const unsigned char *quoted_l4;
    const unsigned char *icmp;
};

// Parameter of ERR_BAD_STATE.
struct velt_bad_state {
    hop_info *entry;
    short hop;
};

typedef void (*VeltCallback)(_velt_session_params *session, int code, void *param);

// ------------------------------------------------------------- interface

_velt_session_params *VeltSessionOpen();
void VeltSessionClose(_velt_session_params *session);
// Ends the session's trace from any thread: sets the status that ends every
// engine loop and wakes a capture wait, so that the trace ends now rather
// than when the capture's read time-out expires.
void VeltSessionStop(_velt_session_params *session);
void VeltInitializeCallbacks(VeltCallback errorHandler, VeltCallback eventHandler);
void VeltExecute(_velt_session_params *session);

int VeltSetupFIN(_velt_session_params *session);
int VeltSetupAdaptiveMode(_velt_session_params *session);
int VeltSetupUDPMode(_velt_session_params *session);
int VeltSetupDestinationPort(_velt_session_params *session, const char *port);
int VeltSetupSourcePort(_velt_session_params *session, int port);
int VeltSetupLengthOfPacket(_velt_session_params *session, int length);
int VeltSetupDisableResolver(_velt_session_params *session);
int VeltSetupDispSymbHost(_velt_session_params *session);
int VeltSetupRISLookup(_velt_session_params *session);
int VeltSetupRADBLookup(_velt_session_params *session);
int VeltSetupCYMRULookup(_velt_session_params *session);
int VeltSetupDevice(_velt_session_params *session, const char *device);
int VeltSetupUTCTimes(_velt_session_params *session);

// The process-wide callback pair (atomic: several trace threads read it).
extern std::atomic<VeltCallback> VeltEvtHandler;
extern std::atomic<VeltCallback> VeltErrHandler;

// Console handlers: print every event and error on the standard streams.
void VeltDefaultEventHandler(_velt_session_params *session, int code, void *param);
void VeltDefaultErrorHandler(_velt_session_params *session, int code, void *param);
void EvtPacketInfoDefaultHandler(_velt_session_params *session, _packetinfoevtparam *info);

// ---------------------------------------------------------------- helpers

// Port of a named service ("udp" in UDP mode, else "tcp"), or the decimal
// value of the text's leading digits (0 when there are none).
int velt_resolve_port(_velt_session_params *session, const char *text);
// Distance between the sequence numbers of successive probes: wider than
// any payload, so that the fallbacks of reply matching (acknowledgement not
// incremented, or counting the payload) never land on a neighbouring probe.
enum { velt_seq_stride = 1 << 16 };
// Next probe sequence: random in adaptive mode, else isn + probes_sent
// strides of velt_seq_stride.
uint32_t new_seq(_velt_session_params *session);
// 32 random bits from the session's own generator.
uint32_t velt_random(_velt_session_params *session);
// The dotted address of the text, or 0.0.0.0 when it is not one.
struct in_addr get_address(_velt_session_params *session, const char *text);
// Time from a to b in milliseconds.
double timediff_ms(long a_sec, long a_usec, long b_sec, long b_usec);
// Prints an address (and its name when resolving) on standard output.
void print_host(_velt_session_params *session, struct in_addr address);
// Formats a text of at most 1023 characters and sends it as EVT_TEXT.
void velt_printf(_velt_session_params *session, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
