/*
 * Turns engine output into events for the window. rvt_log_printf formats a text: on an engine
 * thread it joins that thread's held log, elsewhere it is posted at once with session id 0.
 * veltExitStatus maps the extraction result code to a status text. SendExitEvent builds the exit
 * event, writes its fields to the file log, flushes held text so it arrives first, then posts it.
 */
#include "veltevents.h"

#include "eventhandover.h"
#include "rvtlogger.h"
#include "velt.h"
#include "veltthread.h"

#include <cstdarg>
#include <cstdio>

namespace
{

// A text cut at the buffer's end may end inside a multi-byte character;
// drop the partial character rather than log a broken one.
size_t cutToCharacter(const char *text, size_t length)
{
    // Walks back over continuation bytes (10xxxxxx) to the last lead byte, then compares the bytes
    // present with the count that lead announces. For example, a cut right after E2 82 (the start
    // of a 3-byte character) drops both bytes. A complete sequence keeps the whole length.
    size_t end = length;
    while (end > 0 && (static_cast<unsigned char>(text[end - 1]) & 0xC0) == 0x80)
        --end;
    if (end > 0 && (static_cast<unsigned char>(text[end - 1]) & 0x80)) {
        const unsigned char lead = static_cast<unsigned char>(text[end - 1]);
        const size_t needed = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (length - (end - 1) < needed)
            return end - 1;
    }
    return length;
}

} // namespace

void rvt_log_printf(QObject *host, RVTMessageSeverity severity, const char *format, ...)
{
    if (!host)
        return;
    char buffer[1024];
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0)
        return;
    size_t length = size_t(n);
    // vsnprintf returns the length it would have needed; at 1024 or more the buffer holds only
    // 1023 bytes plus the terminator.
    if (length >= sizeof buffer)
        length = cutToCharacter(buffer, sizeof buffer - 1);

    const QString text = QString::fromLocal8Bit(buffer, qsizetype(length));
    if (VeltThread *thread = VeltThread::current()) {
        thread->holdLog(host, severity, text);
        return;
    }
    auto *event = new SimpleLogEvent(0);
    event->text = text;
    event->severity = severity;
    postHandedOver(host, event);
}

QString veltExitStatus(int icmpCode, int targetState, bool *targetOpen)
{
    *targetOpen = false;
    // Codes 0 to 15 index icmp_messages shifted by one; -1 reports the target state, -2 gives an
    // empty status, anything else a numbered text.
    if (icmpCode >= 0 && icmpCode <= 15)
        return QString::fromLatin1(icmp_messages[icmpCode + 1]);
    if (icmpCode == -1) {
        *targetOpen = targetState > 0;
        return QString::fromLatin1(*targetOpen ? "TARGET OPEN" : "TARGET CLOSED");
    }
    if (icmpCode == -2)
        return QString();
    return QString::fromLatin1("Unknown ICMP code %1").arg(icmpCode);
}

void SendExitEvent(QObject *host, int sessionId, int err, const char *errmsg, int icmpCode, int targetState,
                   int protocol)
{
    auto *event = new VeltExitEvent(sessionId);
    event->err = err;
    event->errorText = errmsg ? QString::fromLatin1(errmsg) : QString();
    event->icmpCode = icmpCode;
    event->protocol = protocol;
    // One pass of arg(): a message holding "%3" must not take a later value.
    RVTLogger::WriteToLog(6, QString::fromLatin1("SendExitEvent: err=%1; errmsg=%2; icmp_type=%3; "
                                                 "targ_open=%4; protocol=%5")
                                 .arg(QString::number(err), event->errorText, QString::number(icmpCode),
                                      QString::number(targetState), QString::number(protocol)));
    event->status = veltExitStatus(icmpCode, targetState, &event->targetOpen);
    if (VeltThread *thread = VeltThread::current())
        thread->flushLog();
    if (host)
        postHandedOver(host, event);
    else
        delete event;
}
