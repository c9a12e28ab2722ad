/*
 * Turns the engine's event and error callbacks into reports on a VeltRelay. Log text goes out
 * fragment by fragment through toRelay, while packet info, completion, registry text, start,
 * finish and chosen ports each take their own relay call. Codes outside the handled ranges are
 * dropped before anything is sent. An error's text is also collected, so that a fatal one can end
 * the trace with a message; a few codes use a fixed message instead.
 */
#include "tracerelay.h"

#include "veltmessages.h"

#include <string>

namespace
{

constexpr size_t longestStopMessage = 1023;

struct Sink {
    VeltRelay &relay;
    int severity;
    std::string *collected = nullptr; // the whole text, for an error's message
};

void toRelay(void *context, VeltTextStream, const char *text)
{
    auto *sink = static_cast<Sink *>(context);
    sink->relay.text(sink->severity, text);
    // The collected text is capped at longestStopMessage bytes. With 1000 bytes held, a 50-byte
    // fragment appends only 23, and later fragments add nothing; the relay still gets every
    // fragment whole.
    if (sink->collected && sink->collected->size() < longestStopMessage)
        sink->collected->append(text, 0, longestStopMessage - sink->collected->size());
}

// The message a fatal error hands to the window's error box.
const char *stopMessage(int code, void *param, const std::string &logged)
{
    switch (code) {
    case ERR_MALLOC: return "Not enought of memory";
    case ERR_SENDTO: return "Raw TCP Sockets are disabled";
    case ERR_CAPTURE_DEVICE: return param ? static_cast<const char *>(param) : "";
    case ERR_NO_INTERFACE: return "Failed to discover an appropriate interface.";
    default: return logged.c_str();
    }
}

} // namespace

void velt_relay_event(VeltRelay &relay, _velt_session_params *session, int code, void *param)
{
    // 60..72 are the multi-port error codes and the console-only events;
    // 59 is never sent by the engine.
    if (code <= 0 || code > EVT_RCVD_ICMP || (code >= 60 && code <= 72) || code == EVT_OPEN_CHECK_RESULT)
        return;
    Sink sink{relay, RelayEngineText};
    switch (code) {
    case EVT_PACKET_INFO:
        velt_packet_info_text(session, static_cast<_packetinfoevtparam *>(param), toRelay, &sink);
        return;
    case EVT_DONE: relay.ended(0, nullptr); return;
    case EVT_TEXT:
        // A finished text: never a format.
        if (param)
            relay.text(RelayRegistryText, static_cast<const char *>(param));
        return;
    case EVT_FINISHED:
        gettimeofday(&session->now, nullptr);
        relay.traceFinished(session->now);
        // Breaks rather than returns, so the finish is logged as text after the session's time is
        // stamped.
        break;
    default: break;
    }
    velt_event_text(session, code, param, VeltLogStyle, toRelay, &sink);
    if (code == EVT_AUTO_PORTS)
        relay.autoPorts(session->sport, session->dport);
    if (code == EVT_TRACE_START)
        relay.traceStarted(session->start_time);
}

void velt_relay_error(VeltRelay &relay, _velt_session_params *session, int code, void *param, int saved_errno)
{
    if (code > ERR_FIN_WHILE_ADAPTIVE || code < ERR_PACKET_EXCEEDS_MTU)
        return;
    const bool fatal = velt_fatal_status(code) != 0;
    std::string logged;
    Sink sink{relay, fatal ? RelayError : RelayWarning, &logged};
    velt_error_text(session, code, param, VeltLogStyle, saved_errno, toRelay, &sink);
    // stopMessage's default result points into `logged`, so it is used only while `logged` lives
    // here.
    if (fatal)
        relay.ended(code, stopMessage(code, param, logged));
}
