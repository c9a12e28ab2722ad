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

void readAnswers(const uint8_t *data, size_t size)
{
    _velt_session_params *session = VeltSessionOpen();
    ProbeRecordReader reader(session);
    IgnoringRelay relay;
    while (size >= 2) {
        const size_t length = size_t(data[0]) << 8 | data[1];
        data += 2;
        size -= 2;
        const std::string message(reinterpret_cast<const char *>(data), length < size ? length : size);
        data += message.size();
        size -= message.size();
        bool ended = false;
        if (!reader.read(message, relay, &ended) || ended)
            break;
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
        // What the helper does next with an accepted request.
        _velt_session_params *session = VeltSessionOpen();
        std::string device;
        probe_apply_request(request, session, &device);
        VeltSessionClose(session);
    }
    return 0;
}
