// libFuzzer target for what crosses the probe helper's channel: the
// helper's decoder and checks of a window's trace request (the helper holds
// the capability, so a hostile request must be refused, never crash it),
// and the window's reading of the helper's answers into a session. The
// first input byte picks which; the rest is the request, or the answers as
// messages each led by a two-byte length.
#include "proberequest.h"
#include "probewire.h"
#include "tracerelay.h"
#include "velt.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

namespace
{

struct IgnoringRelay : VeltRelay {
    void text(int, const char *) override {}
    void autoPorts(int, int) override {}
    void traceStarted(const struct timeval &) override {}
    void traceFinished(const struct timeval &) override {}
    void ended(int, const char *) override {}
};

// The probes of a session in list order, and every hop list as the places
// of its members in the session's list.
std::string shape(const _velt_session_params *s)
{
    std::map<const trace_packet *, size_t> place;
    std::string text;
    for (const trace_packet *p = s->probes; p; p = p->next_probe) {
        place.emplace(p, place.size());
        text += std::to_string(p->key) + "/" + std::to_string(p->hop) + "/" + std::to_string(p->code) + "/" +
                std::to_string(p->path_end) + " ";
    }
    for (int entry = 0; s->hops && entry < hop_info_size; ++entry) {
        text += "\n" + std::to_string(entry) + ":";
        for (const trace_packet *p = s->hops[entry].probes; p; p = p->next_in_hop)
            text += " " + std::to_string(place.at(p));
    }
    return text;
}

void readAnswers(const uint8_t *data, size_t size)
{
    _velt_session_params *session = VeltSessionOpen();
    ProbeRecordReader reader(session);
    IgnoringRelay relay;
    bool ended = false;
    while (size >= 2 && !ended) {
        const size_t length = size_t(data[0]) << 8 | data[1];
        data += 2;
        size -= 2;
        const std::string message(reinterpret_cast<const char *>(data), length < size ? length : size);
        data += message.size();
        size -= message.size();
        if (!reader.read(message, relay, &ended))
            break;
    }
    if (ended) {
        // A record read whole travels again unchanged: the helper's session
        // and the window's have the same lists.
        _velt_session_params *again = VeltSessionOpen();
        ProbeRecordReader second(again);
        bool endedAgain = false;
        for (const std::string &message : probe_encode_record(session, 0, nullptr))
            if (!second.read(message, relay, &endedAgain))
                abort();
        if (!endedAgain || shape(again) != shape(session))
            abort();
        VeltSessionClose(again);
    }
    VeltSessionClose(session);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] & 1) {
        readAnswers(data + 1, size - 1);
        return 0;
    }
    ProbeRequest request;
    std::string refusal;
    if (probe_decode_request(data + 1, size - 1, &request, &refusal)) {
        // An accepted request encodes to the very bytes it came in.
        if (probe_encode_request(request) != std::string(reinterpret_cast<const char *>(data + 1), size - 1))
            abort();
        // What the helper does next with an accepted request.
        _velt_session_params *session = VeltSessionOpen();
        std::string device;
        probe_apply_request(request, session, &device);
        VeltSessionClose(session);
    }
    return 0;
}
