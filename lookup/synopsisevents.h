// Events from the synopsis thread to its generator. Each carries the serial
// of the job that posted it, so that the generator drops what a job it has
// since replaced still posts, and the text or pages it announces.
#pragma once

#include "synopsisrequest.h"

#include <QEvent>
#include <QString>

enum SynopsisEventType {
    SynopsisIdleEventType = 1050,     // the job was abandoned
    SynopsisReadyEventType = 1051,    // the job finished
    SynopsisProgressEventType = 1052, // a step started
};

// A status text to show: the idle text (1050) or a progress text (1052).
class SynopsisStatusEvent : public QEvent
{
public:
    SynopsisStatusEvent(SynopsisEventType type, quint64 serial, const QString &statusText)
        : QEvent(Type(type)), serial(serial), statusText(statusText)
    {
    }
    quint64 serial;
    QString statusText;
};

class SynopsisIdleEvent : public SynopsisStatusEvent
{
public:
    SynopsisIdleEvent(quint64 serial, const QString &statusText)
        : SynopsisStatusEvent(SynopsisIdleEventType, serial, statusText)
    {
    }
};

class SynopsisProgressEvent : public SynopsisStatusEvent
{
public:
    SynopsisProgressEvent(quint64 serial, const QString &statusText)
        : SynopsisStatusEvent(SynopsisProgressEventType, serial, statusText)
    {
    }
};

class SynopsisReadyEvent : public QEvent
{
public:
    SynopsisReadyEvent(quint64 serial, SynopsisResult result)
        : QEvent(Type(SynopsisReadyEventType)), serial(serial), result(std::move(result))
    {
    }
    quint64 serial;
    SynopsisResult result;
};
