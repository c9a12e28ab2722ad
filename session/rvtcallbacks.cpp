#include "rvtcallbacks.h"

#include "eventhandover.h"
#include "rvtlogger.h"
#include "veltevents.h"
#include "veltmessages.h"
#include "veltthread.h"

#include <cerrno>
#include <string>
#include <sys/time.h>

namespace
{

constexpr size_t longestStopMessage = 1023;

struct LogSink {
    QObject *host;
    RVTMessageSeverity severity;
    std::string *collected = nullptr; // the whole text, for an error's message
};

void postFragment(void *context, VeltTextStream, const char *text)
{
    auto *sink = static_cast<LogSink *>(context);
    rvt_log_printf(sink->host, sink->severity, "%s", text);
    if (sink->collected && sink->collected->size() < longestStopMessage)
        sink->collected->append(text, 0, longestStopMessage - sink->collected->size());
}

QObject *hostOf(const _velt_session_params *session)
{
    return static_cast<QObject *>(session->host);
}

// Only an engine thread has a termination request; lookup threads calling
// in with their lookup session never change its status.
void terminationTest(_velt_session_params *session, const char *logText)
{
    VeltThread *thread = VeltThread::current();
    if (thread && thread->terminateRequest.load()) {
        RVTLogger::WriteToLog(6, QString::fromLatin1(logText));
        session->status.store(-1);
    }
}

QString timeText(const _velt_session_params *session, const struct timeval &time)
{
    char buffer[128];
    return QString::fromLocal8Bit(velt_time_text(session, time, time_format_wo_zone, buffer, sizeof buffer));
}

// The message a fatal error hands to the window's error box; null for a
// warning.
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

void rvt_print_host(_velt_session_params *session, struct in_addr address)
{
    LogSink sink{hostOf(session), RVTEngineText};
    velt_host_text(session, address, postFragment, &sink);
}

void EvtPacketInfoRVTHandler(_velt_session_params *session, _packetinfoevtparam *info)
{
    LogSink sink{hostOf(session), RVTEngineText};
    velt_packet_info_text(session, info, postFragment, &sink);
}

void RVTEventHandler(_velt_session_params *session, int code, void *param)
{
    const int savedErrno = errno;
    QObject *host = hostOf(session);
    terminationTest(session, "Throw termination exception (3)");
    // 60..72 are the multi-port error codes and the console-only events.
    if (code <= 0 || code > EVT_RCVD_ICMP || (code >= 60 && code <= 72))
        return;

    VeltThread *thread = VeltThread::current();
    switch (code) {
    case EVT_PACKET_INFO: EvtPacketInfoRVTHandler(session, static_cast<_packetinfoevtparam *>(param)); return;
    case EVT_DONE: VeltThread::stop(host, session, 0, nullptr); return;
    case EVT_TEXT:
        // A finished text: never a format.
        if (param)
            rvt_log_printf(host, RVTRegistryText, "%s", static_cast<const char *>(param));
        return;
    case EVT_OPEN_CHECK_RESULT:
        RVTLogger::WriteToLog(6, QStringLiteral("EVT_OPEN_CHECK_RESULT: %1, errno=%2\n")
                                     .arg(param ? *static_cast<const int *>(param) : 0)
                                     .arg(savedErrno));
        return;
    case EVT_FINISHED:
        gettimeofday(&session->now, nullptr);
        if (thread)
            thread->finishTimeText = timeText(session, session->now);
        break;
    default: break;
    }

    LogSink sink{host, RVTEngineText};
    velt_event_text(session, code, param, VeltLogStyle, postFragment, &sink);

    if (code == EVT_AUTO_PORTS && host)
        postHandedOver(host,
                       new AutoPortsEvent(thread ? thread->traceId() : 0, session->sport, session->dport));
    if (code == EVT_TRACE_START && thread)
        thread->startTimeText = timeText(session, session->start_time);
}

void RVTErrorHandler(_velt_session_params *session, int code, void *param)
{
    const int savedErrno = errno;
    terminationTest(session, "Throw termination exception (2)");
    if (code > ERR_FIN_WHILE_ADAPTIVE || code < ERR_PACKET_EXCEEDS_MTU)
        return;

    const bool fatal = velt_fatal_status(code) != 0;
    std::string logged;
    LogSink sink{hostOf(session), fatal ? RVTError : RVTWarning, &logged};
    velt_error_text(session, code, param, VeltLogStyle, savedErrno, postFragment, &sink);
    if (fatal)
        VeltThread::stop(hostOf(session), session, code, stopMessage(code, param, logged));
}
