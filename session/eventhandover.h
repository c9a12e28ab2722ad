// Posting an event from a worker thread to an object of the GUI thread.
#pragma once

#include <QCoreApplication>
#include <QEvent>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void *address);
extern "C" void __tsan_release(void *address);
#endif

// Qt's event queue synchronises inside a library the thread sanitizer does
// not see. Workers post through postHandedOver() and receivers call
// takeHandedOver() first thing in event(), which tells it that the event
// (and what it carries) changes hands whole.
inline void postHandedOver(QObject *receiver, QEvent *event)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(event);
#endif
    QCoreApplication::postEvent(receiver, event);
}

inline void takeHandedOver(QEvent *event)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(event);
#else
    Q_UNUSED(event);
#endif
}
