/*
 * Connects the engine's callbacks to the window, which is the QObject stored as the session's
 * host. Engine text is logged through rvt_log_printf in fragments. Events and errors go to a
 * short-lived RVTRelay, whose methods post the chosen ports and flush the engine thread's log. The
 * relay also keeps the start and finish time texts on the current VeltThread and stops the thread
 * when the trace ends. The event and error handlers first check the thread for a termination
 * request.
 */
#include "rvtcallbacks.h"

#include "eventhandover.h"
#include "rvtlogger.h"
#include "veltevents.h"
#include "veltmessages.h"
#include "veltthread.h"

#include <cerrno>
#include <sys/time.h>

// text() casts a relay severity straight to RVTMessageSeverity, so the build fails if the two
// enums' values ever differ.
static_assert(int(RelayEngineText) == int(RVTEngineText) && int(RelayWarning) == int(RVTWarning) &&
                  int(RelayError) == int(RVTError) && int(RelayRegistryText) == int(RVTRegistryText),
              "the relay's severities are the window's");

namespace
{

struct LogSink {
    QObject *host;
    RVTMessageSeverity severity;
};

// The stream argument is ignored. Passing "%s" keeps a percent sign in the engine's text from
// being read as a format.
void postFragment(void *context, VeltTextStream, const char *text)
{
    auto *sink = static_cast<LogSink *>(context);
    rvt_log_printf(sink->host, sink->severity, "%s", text);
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
    // Formats the time without its zone into a stack buffer and decodes the result as local 8-bit
    // text.
    char buffer[128];
    return QString::fromLocal8Bit(velt_time_text(session, time, time_format_wo_zone, buffer, sizeof buffer));
}

} // namespace

void RVTRelay::text(int severity, const char *text)
{
    rvt_log_printf(hostOf(m_session), RVTMessageSeverity(severity), "%s", text);
}

void RVTRelay::autoPorts(int sport, int dport)
{
    // Called off an engine thread, the event carries trace id 0.
    VeltThread *thread = VeltThread::current();
    if (thread)
        thread->flushLog();
    if (QObject *host = hostOf(m_session))
        postHandedOver(host, new AutoPortsEvent(thread ? thread->traceId() : 0, sport, dport));
}

void RVTRelay::idle()
{
    // The window shows a line once it is whole: the rest waits for it.
    if (VeltThread *thread = VeltThread::current())
        thread->flushLog(true);
}

void RVTRelay::traceStarted(const struct timeval &start)
{
    // The time text is kept only when an engine thread calls.
    if (VeltThread *thread = VeltThread::current())
        thread->startTimeText = timeText(m_session, start);
}

void RVTRelay::traceFinished(const struct timeval &finish)
{
    if (VeltThread *thread = VeltThread::current())
        thread->finishTimeText = timeText(m_session, finish);
}

void RVTRelay::ended(int code, const char *message)
{
    VeltThread::stop(hostOf(m_session), m_session, code, message);
}

void rvt_print_host(_velt_session_params *session, struct in_addr address)
{
    // The host's text is logged fragment by fragment as engine text.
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
    // errno is saved before logging or the termination test can change it.
    const int savedErrno = errno;
    terminationTest(session, "Throw termination exception (3)");
    // The open-check result is only logged, never relayed; a null param logs as 0.
    if (code == EVT_OPEN_CHECK_RESULT) {
        RVTLogger::WriteToLog(6, QStringLiteral("EVT_OPEN_CHECK_RESULT: %1, errno=%2\n")
                                     .arg(param ? *static_cast<const int *>(param) : 0)
                                     .arg(savedErrno));
        return;
    }
    RVTRelay relay(session);
    velt_relay_event(relay, session, code, param);
}

void RVTErrorHandler(_velt_session_params *session, int code, void *param)
{
    const int savedErrno = errno;
    terminationTest(session, "Throw termination exception (2)");
    RVTRelay relay(session);
    // The saved errno goes to the relay with the error, not whatever value logging left behind.
    velt_relay_error(relay, session, code, param, savedErrno);
}
