// libFuzzer target for captured frames: the link-layer offsets, the bounded
// IP/TCP/ICMP parser and the reply matching behind it, with every event
// text formatted. The first input byte picks the mode and the link type;
// the rest is the frame as the capture would hand it over.
#include "veltengine.h"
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

_velt_session_params *session(bool udp)
{
    _velt_session_params *s = VeltSessionOpen();
    s->verbosity = 7;
    s->resolve = 0;
    s->isn = 1000;
    if (udp)
        VeltSetupUDPMode(s);
    inet_pton(AF_INET, "10.0.0.1", &s->local_addr);
    inet_pton(AF_INET, "10.0.0.9", &s->target_addr);
    s->hops = static_cast<hop_info *>(calloc(hop_info_size, sizeof(hop_info)));
    s->scatter_ms = 1e12; // the scheduler never sends
    gettimeofday(&s->last_send, nullptr);
    velt_build_tcp_udp_template(s);
    for (int hop = 0; hop < 4; ++hop) {
        auto *p = static_cast<trace_packet *>(calloc(1, sizeof(trace_packet)));
        velt_prepare_probe(s, p, hop, 0, new_seq(s), hop == 3 ? 0x12 : 2);
        p->send_time = s->last_send;
        velt_record_probe(s, p, hop);
    }
    s->hilength = 4;
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    static const int links[] = {DLT_EN10MB, DLT_LINUX_SLL, DLT_LINUX_SLL2, DLT_RAW};
    VeltInitializeCallbacks(formatError, formatEvent);
    _velt_session_params *s = session(data[0] & 1);
    s->link_type = links[(data[0] >> 1) & 3];
    // An exact-size copy, so that any read past the frame is caught.
    const size_t length = size - 1;
    auto *frame = static_cast<unsigned char *>(malloc(length ? length : 1));
    memcpy(frame, data + 1, length);
    pcap_pkthdr header{};
    gettimeofday(&header.ts, nullptr);
    header.caplen = header.len = bpf_u_int32(length);
    process_packet(s, frame, &header);
    // Once more, as a duplicate.
    process_packet(s, frame, &header);
    free(frame);
    VeltSessionClose(s);
    return 0;
}
