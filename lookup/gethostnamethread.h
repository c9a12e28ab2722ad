// One of the resolver's reverse-DNS workers.
#pragma once

#include "workerthread.h"

#include <QMutex>
#include <QString>
#include <deque>

class ASNResolver;

// Turns addresses into host names one at a time; each lookup may block for
// seconds, which is why the resolver runs several of these side by side.
// A worker told to stop leaves a hanging lookup behind (AbandonableCall)
// and posts nothing more.
class GetHostNameThread : public WorkerThread
{
    Q_OBJECT

public:
    explicit GetHostNameThread(ASNResolver *owner);
    ~GetHostNameThread() override;

    void AddNewHostNameItem(const QString &ip);

protected:
    void runJob() override;

private:
    ASNResolver *owner;
    QMutex queueMutex;
    std::deque<QString> queue; // guarded by queueMutex
};
