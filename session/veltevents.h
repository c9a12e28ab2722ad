// What the engine thread tells the window that owns the trace. Every event
// names the trace it belongs to (the report model's session id), so that a
// window drops the events of a trace it has already stopped or replaced.
// Texts are posted from any thread with rvt_log_printf; 0 as session id
// means text that belongs to no trace (registry messages of the lookup
// threads).
#pragma once

#include <QEvent>
#include <QString>

class QObject;

enum RVTMessageSeverity {
    RVTEngineText = 0,
    RVTWarning = 1,
    RVTError = 2,
    RVTRegistryText = 3,
};

enum VeltEventType {
    SimpleLogEventType = 1001,
    VeltExitEventType = 1002,
    BeginReportEventType = 1003,
    AutoPortsEventType = 1004,
};

// What every event of a trace carries: the trace it belongs to.
class TraceEvent : public QEvent
{
public:
    int sessionId;

protected:
    TraceEvent(VeltEventType type, int sessionId) : QEvent(QEvent::Type(type)), sessionId(sessionId) {}
};

// A fragment of log text; a line ends where the collected text ends with a
// newline.
class SimpleLogEvent : public TraceEvent
{
public:
    explicit SimpleLogEvent(int sessionId = 0) : TraceEvent(SimpleLogEventType, sessionId) {}

    QString text;
    int severity = RVTEngineText; // RVTMessageSeverity
};

// The trace has ended, normally or by an engine error; the report model and
// the time texts of the engine thread are complete when this arrives.
class VeltExitEvent : public TraceEvent
{
public:
    explicit VeltExitEvent(int sessionId = 0) : TraceEvent(VeltExitEventType, sessionId) {}

    int protocol = 0;        // VeltProtocol of the session
    int err = 0;             // 0 normal end, else the engine error code
    int icmpCode = -10;      // result code of the report extraction
    bool targetOpen = false; // status is "TARGET OPEN"
    QString status;          // status text of the result code
    QString errorText;       // message of the error; empty for a normal end
};

// The report of a finished trace is about to be filled: the receiver may
// reset its per-trace counters but must not read the model yet.
class BeginReportEvent : public TraceEvent
{
public:
    explicit BeginReportEvent(int sessionId = 0) : TraceEvent(BeginReportEventType, sessionId) {}
};

// The engine chose the ports from the target's name (engine event 1): the
// window shows them in its port boxes.
class AutoPortsEvent : public TraceEvent
{
public:
    AutoPortsEvent(int sessionId, int sourcePort, int destinationPort)
        : TraceEvent(AutoPortsEventType, sessionId), sourcePort(sourcePort), destinationPort(destinationPort)
    {
    }

    int sourcePort;
    int destinationPort;
};

// Formats with printf conventions into at most 1023 bytes (a longer text
// is cut) and posts the text as a SimpleLogEvent to `host`; on an engine
// thread the text joins the text held for the window (VeltThread::holdLog).
// Nothing is written to the file log.
void rvt_log_printf(QObject *host, RVTMessageSeverity severity, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// The status text and target flag an exit event carries for a result code
// of the report extraction.
QString veltExitStatus(int icmpCode, int targetState, bool *targetOpen);

// Posts the end of trace `sessionId` to `host`: the error code and its
// message (null for none), the result code of the extraction, the session's
// target state and protocol.
void SendExitEvent(QObject *host, int sessionId, int err, const char *errmsg, int icmpCode, int targetState,
                   int protocol);
