// Handing work from one thread to another through Qt: posted events, and
// jobs given to a thread pool.
#pragma once

#include <QCoreApplication>
#include <QEvent>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void *address);
extern "C" void __tsan_release(void *address);
#endif

// Qt's event queue and thread pool synchronise with locks inside QtCore that
// the thread sanitizer does not see. The giving thread calls handOver(thing)
// just before Qt takes it, the taking thread takeOver(thing) before it
// touches it: everything the giver wrote before is then seen as ordered
// before what the taker does after.
inline void handOver(const void *thing)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(const_cast<void *>(thing));
#else
    Q_UNUSED(thing);
#endif
}

inline void takeOver(const void *thing)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<void *>(thing));
#else
    Q_UNUSED(thing);
#endif
}

// Workers post through postHandedOver() and receivers call takeHandedOver()
// first thing in event(): the event and what it carries change hands whole.
inline void postHandedOver(QObject *receiver, QEvent *event)
{
    handOver(event);
    QCoreApplication::postEvent(receiver, event);
}

inline void takeHandedOver(QEvent *event)
{
    takeOver(event);
}
