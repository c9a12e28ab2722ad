// libFuzzer target for captured frames: the link-layer offsets, the bounded
// IP/TCP/ICMP parser and the reply matching behind it, with every event
// text formatted. The first input byte picks the engine (classic TCP or
// UDP, ICMP echo, RFC 1393, multi-port), the link type and whether only
// matched frames are told of; the rest is the frame as the capture would
// hand it over.
#include "classicengine.h"
#include "icmpengine.h"
#include "icmpprobe.h"
#include "multiportengine.h"
#include "probes.h"
#include "veltmessages.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <pcap/dlt.h>
#include <pcap/pcap.h>

namespace
{

void discardText(void *, VeltTextStream, const char *) {}

void formatEvent(_velt_session_params *s, int code, void *param)
{
    velt_event_text(s, code, param, VeltLogStyle, discardText, nullptr);
}

void formatError(_velt_session_params *s, int code, void *param)
{
    velt_error_text(s, code, param, VeltLogStyle, 0, discardText, nullptr);
}

_velt_session_params *session(int protocol)
{
    _velt_session_params *s = VeltSessionOpen();
    s->verbosity = 7;
    s->resolve = 0;
    s->isn = 1000;
    if (protocol == VeltProtocolUDP)
        VeltSetupUDPMode(s);
    else
        s->protocol = protocol;
    inet_pton(AF_INET, "10.0.0.1", &s->local_addr);
    inet_pton(AF_INET, "10.0.0.9", &s->target_addr);
    s->hops = static_cast<hop_info *>(calloc(hop_info_size, sizeof(hop_info)));
    s->scatter_ms = 1e12; // the scheduler never sends
    gettimeofday(&s->last_send, nullptr);
    const bool icmp = protocol == VeltProtocolICMP || protocol == VeltProtocolRFC1393;
    if (icmp) {
        velt_build_icmp_template(s);
        // A fixed identifier, so that the fuzzer can learn it.
        generateICMPPacket(s, &s->icmp_packet, 1, 0x4242, 1);
    } else
        velt_build_tcp_udp_template(s);
    if (protocol == VeltProtocolTCPMultiPort)
        velt_multiport_slots(s);
    for (int hop = 0; hop < 4; ++hop) {
        auto *p = static_cast<trace_packet *>(calloc(1, sizeof(trace_packet)));
        const int filed = protocol == VeltProtocolRFC1393 ? hop_info_size - 1 : hop;
        if (icmp) {
            p->key = velt_icmp_next_sequence(s);
            generateICMPPacket(s, &p->icmp, hop + 1, velt_icmp_identifier(s), uint16_t(p->key));
        } else {
            velt_prepare_probe_to(s, p, hop, 0, new_seq(s), hop == 3 ? 0x12 : 2, s->dport + hop);
        }
        p->send_time = s->last_send;
        velt_record_probe(s, p, filed);
        if (protocol == VeltProtocolRFC1393)
            p->hop = 0; // a request: hop index 0, listed in the request entry
    }
    s->hilength = 4;
    return s;
}

void process(_velt_session_params *s, const unsigned char *frame, const pcap_pkthdr *header)
{
    switch (s->protocol) {
    case VeltProtocolICMP:
    case VeltProtocolRFC1393: icmp_process_packet(s, frame, header); break;
    case VeltProtocolTCPMultiPort: tcp_base_process_packet(s, frame, header); break;
    default: process_packet(s, frame, header); break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    static const int links[] = {DLT_EN10MB, DLT_LINUX_SLL, DLT_LINUX_SLL2, DLT_RAW};
    VeltInitializeCallbacks(formatError, formatEvent);
    static const int protocols[] = {VeltProtocolTCP, VeltProtocolUDP, VeltProtocolICMP, VeltProtocolRFC1393,
                                    VeltProtocolTCPMultiPort};
    _velt_session_params *s = session(protocols[(data[0] & 7) % 5]);
    s->link_type = links[(data[0] >> 3) & 3];
    // As the probe helper runs it: a frame's events wait for its match.
    s->own_frames_only = (data[0] >> 5) & 1;
    // An exact-size copy, so that any read past the frame is caught.
    const size_t length = size - 1;
    auto *frame = static_cast<unsigned char *>(malloc(length ? length : 1));
    memcpy(frame, data + 1, length);
    pcap_pkthdr header{};
    gettimeofday(&header.ts, nullptr);
    header.caplen = header.len = bpf_u_int32(length);
    process(s, frame, &header);
    // Once more, as a duplicate.
    process(s, frame, &header);
    free(frame);
    VeltSessionClose(s);
    return 0;
}
