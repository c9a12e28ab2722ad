// VeltExecute: turns a configured session into a running trace (ports,
// device, capture, addresses, raw socket, probe template, hop table) and
// hands it to the engine of its protocol.
#include "veltexecute.h"
#include "classicengine.h"
#include "frameparser.h"
#include "icmpengine.h"
#include "icmpprobe.h"
#include "interfaces.h"
#include "multiportengine.h"
#include "probes.h"
#include "replyfilter.h"
#include "reportlookups.h"
#include "veltclock.h"
#include "veltinternal.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <pcap/pcap.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

constexpr int snapshot_length = 1600;
constexpr int read_timeout_ms = 20;

bool starts_with(const std::string &text, const char *prefix)
{
    return text.compare(0, strlen(prefix), prefix) == 0;
}

bool is_dotted_address(const char *text)
{
    struct in_addr address;
    return text && inet_pton(AF_INET, text, &address) == 1;
}

// The capture library's first device, as pcap_lookupdev used to choose it.
char *default_capture_device(char *errbuf)
{
    pcap_if_t *devices = nullptr;
    if (pcap_findalldevs(&devices, errbuf) != 0)
        return nullptr;
    char *name = nullptr;
    if (devices && devices->name)
        name = strdup(devices->name);
    else
        snprintf(errbuf, PCAP_ERRBUF_SIZE, "no suitable capture device found");
    pcap_freealldevs(devices);
    return name;
}

bool choose_device(_velt_session_params *s)
{
    free(s->device);
    s->device = nullptr;
    if (s->user_device) {
        if (is_dotted_address(s->user_device_text)) {
            s->device = velt_getifname(get_address(s, s->user_device_text));
            if (!s->device) {
                velt_error(s, ERR_NO_LOCAL_ADDRESS);
                return false;
            }
        } else {
            s->device = strdup(s->user_device_text ? s->user_device_text : "");
        }
    } else {
        s->device = velt_getifforremote(s, s->target_text);
        if (velt_stopped(s))
            return false;
        if (!s->device) {
            char errbuf[PCAP_ERRBUF_SIZE] = "";
            s->device = default_capture_device(errbuf);
            if (!s->device) {
                velt_error(s, ERR_CAPTURE_DEVICE, errbuf);
                return false;
            }
        }
    }
    if (!s->device) {
        velt_error(s, ERR_MALLOC);
        return false;
    }
    return true;
}

bool open_capture(_velt_session_params *s)
{
    char errbuf[PCAP_ERRBUF_SIZE] = "";
    if (s->capture) {
        pcap_close(s->capture);
        s->capture = nullptr;
    }
    pcap_t *capture = pcap_create(s->device, errbuf);
    if (!capture) {
        velt_error(s, ERR_CAPTURE_OPEN, errbuf);
        return false;
    }
    s->capture = capture;
    pcap_set_snaplen(capture, snapshot_length);
    pcap_set_promisc(capture, 0);
    pcap_set_timeout(capture, read_timeout_ms);
    // Frames are handed over as they come, so that a reply is matched (and
    // the next probe scheduled) without waiting for a buffer to fill.
    pcap_set_immediate_mode(capture, 1);
    const int activated = pcap_activate(capture);
    if (activated < 0) {
        std::string message = pcap_geterr(capture);
        if (message.empty())
            message = pcap_statustostr(activated);
        velt_error(s, ERR_CAPTURE_OPEN, const_cast<char *>(message.c_str()));
        return false;
    }
    s->link_type = pcap_datalink(capture);
    s->link_header_len = velt_link_header_length(s->link_type);
    if (s->link_header_len < 0) {
        std::string message = "unsupported link-layer type ";
        const char *name = pcap_datalink_val_to_name(s->link_type);
        message += name ? name : std::to_string(s->link_type);
        velt_error(s, ERR_CAPTURE_OPEN, const_cast<char *>(message.c_str()));
        return false;
    }
    // The capture loop waits with poll(); reads must then never block.
    if (pcap_get_selectable_fd(capture) >= 0 && pcap_setnonblock(capture, 1, errbuf) != 0) {
        velt_error(s, ERR_CAPTURE_OPEN, errbuf);
        return false;
    }
    return true;
}

bool open_raw_socket(_velt_session_params *s)
{
    int protocol = IPPROTO_RAW;
    if (s->protocol == VeltProtocolTCP || s->protocol == VeltProtocolTCPMultiPort)
        protocol = IPPROTO_TCP;
    else if (s->protocol == VeltProtocolUDP)
        protocol = IPPROTO_UDP;
    s->raw_sock = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, protocol);
    if (s->raw_sock < 0) {
        s->raw_sock = -1;
        velt_error(s, ERR_RAW_SOCKET);
        return false;
    }
    const int on = 1;
    if (setsockopt(s->raw_sock, IPPROTO_IP, IP_HDRINCL, &on, sizeof on) != 0) {
        velt_error(s, ERR_IP_HDRINCL);
        return false;
    }
    // Replies are read from the capture; the socket's own receive queue only
    // collects copies nobody reads, so keep it small.
    const int small = 1;
    setsockopt(s->raw_sock, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    return true;
}

// Limits that the scheduler's arithmetic relies on; the host may write
// these fields directly.
void sanitise_limits(_velt_session_params *s)
{
    if (s->ahead_limit < 1)
        s->ahead_limit = 1;
    if (s->max_ttl > hop_info_size - 1)
        s->max_ttl = hop_info_size - 1;
    if (s->max_ttl < 1)
        s->max_ttl = 1;
    if (s->first_hop < 0 || s->first_hop >= s->max_ttl)
        s->first_hop = 0;
    if (s->hilength < s->first_hop)
        s->hilength = s->first_hop;
    // A UDP probe goes to base + TTL: a base written directly (or a max_ttl
    // raised after the port was set) must not push those ports past 65535,
    // where they wrap on the wire and no answer matches its probe.
    if (s->protocol == VeltProtocolUDP && s->dport > 65535 - s->max_ttl) {
        int requested = s->dport + 1;
        s->dport = 65534 - s->max_ttl;
        velt_error(s, ERR_UDP_PORT_TOO_HIGH, &requested);
    }
}

void run(_velt_session_params *s)
{
    if (s->auto_ports) {
        do_auto_ports(s, s->target_text, s->dport);
        if (velt_stopped(s))
            return;
    }
    if (s->lookup_netnames || s->lookup_as)
        velt_report_lookups_open(s);

    if (!choose_device(s))
        return;
    if (s->verbosity >= 1) {
        velt_event(s, EVT_DEVICE);
        if (velt_stopped(s))
            return;
    }
    if (!open_capture(s))
        return;

    s->local_addr = velt_getifaddr(s->device);
    if (s->local_addr.s_addr == INADDR_NONE) {
        // Never send probes from 255.255.255.255.
        velt_error(s, ERR_NO_INTERFACE);
        return;
    }
    if (s->source_check && !s->source_check(s))
        return;
    if (s->verbosity >= 1)
        velt_event(s, EVT_LOCAL_ENDPOINT);
    if (velt_stopped(s))
        return;
    if (!s->target_text || inet_pton(AF_INET, s->target_text, &s->target_addr) != 1) {
        velt_error(s, ERR_UNKNOWN_HOST, const_cast<char *>(s->target_text ? s->target_text : ""));
        return;
    }

    if (s->isn == 0 && s->protocol != VeltProtocolUDP) {
        while (s->isn == 0) {
            if (s->own_frames_only)
                velt_unpredictable(s, &s->isn, sizeof s->isn);
            else
                s->isn = velt_random(s);
        }
        if (s->verbosity >= 4) {
            velt_event(s, EVT_ISN);
            if (velt_stopped(s))
                return;
        }
    }
    if (!open_raw_socket(s))
        return;

    const bool icmp = s->protocol == VeltProtocolICMP || s->protocol == VeltProtocolRFC1393;
    if (!(icmp ? velt_build_icmp_template(s) : velt_build_tcp_udp_template(s)) || velt_stopped(s))
        return;

    free(s->hops);
    s->hops = static_cast<hop_info *>(calloc(hop_info_size, sizeof(hop_info)));
    if (!s->hops) {
        velt_error(s, ERR_MALLOC);
        return;
    }
    s->probes = nullptr;

    if (s->adaptive && s->min_probes < 2)
        s->min_probes = 2;
    if (s->protocol == VeltProtocolUDP && s->min_probes > 2)
        s->min_probes = 2;
    if (s->max_probes < s->min_probes)
        s->max_probes = s->min_probes;
    // Set last: it names the ports, the slots and the echo identifier.
    if (s->reply_filter && !velt_set_reply_filter(s))
        return;
    velt_wall_time(s, &s->start_time);
    velt_event(s, EVT_TRACE_START);
    if (velt_stopped(s))
        return;

    switch (s->protocol) {
    case VeltProtocolTCP:
    case VeltProtocolUDP: velt_classic_loop(s); break;
    case VeltProtocolICMP:
    case VeltProtocolRFC1393: velt_icmp_loop(s); break;
    case VeltProtocolTCPMultiPort: velt_multiport_loop(s); break;
    default: break;
    }
}

} // namespace

void do_auto_ports(_velt_session_params *s, const char *text, int previous_dport)
{
    if (!text || strlen(text) <= 5)
        return;
    // The target text belongs to the caller: decide on a lower-case copy.
    std::string lower(text);
    for (char &c : lower)
        c = char(tolower(static_cast<unsigned char>(c)));

    for (const char *keyword : {"mail", "smtp", "mx", "relay", "inbound"}) {
        if (lower.find(keyword) != std::string::npos) {
            s->dport = s->sport = 25;
            break;
        }
    }
    struct Rule {
        const char *prefix;
        int dport, sport;
    };
    static const Rule rules[] = {
        {"ftp", 21, 19021}, {"whois", 43, 19043}, {"imap", 143, 19143}, {"pop", 110, 19110}, {"dns", 53, 53},
        {"ns", 53, 53},     {"udns", 53, 53},     {"ntp", 123, 123},    {"clock", 123, 123},
    };
    for (const Rule &rule : rules) {
        if (starts_with(lower, rule.prefix)) {
            s->dport = rule.dport;
            s->sport = rule.sport;
            break;
        }
    }
    if (s->verbosity >= 1 && s->dport != previous_dport)
        velt_event(s, EVT_AUTO_PORTS);
}

void VeltExecute(_velt_session_params *s)
{
    if (!s)
        return;
    // A wake-up left from an earlier run of this session would end no wait
    // of this one but make each of them return at once.
    velt_drain_wake(s);
    s->status = 0;
    s->concluded = 0;
    sanitise_limits(s);
    // Its warning may have been answered with a stop.
    if (!velt_stopped(s))
        run(s);
    if (s->raw_sock >= 0) {
        close(s->raw_sock);
        s->raw_sock = -1;
    }
    velt_report_lookups_close(s);
}
