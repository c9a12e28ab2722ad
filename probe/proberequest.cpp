#include "proberequest.h"

#include "probewire.h"
#include "velt.h"
#include "wirebuffer.h"

#include <arpa/inet.h>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <ifaddrs.h>
#include <mutex>
#include <net/if.h>

namespace
{

bool refuse(std::string *refusal, const std::string &why)
{
    if (refusal)
        *refusal = why;
    return false;
}

bool within(int32_t value, int32_t least, int32_t most)
{
    return value >= least && value <= most;
}

bool isFlag(int32_t value)
{
    return value == 0 || value == 1;
}

// Whether an interface of this host carries the address (one that is up,
// with `upOnly`). `unknown` is the answer when the interfaces cannot be listed.
bool isOwnAddress(uint32_t address, bool upOnly, bool unknown)
{
    struct ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return unknown;
    bool found = false;
    for (struct ifaddrs *i = list; i && !found; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || (upOnly && !(i->ifa_flags & IFF_UP)))
            continue;
        found = reinterpret_cast<const struct sockaddr_in *>(i->ifa_addr)->sin_addr.s_addr == address;
    }
    freeifaddrs(list);
    return found;
}

// Every field in a fixed order; encoder and decoder walk the same list.
template <typename Visit> void eachField(ProbeRequest &r, Visit visit)
{
    for (int32_t *field : {&r.protocol, &r.tcpFlags, &r.finOnly, &r.adaptive, &r.dport, &r.sport, &r.autoPorts,
                           &r.randomSport, &r.tosMinDelay, &r.reqLength, &r.tcpWindow, &r.timeoutMs, &r.maxProbes,
                           &r.minProbes, &r.aheadLimit, &r.maxTtl, &r.breakOnIcmp, &r.verbosity, &r.quiet,
                           &r.printTimes, &r.localTime, &r.zoneOffset})
        visit(*field);
}

constexpr size_t longestTarget = 15; // "255.255.255.255"
constexpr size_t longestZoneName = velt_zone_name_size - 1;
constexpr int32_t widestZoneOffset = 24 * 3600 - 1;

// A zone abbreviation as the zone database and POSIX TZ strings write them
// ("JST", "+0545"); nothing that strftime could take for a format.
bool isZoneName(const std::string &name)
{
    if (name.empty() || name.size() > longestZoneName)
        return false;
    for (const char c : name)
        if (!isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-')
            return false;
    return true;
}

// The process's zone at `when`: offset and abbreviation, or the offset as
// "+hhmm" when the abbreviation is none the helper would take.
void processZone(time_t when, int32_t *offset, std::string *name)
{
    struct tm parts {};
    {
        // The C library writes the zone's name the first time it meets the
        // zone, under a lock of its own that ThreadSanitizer does not see:
        // windows starting traces at once read it under this one.
        static std::mutex zoneNames;
        std::lock_guard<std::mutex> lock(zoneNames);
        localtime_r(&when, &parts);
        *name = parts.tm_zone ? parts.tm_zone : "";
    }
    *offset = int32_t(parts.tm_gmtoff);
    if (!isZoneName(*name)) {
        const long minutes = std::labs(parts.tm_gmtoff) / 60;
        char numeric[16];
        snprintf(numeric, sizeof numeric, "%c%02ld%02ld", parts.tm_gmtoff < 0 ? '-' : '+', minutes / 60 % 100,
                 minutes % 60);
        *name = numeric;
    }
}

} // namespace

ProbeRequest probe_request_from_session(const _velt_session_params *s)
{
    ProbeRequest r;
    r.protocol = s->protocol;
    r.tcpFlags = s->tcp_flags;
    r.finOnly = s->fin_only;
    r.adaptive = s->adaptive;
    r.dport = s->dport;
    r.sport = s->sport;
    r.autoPorts = s->auto_ports;
    r.randomSport = s->random_sport;
    r.tosMinDelay = s->tos_min_delay;
    r.reqLength = s->req_length;
    r.tcpWindow = s->tcp_window;
    r.timeoutMs = s->timeout_ms;
    r.maxProbes = s->max_probes;
    r.minProbes = s->min_probes;
    r.aheadLimit = s->ahead_limit;
    r.maxTtl = s->max_ttl;
    r.breakOnIcmp = s->break_on_icmp;
    r.verbosity = s->verbosity;
    r.quiet = s->quiet;
    r.printTimes = s->print_times;
    r.localTime = s->local_time;
    r.isn = s->isn;
    r.scatterMs = s->scatter_ms;
    struct in_addr source {};
    if (s->user_device && s->user_device_text && inet_pton(AF_INET, s->user_device_text, &source) == 1)
        r.source = source.s_addr;
    r.target = s->target_text ? s->target_text : "";
    if (s->zone_given) {
        r.zoneOffset = s->zone_offset;
        r.zoneName.assign(s->zone_name, strnlen(s->zone_name, sizeof s->zone_name));
    } else {
        processZone(time(nullptr), &r.zoneOffset, &r.zoneName);
    }
    return r;
}

std::string probe_encode_request(const ProbeRequest &request)
{
    WireWriter w(ProbeRequestMessage);
    ProbeRequest copy = request;
    eachField(copy, [&](int32_t &field) { w.put<int32_t>(field); });
    w.put<uint32_t>(request.isn);
    w.put<double>(request.scatterMs);
    w.put<uint32_t>(request.source);
    w.putText(request.target);
    w.putText(request.zoneName);
    return w.bytes;
}

bool probe_decode_request(const void *bytes, size_t size, ProbeRequest *request, std::string *refusal)
{
    WireReader r(bytes, size);
    if (r.get<char>() != ProbeRequestMessage)
        return refuse(refusal, "not a trace request");
    ProbeRequest decoded;
    eachField(decoded, [&](int32_t &field) { field = r.get<int32_t>(); });
    decoded.isn = r.get<uint32_t>();
    decoded.scatterMs = r.get<double>();
    decoded.source = r.get<uint32_t>();
    decoded.target = r.getText(longestTarget);
    decoded.zoneName = r.getText(longestZoneName);
    if (!r.atEnd())
        return refuse(refusal, "a malformed trace request");
    if (!probe_check_request(decoded, refusal))
        return false;
    *request = decoded;
    return true;
}

const char *probe_target_refusal(uint32_t address)
{
    const uint32_t a = ntohl(address);
    if (a == 0xffffffffu)
        return "is the limited broadcast address";
    if ((a >> 24) == 0)
        return "is in 0.0.0.0/8, which names this network, not a host";
    if ((a >> 24) == 127)
        return "is a loopback address";
    if ((a >> 28) == 0xe)
        return "is a multicast address";
    if ((a >> 28) == 0xf)
        return "is a reserved address";
    return nullptr;
}

bool probe_check_request(const ProbeRequest &r, std::string *refusal)
{
    struct in_addr target {};
    if (r.target.empty() || r.target.size() > longestTarget || inet_pton(AF_INET, r.target.c_str(), &target) != 1)
        return refuse(refusal, "the target is not an IPv4 address");
    if (const char *why = probe_target_refusal(target.s_addr))
        return refuse(refusal, "the target " + r.target + " " + why);
    // Probes to this host would reach its own services from any port.
    if (isOwnAddress(target.s_addr, false, true))
        return refuse(refusal, "the target " + r.target + " is an address of this host");
    if (r.source != 0) {
        char text[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &r.source, text, sizeof text);
        if (probe_target_refusal(r.source) || !isOwnAddress(r.source, true, false))
            return refuse(refusal, std::string("the source address ") + text + " does not belong to this host");
    }
    if (!within(r.protocol, VeltProtocolTCP, VeltProtocolTCPMultiPort))
        return refuse(refusal, "an unknown trace method");
    if ((r.tcpFlags != velt_fin_flag && r.tcpFlags != velt_syn_flag) || !isFlag(r.finOnly) || !isFlag(r.adaptive) ||
        (r.finOnly && (r.adaptive || r.tcpFlags != velt_fin_flag)))
        return refuse(refusal, "TCP flags the engine does not send");
    for (int32_t flag : {r.autoPorts, r.randomSport, r.tosMinDelay, r.breakOnIcmp, r.quiet, r.printTimes, r.localTime})
        if (!isFlag(flag))
            return refuse(refusal, "a switch that is neither on nor off");
    // A UDP trace's port is its base: TTL t probes base + t, so the
    // window's port 0 is base -1 (a base too high for the TTLs the engine
    // lowers, with its warning).
    const int32_t lowestPort = r.protocol == VeltProtocolUDP ? -1 : 0;
    if (!within(r.dport, lowestPort, 65535) || !within(r.sport, 0, 65535) || !within(r.tcpWindow, 0, 65535))
        return refuse(refusal, "a port or window outside 0 to 65535");
    if (r.reqLength != 0 && !within(r.reqLength, minpacklen, maxpacklen))
        return refuse(refusal, "a packet length outside the engine's limits");
    if (!within(r.maxTtl, 1, hop_info_size - 1))
        return refuse(refusal, "a TTL outside 1 to 255");
    if (!within(r.timeoutMs, 1, probe_longest_timeout_ms) || !within(r.aheadLimit, 1, hop_info_size - 1) ||
        !within(r.minProbes, 1, probe_most_probes) || !within(r.maxProbes, 1, probe_most_probes) ||
        !within(r.verbosity, 0, 7))
        return refuse(refusal, "a time-out, work-ahead limit, probe count or detail level outside its limits");
    if (!std::isfinite(r.scatterMs) || r.scatterMs < 0 || r.scatterMs > probe_longest_scatter_ms)
        return refuse(refusal, "a probe interval outside its limits");
    if (!within(r.zoneOffset, -widestZoneOffset, widestZoneOffset) || !isZoneName(r.zoneName))
        return refuse(refusal, "a time zone a day or more from UTC, or a zone name other than 1 to 15 letters, "
                               "digits, '+' or '-'");
    return true;
}

void probe_apply_request(const ProbeRequest &r, _velt_session_params *s, std::string *deviceText)
{
    s->protocol = r.protocol;
    s->tcp_flags = static_cast<unsigned char>(r.tcpFlags);
    s->fin_only = r.finOnly;
    s->adaptive = r.adaptive;
    s->dport = r.dport;
    s->sport = r.sport;
    s->auto_ports = r.autoPorts;
    s->random_sport = r.randomSport;
    s->tos_min_delay = r.tosMinDelay;
    s->req_length = r.reqLength;
    s->tcp_window = r.tcpWindow;
    s->timeout_ms = r.timeoutMs;
    s->max_probes = r.maxProbes;
    s->min_probes = r.minProbes;
    s->ahead_limit = r.aheadLimit;
    s->max_ttl = r.maxTtl;
    s->break_on_icmp = r.breakOnIcmp;
    s->verbosity = r.verbosity;
    s->quiet = r.quiet;
    s->print_times = r.printTimes;
    s->local_time = r.localTime;
    s->isn = r.isn;
    // An echo trace's sequences, like its identifier, are the helper's own
    // random choice: the window's tell the trace's replies from no one's.
    if (r.protocol == VeltProtocolICMP || r.protocol == VeltProtocolRFC1393)
        s->isn = 0;
    s->scatter_ms = r.scatterMs;
    s->zone_given = 1;
    s->zone_offset = r.zoneOffset;
    snprintf(s->zone_name, sizeof s->zone_name, "%s", r.zoneName.c_str());
    // The helper looks nothing up: no names, no registries.
    s->resolve = 0;
    s->hostnames_only = 0;
    s->lookup_as = s->lookup_netnames = 0;
    // Its capture and its reports keep to the trace's own replies.
    s->reply_filter = 1;
    s->own_frames_only = 1;
    if (r.source != 0) {
        char text[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &r.source, text, sizeof text);
        *deviceText = text;
        s->user_device = 1;
        s->user_device_text = deviceText->c_str();
    }
}
