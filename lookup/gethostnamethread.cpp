/*
 * Reverse-resolves queued addresses on the worker thread: AddNewHostNameItem appends under
 * queueMutex and wakes the worker, and runJob takes one address at a time, looks up its name and
 * posts a HostNameAcquiredEvent to the owner.
 */
#include "gethostnamethread.h"

#include "asnresolver.h"

#include "hostlookup.h"

#include <QCoreApplication>
#include <QMutexLocker>

GetHostNameThread::GetHostNameThread(ASNResolver *owner) : owner(owner) {}

GetHostNameThread::~GetHostNameThread()
{
    stopWorker();
}

void GetHostNameThread::AddNewHostNameItem(const QString &ip)
{
    {
        QMutexLocker lock(&queueMutex);
        queue.push_back(ip);
    }
    doWork();
}

void GetHostNameThread::runJob()
{
    while (!aborted()) {
        QString ip;
        {
            QMutexLocker lock(&queueMutex);
            if (queue.empty())
                return;
            ip = queue.front();
            queue.pop_front();
        }
        // A failed lookup answers with the address itself.
        QString name = ip;
        // Text that is not a strict dotted quad is never looked up and is answered with itself.
        if (parseIPv4(ip, nullptr))
            HostLookup::nameOf(ip, &name, [this] { return aborted(); });
        if (aborted())
            return;
        auto *answer = new HostNameAcquiredEvent;
        answer->item.ip = ip;
        answer->item.hostName = name;
        postHandedOver(owner, answer);
    }
}
