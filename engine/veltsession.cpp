// Session record: open, close, setters and the small helpers shared by the
// engines.
#include "veltinternal.h"

#include <arpa/inet.h>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <new>
#include <pcap/pcap.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <unistd.h>

// Filler text for probe payloads.
const char payload_fill[] = "QUINTAR";
const char appname[] = "Velt";
const char version[] = "0.1b1";
const char time_format[] = "%d-%b-%y %H:%M:%S %Z";
const char time_format_wo_zone[] = "%d-%b-%y %H:%M:%S";
// Seventeen short texts, looked up by index elsewhere; entry 0 is "endpoint".
const char *const icmp_messages[17] = {
    "endpoint",          "net unreachable", "host unreachable", "protocol unreachable",
    "port unreachable",  "need fragment",   "source fail",      "net unknown",
    "host unknown",      "src isolated",    "net prohib",       "host prohib",
    "bad tos/net",       "bad tos/hst",     "prohibited",       "precedence violation",
    "precedence cutoff",
};

// Atomic, so VeltInitializeCallbacks can swap a handler while engine threads read it; both start
// as the default handlers.
std::atomic<VeltCallback> VeltEvtHandler{VeltDefaultEventHandler};
std::atomic<VeltCallback> VeltErrHandler{VeltDefaultErrorHandler};

// Maps each fatal error code to its own negative status, -1 to -15; any other code gives 0.
// Example: ERR_BIND gives -4.
int velt_fatal_status(int code)
{
    switch (code) {
    case ERR_DEVICE_NAME_TOO_LONG: return -1;
    case ERR_UNKNOWN_HOST: return -2;
    case ERR_RAW_SOCKET: return -3;
    case ERR_BIND: return -4;
    case ERR_IP_HDRINCL: return -5;
    case ERR_MALLOC: return -6;
    case ERR_SENDTO: return -7;
    case ERR_SELECT: return -8;
    case ERR_READ: return -9;
    case ERR_WSASTARTUP: return -10;
    case ERR_CAPTURE_DEVICE: return -11;
    case ERR_NO_INTERFACE: return -12;
    case ERR_NO_LOCAL_ADDRESS: return -13;
    case ERR_CAPTURE_OPEN: return -14;
    case ERR_PACKET_EXCEEDS_MTU: return -15;
    default: return 0;
    }
}

_velt_session_params *VeltSessionOpen()
{
    // Value-initialised: every field the defaults below leave alone starts zeroed.
    auto *s = new (std::nothrow) _velt_session_params{};
    if (!s)
        return nullptr;
    // Defaults a new session starts with; the setters below change them.
    s->scatter_ms = 20.0;
    s->tcp_flags = 2;
    s->dport = 80;
    s->sport = 53;
    s->auto_ports = 1;
    s->tcp_window = 32768;
    s->timeout_ms = 800;
    s->max_probes = 2;
    s->min_probes = 2;
    s->ahead_limit = 5;
    s->max_ttl = 30;
    s->break_on_icmp = 1;
    s->resolve = 1;
    // -1 means no raw socket yet, so VeltSessionClose skips it. eventfd also returns -1 on
    // failure, and Stop, drain and Close then skip wake_fd.
    s->raw_sock = -1;
    s->wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    s->local_time = 1;
    // getrandom seeds the generator's state. If it gives fewer bytes, time, pid and the record's
    // address are mixed instead, so sessions opened together still differ.
    if (getrandom(&s->rng, sizeof s->rng, 0) != sizeof s->rng) {
        struct timeval tv;
        gettimeofday(&tv, nullptr);
        s->rng = (uint64_t(tv.tv_sec) << 20) ^ uint64_t(tv.tv_usec) ^ (uint64_t(getpid()) << 40) ^
                 uint64_t(uintptr_t(s));
    }
    return s;
}

// A probe owns its ICMP buffer; both are freed together.
void velt_free_probe(trace_packet *probe)
{
    free(probe->icmp.buffer);
    free(probe);
}

void VeltSessionClose(_velt_session_params *session)
{
    if (!session)
        return;
    free(session->hops);
    if (session->raw_sock >= 0)
        close(session->raw_sock);
    if (session->wake_fd >= 0)
        close(session->wake_fd);
    if (session->capture)
        pcap_close(session->capture);
    // The next pointer is read before the probe is freed.
    for (trace_packet *p = session->probes; p;) {
        trace_packet *next = p->next_probe;
        velt_free_probe(p);
        p = next;
    }
    free(session->payload);
    free(session->icmp_packet.buffer);
    free(session->port_slots);
    free(session->device);
    delete session;
}

void VeltSessionStop(_velt_session_params *session)
{
    if (!session)
        return;
    // The negative status is stored before the write to wake_fd, so a wait woken by the eventfd
    // then sees the stop.
    session->status.store(-1, std::memory_order_release);
    if (session->wake_fd >= 0) {
        const uint64_t one = 1;
        // A full counter already wakes the capture; nothing else can fail here.
        (void)!write(session->wake_fd, &one, sizeof one);
    }
}

// Reads the eventfd counter back to zero, so the next wait blocks again. The descriptor is
// non-blocking, so an empty counter returns at once.
void velt_drain_wake(_velt_session_params *session)
{
    uint64_t count;
    if (session->wake_fd >= 0)
        (void)!read(session->wake_fd, &count, sizeof count);
}

void VeltInitializeCallbacks(VeltCallback errorHandler, VeltCallback eventHandler)
{
    // A null handler puts the default back instead of leaving none.
    VeltErrHandler.store(errorHandler ? errorHandler : VeltDefaultErrorHandler,
                         std::memory_order_release);
    VeltEvtHandler.store(eventHandler ? eventHandler : VeltDefaultEventHandler,
                         std::memory_order_release);
}

// ------------------------------------------------------------------ setters

int VeltSetupFIN(_velt_session_params *s)
{
    // FIN mode and adaptive mode exclude each other. Returns 0 with the session unchanged.
    if (s->adaptive) {
        velt_error(s, ERR_FIN_WHILE_ADAPTIVE);
        return 0;
    }
    // TCP flag bits: the default 2 is SYN, 1 is FIN.
    s->tcp_flags = 1;
    s->fin_only = 1;
    s->dport = 25000;
    s->auto_ports = 0;
    return 1;
}

int VeltSetupAdaptiveMode(_velt_session_params *s)
{
    if (s->protocol == VeltProtocolUDP) {
        velt_error(s, ERR_ADAPTIVE_WITH_UDP);
        return 0;
    }
    if (s->fin_only) {
        velt_error(s, ERR_ADAPTIVE_WHILE_FIN);
        return 0;
    }
    s->adaptive = 1;
    return 1;
}

int VeltSetupUDPMode(_velt_session_params *s)
{
    // The old protocol is kept so a port chosen under TCP can move into the UDP range.
    const int previous = s->protocol;
    s->protocol = VeltProtocolUDP;
    if (s->adaptive) {
        s->adaptive = 0;
        velt_error(s, ERR_ADAPTIVE_WITH_UDP);
    }
    if (s->fin_only) {
        s->fin_only = 0;
        velt_error(s, ERR_FIN_WITH_UDP);
    }
    // UDP stores dport one below the first port, as VeltSetupDestinationPort does (text "1000"
    // stores 999).
    if (s->dport_set_count == 0) {
        s->dport = start_dport - 1;
    } else if (previous == VeltProtocolTCP) {
        // A port chosen for TCP becomes the first port of the UDP range.
        char text[16];
        snprintf(text, sizeof text, "%d", s->dport);
        VeltSetupDestinationPort(s, text);
    }
    s->auto_ports = 0;
    return 1;
}

int VeltSetupDestinationPort(_velt_session_params *s, const char *text)
{
    // Counted before parsing, so VeltSetupUDPMode knows a port was given even if the text was
    // unreadable.
    s->dport_set_count++;
    int port = velt_resolve_port(s, text);
    if (s->protocol == VeltProtocolUDP) {
        // Example: with max_ttl 30 a request for 65510 exceeds 65505, so dport becomes 65504 and
        // the warning gets 65510.
        if (port > 65535 - s->max_ttl) {
            // Store first: the warning's text names the port that will be used.
            s->dport = 65534 - s->max_ttl;
            velt_error(s, ERR_UDP_PORT_TOO_HIGH, &port);
        } else {
            s->dport = port - 1;
        }
    } else {
        s->dport = port;
    }
    s->auto_ports = 0;
    return 1;
}

int VeltSetupSourcePort(_velt_session_params *s, int port)
{
    if (s->random_sport) {
        velt_error(s, ERR_RANDOM_SPORT_SET);
        return 0;
    }
    s->sport = port;
    return 1;
}

int VeltSetupLengthOfPacket(_velt_session_params *s, int length)
{
    int requested = length;
    // Out-of-range lengths are clamped with a warning carrying the requested value. The call still
    // returns 1.
    if (length > maxpacklen) {
        s->req_length = maxpacklen;
        velt_error(s, ERR_PACKET_TOO_LONG, &requested);
    } else if (length < minpacklen) {
        s->req_length = minpacklen;
        velt_error(s, ERR_PACKET_TOO_SHORT, &requested);
    } else {
        s->req_length = length;
    }
    return 1;
}

int VeltSetupDisableResolver(_velt_session_params *s)
{
    // Showing host names only needs the resolver, so turning it off is refused with a warning. The
    // call still returns 1.
    if (s->hostnames_only)
        velt_error(s, ERR_RESOLVE_NEEDED);
    else
        s->resolve = 0;
    return 1;
}

int VeltSetupDispSymbHost(_velt_session_params *s)
{
    if (!s->resolve) {
        velt_error(s, ERR_HOSTNAMES_NEED_RESOLVE);
        return 0;
    }
    s->hostnames_only = 1;
    return 1;
}

// The three AS sources are exclusive; `source` is 0 RIS, 1 RADB, 2 Cymru.
static int choose_as_source(_velt_session_params *s, int source)
{
    // Choosing the same source again is accepted; any other source already set is refused with its
    // index as the warning's parameter.
    const int chosen[3] = {s->as_ris, s->as_radb, s->as_cymru};
    for (int other = 0; other < 3; ++other) {
        if (other != source && chosen[other]) {
            velt_error(s, ERR_ONE_AS_SOURCE, &source);
            return 0;
        }
    }
    s->as_ris = source == 0;
    s->as_radb = source == 1;
    s->as_cymru = source == 2;
    s->lookup_as = 1;
    return 1;
}

int VeltSetupRISLookup(_velt_session_params *s) { return choose_as_source(s, 0); }
int VeltSetupRADBLookup(_velt_session_params *s) { return choose_as_source(s, 1); }
int VeltSetupCYMRULookup(_velt_session_params *s) { return choose_as_source(s, 2); }

int VeltSetupDevice(_velt_session_params *s, const char *device)
{
    // A null name counts as too long. Only the caller's pointer is kept, so the caller must keep
    // the text alive while the session uses it.
    if (!device || strlen(device) > size_t(max_net_dev_input)) {
        velt_error(s, ERR_DEVICE_NAME_TOO_LONG);
        return 0;
    }
    s->user_device = 1;
    s->user_device_text = device;
    return 1;
}

int VeltSetupUTCTimes(_velt_session_params *s)
{
    // Times of this session are formatted with gmtime_r; the process time
    // zone is left alone because other windows trace at the same time.
    s->local_time = 0;
    s->print_times = 1;
    return 1;
}

// ------------------------------------------------------------------ helpers

int velt_resolve_port(_velt_session_params *s, const char *text)
{
    // A null text gives port 0.
    if (!text)
        return 0;
    struct servent entry;
    struct servent *found = nullptr;
    char buffer[1024];
    const char *proto = s->protocol == VeltProtocolUDP ? "udp" : "tcp";
    // A service name for the session's protocol is looked up first, so "http" gives 80. Otherwise
    // the leading decimal digits count, so "8080x" gives 8080 and text without leading digits
    // gives 0.
    if (getservbyname_r(text, proto, &entry, buffer, sizeof buffer, &found) == 0 && found)
        return ntohs(uint16_t(found->s_port));
    long value = 0;
    for (const char *c = text; isdigit(static_cast<unsigned char>(*c)); ++c) {
        value = value * 10 + (*c - '0');
        // No more digits are read once the value passes INT_MAX / 10.
        if (value > INT_MAX / 10)
            break;
    }
    return int(value);
}

uint32_t velt_random(_velt_session_params *s)
{
    // splitmix64: small, fast and private to the session (no shared rand()).
    uint64_t z = (s->rng += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    // Bits 16 to 47 of the mixed word.
    return uint32_t((z ^ (z >> 31)) >> 16);
}

// Fills the bytes from the kernel's random source. If that fails or stops short, the rest come
// from the session generator, one byte per call.
void velt_unpredictable(_velt_session_params *s, void *bytes, size_t size)
{
    auto *out = static_cast<unsigned char *>(bytes);
    size_t filled = 0;
    while (filled < size) {
        const ssize_t got = getrandom(out + filled, size - filled, 0);
        if (got <= 0)
            break;
        filled += size_t(got);
    }
    for (; filled < size; ++filled)
        out[filled] = uint8_t(velt_random(s));
}

// Adaptive mode takes random numbers. Otherwise the sequence follows the probe count, wrapping mod
// 2^32: with 3 probes sent it is isn + 3 * velt_seq_stride.
uint32_t new_seq(_velt_session_params *s)
{
    if (s->adaptive)
        return velt_random(s);
    return s->isn + uint32_t(s->probes_sent) * uint32_t(velt_seq_stride);
}

// The session is unused. Null or unparsable text gives address 0.
struct in_addr get_address(_velt_session_params *, const char *text)
{
    struct in_addr address {};
    if (!text || inet_pton(AF_INET, text, &address) != 1)
        address.s_addr = 0;
    return address;
}

// Milliseconds from a to b. Example: a = (1 s, 900000 us), b = (2 s, 100000 us) gives -800 + 1000
// = 200 ms.
double timediff_ms(long a_sec, long a_usec, long b_sec, long b_usec)
{
    return double(b_usec - a_usec) / 1000.0 + double(b_sec - a_sec) * 1000.0;
}
