// The engine thread of a window: runs one trace at a time with VeltExecute
// (in the probe helper when the program started one), so that the GUI
// thread never waits for probes or captures, and holds the report of the
// current trace.
#pragma once

#include "rvtrepmodel.h"
#include "workerthread.h"

#include <QString>
#include <atomic>

struct _velt_session_params;

// How a window drives it (all on the GUI thread):
//   start:  model.Clear(); model.sessionId = id; setVeltSession(window, s, lookup);
//           doWork();
//   stop:   while (isBusy()) { requestTermination(); waitForWorkEnd(); }
//           copy what is needed from `session`, take it (session = nullptr)
//           and close it on a pool thread: closing the capture can take a
//           good part of a second. CloseSession() closes it in place, for
//           callers that may wait.
// The window receives SimpleLogEvent, AutoPortsEvent, BeginReportEvent and
// VeltExitEvent (veltevents.h) in its customEvent(); it reads the model and the
// time texts only after the VeltExitEvent of the current session id. A
// trace ended by requestTermination() alone posts no VeltExitEvent.
class VeltThread : public WorkerThread
{
    Q_OBJECT

public:
    explicit VeltThread(QObject *parent = nullptr);
    ~VeltThread() override;

    // The engine thread running the caller, or null on any other thread.
    static VeltThread *current();

    // Hands over the session of the next trace. `host` (a QObject) receives
    // the trace's posted events; it is stored in the session's `host`.
    // Installs the GUI callbacks process-wide. Only while not busy.
    void setVeltSession(QObject *host, _velt_session_params *session,
                        _velt_session_params *lookupSession = nullptr);

    // Starts the trace of the session handed over; its events carry the
    // model's session id as it is now.
    void doWork();

    // Asks the running trace to end soon; it ends without report and
    // without an exit event. Callable from any thread.
    void requestTermination();

    // Frees the session here and now; only while not busy.
    void CloseSession();

    // The session id the current trace's events carry.
    int traceId() const { return currentTraceId.load(); }

    // Log text of the running trace on its way to `host` (engine thread
    // only). Posting it fragment by fragment cost the window an event, and
    // a wake-up, per fragment: a line goes whole, and through the probe
    // helper the lines at hand go together once the helper has no more for
    // now (flushLog). Every other event of the trace is posted after the
    // text before it.
    void holdLog(QObject *host, int severity, const QString &text);
    // Posts the text held; `wholeLines`: only up to its last line end.
    void flushLog(bool wholeLines = false);

    // Ends the trace from inside an engine callback: extracts the report,
    // posts the exit event with `code` and `message`, ends the engine loops.
    static void stop(QObject *host, _velt_session_params *session, int code, const char *message);

    // Written on the engine thread during a trace, read by the GUI after the
    // exit event.
    QString startTimeText;
    QString finishTimeText;
    RVTRepModel model;

    std::atomic<bool> terminateRequest{false};
    _velt_session_params *session = nullptr; // not owned until CloseSession

protected:
    // Runs the session's trace; everything it logged is posted after.
    void runJob() final;
    virtual void runTrace();
    void cancelJob() override;

private:
    std::atomic<int> currentTraceId{0};
    // Log text held back by holdLog.
    QObject *heldHost = nullptr;
    int heldSeverity = 0;
    QString heldText;
    bool holdLines = false; // lines wait for flushLog (traces in the helper)
};
