// Stands in for the window of a trace: records the events the engine
// thread posts, in arrival order.
#pragma once

#include "eventhandover.h"
#include "veltevents.h"

#include <QCoreApplication>
#include <QEvent>
#include <QList>
#include <QObject>
#include <QString>

// One record per handled event. Only the fields that belong to the event's type are filled; the
// rest keep their defaults. Exit events copy their status into exit.status, not into text.
struct CollectedEvent {
    int type = 0;
    int sessionId = 0;
    QString text;     // log text, or exit status
    int severity = 0; // log severity, or exit error code
    VeltExitEvent exit;
    int sourcePort = 0, destinationPort = 0;
};

class EventCollector : public QObject
{
public:
    QList<CollectedEvent> events;

    // Calls takeHandedOver before reading the event, so the engine thread's writes to it are
    // ordered before these reads. Events of the four known types are recorded and consumed (true).
    // Any other type goes to QObject::event and leaves no record.
    bool event(QEvent *e) override
    {
        takeHandedOver(e);
        CollectedEvent c;
        c.type = int(e->type());
        switch (c.type) {
        case SimpleLogEventType: {
            auto *log = static_cast<SimpleLogEvent *>(e);
            c.sessionId = log->sessionId;
            c.text = log->text;
            c.severity = log->severity;
            break;
        }
        case VeltExitEventType: {
            auto *exit = static_cast<VeltExitEvent *>(e);
            c.sessionId = exit->sessionId;
            c.exit.protocol = exit->protocol;
            c.exit.err = exit->err;
            c.exit.icmpCode = exit->icmpCode;
            c.exit.targetOpen = exit->targetOpen;
            c.exit.status = exit->status;
            c.exit.errorText = exit->errorText;
            c.exit.sessionId = exit->sessionId;
            break;
        }
        case BeginReportEventType: c.sessionId = static_cast<BeginReportEvent *>(e)->sessionId; break;
        case AutoPortsEventType: {
            auto *ports = static_cast<AutoPortsEvent *>(e);
            c.sessionId = ports->sessionId;
            c.sourcePort = ports->sourcePort;
            c.destinationPort = ports->destinationPort;
            break;
        }
        // Unknown types are not appended, so types() and count() never see them.
        default: return QObject::event(e);
        }
        events.append(c);
        return true;
    }

    // Delivers what has been posted to this object so far.
    void deliver() { QCoreApplication::sendPostedEvents(this); }

    // The log fragments joined, optionally of one severity only.
    QString log(int severity = -1) const
    {
        QString text;
        for (const CollectedEvent &c : events)
            if (c.type == SimpleLogEventType && (severity < 0 || c.severity == severity))
                text += c.text;
        return text;
    }

    // Types in arrival order, so a test can compare the whole sequence at once.
    QList<int> types() const
    {
        QList<int> list;
        for (const CollectedEvent &c : events)
            list << c.type;
        return list;
    }

    // Searches from the newest event backwards and returns nullptr if none matches. The pointer
    // points into events, so it is valid only until the list changes.
    const CollectedEvent *last(int type) const
    {
        for (qsizetype i = events.size() - 1; i >= 0; --i)
            if (events[i].type == type)
                return &events[i];
        return nullptr;
    }

    // Adds each comparison as 0 or 1, so duplicates of a type are all counted.
    int count(int type) const
    {
        int n = 0;
        for (const CollectedEvent &c : events)
            n += c.type == type;
        return n;
    }
};
