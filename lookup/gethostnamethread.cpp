#include "gethostnamethread.h"

#include "asnresolver.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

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

QString GetHostNameThread::reverseLookup(const QString &ip)
{
    quint32 address;
    if (!parseIPv4(ip, &address))
        return ip;
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = address;
    char name[NI_MAXHOST];
    if (getnameinfo(reinterpret_cast<const sockaddr *>(&peer), sizeof peer, name, sizeof name, nullptr, 0,
                    NI_NAMEREQD) != 0)
        return ip;
    return QString::fromLatin1(name);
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
        auto *answer = new HostNameAcquiredEvent;
        answer->item.ip = ip;
        answer->item.hostName = reverseLookup(ip);
        postHandedOver(owner, answer);
    }
}
