/*
 * Buffers resolver addresses in two lists and delivers them together. Each add starts a
 * zero-interval single-shot timer if it is not already running. flush then passes both lists to
 * the handler and empties them.
 */
#include "resolveranswerqueue.h"

ResolverAnswerQueue::ResolverAnswerQueue(QObject *parent) : QObject(parent)
{
    timer.setSingleShot(true);
    timer.setInterval(0);
    connect(&timer, &QTimer::timeout, this, &ResolverAnswerQueue::flush);
}

void ResolverAnswerQueue::addAsn(const QString &ip)
{
    asn.append(ip);
    schedule();
}

void ResolverAnswerQueue::addHost(const QString &ip)
{
    host.append(ip);
    schedule();
}

void ResolverAnswerQueue::schedule()
{
    if (!timer.isActive())
        timer.start();
}

void ResolverAnswerQueue::flush()
{
    // Stopping the timer makes a direct flush call cancel the timeout that is still pending.
    timer.stop();
    if (!isPending())
        return;
    // The lists are emptied before the handler runs, so an add made from inside the handler
    // restarts the timer and is delivered on a later flush.
    const QStringList takenAsn = std::exchange(asn, {});
    const QStringList takenHost = std::exchange(host, {});
    if (handler)
        handler(takenAsn, takenHost);
}
