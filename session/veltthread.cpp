#include "veltthread.h"

#include "eventhandover.h"
#include "extractreportinfo.h"
#include "probeclient.h"
#include "rvtcallbacks.h"
#include "rvtlogger.h"
#include "velt.h"
#include "veltevents.h"

VeltThread::VeltThread(QObject *parent) : WorkerThread(parent) {}

VeltThread::~VeltThread()
{
    // Ends a running trace (through cancelJob) before the members it uses go.
    stopWorker();
}

VeltThread *VeltThread::current()
{
    return qobject_cast<VeltThread *>(QThread::currentThread());
}

void VeltThread::setVeltSession(QObject *host, _velt_session_params *s, _velt_session_params *lookupSession)
{
    if (!s)
        return;
    s->host = host;
    session = s;
    VeltInitializeCallbacks(RVTErrorHandler, RVTEventHandler);
    model.lookupSession = lookupSession;
}

void VeltThread::doWork()
{
    // Cleared here, before the job is given, rather than when the job
    // begins: a stop requested right after the start must not be lost.
    terminateRequest.store(false);
    currentTraceId.store(model.sessionId);
    WorkerThread::doWork();
}

void VeltThread::requestTermination()
{
    terminateRequest.store(true);
    // The status ends the engine's wait loops even behind a silent hop,
    // where no callback comes to notice the request, and the capture wait
    // ends at once, so a window waiting for the stop waits for no time-out.
    // The session pointer changes only on the GUI thread while no trace runs.
    VeltSessionStop(session);
}

void VeltThread::cancelJob()
{
    requestTermination();
}

void VeltThread::CloseSession()
{
    VeltSessionClose(session);
    session = nullptr;
}

void VeltThread::runJob()
{
    runTrace();
    flushLog();
    RVTLogger::WriteToLog(7, QStringLiteral("End of \"run\" of velt thread"));
}

void VeltThread::runTrace()
{
    _velt_session_params *s = session;
    // VeltExecute resets the status, so a request made before it began is
    // honoured here (later ones by the callbacks and the status).
    if (s && !terminateRequest.load()) {
        // A program that started a probe helper holds no raw network access
        // itself: its traces run there.
        if (probe_client_installed()) {
            RVTRelay relay(s);
            holdLines = true;
            probe_client_execute(s, relay);
            holdLines = false;
        } else {
            VeltExecute(s);
        }
    }
}

void VeltThread::holdLog(QObject *host, int severity, const QString &text)
{
    // A bound on what waits, should the helper stream text without pause.
    constexpr qsizetype HeldAtMost = 64 * 1024;
    if (!heldText.isEmpty() && (host != heldHost || severity != heldSeverity))
        flushLog();
    heldHost = host;
    heldSeverity = severity;
    heldText += text;
    if ((!holdLines && heldText.endsWith(QLatin1Char('\n'))) || heldText.size() >= HeldAtMost)
        flushLog();
}

void VeltThread::flushLog(bool wholeLines)
{
    const qsizetype end = wholeLines ? heldText.lastIndexOf(QLatin1Char('\n')) + 1 : heldText.size();
    if (end == 0 || !heldHost)
        return;
    auto *event = new SimpleLogEvent(traceId());
    event->severity = heldSeverity;
    if (end == heldText.size()) {
        event->text = std::move(heldText);
        heldText = QString();
    } else {
        event->text = heldText.left(end);
        heldText.remove(0, end);
    }
    postHandedOver(heldHost, event);
}

void VeltThread::stop(QObject *host, _velt_session_params *s, int code, const char *message)
{
    VeltThread *thread = current();
    int icmp = -10;
    int id = 0;
    if (thread) {
        thread->flushLog();
        id = thread->traceId();
        icmp = ExtractReportInfo(host, &thread->model, s, id);
    }
    SendExitEvent(host, id, code, message, icmp, s->target_state, s->protocol);
    RVTLogger::WriteToLog(6, QStringLiteral("Throw termination exception (1)"));
    s->status.store(-1);
}
