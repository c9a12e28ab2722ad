#include "workerthread.h"

#include <QDeadlineTimer>
#include <QMutexLocker>

WorkerThread::WorkerThread(QObject *parent) : QThread(parent) {}

WorkerThread::~WorkerThread()
{
    // Derived classes have stopped the thread already; this only covers a
    // worker that never got further than construction.
    stopWorker();
}

void WorkerThread::doWork()
{
    // Lock order everywhere: workEndMutex, then commandMutex.
    QMutexLocker workEnd(&workEndMutex);
    if (quitting.load())
        return;
    busy.store(true);
    QMutexLocker lock(&commandMutex);
    command = WorkCommand;
    commandCondition.wakeAll();
}

bool WorkerThread::waitForWorkEnd(unsigned long ms)
{
    QDeadlineTimer deadline =
        ms == ULONG_MAX ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(static_cast<qint64>(ms));
    QMutexLocker lock(&workEndMutex);
    while (busy.load()) {
        if (!workEndCondition.wait(&workEndMutex, deadline))
            return !busy.load();
    }
    return true;
}

void WorkerThread::stopWorker()
{
    {
        // Under workEndMutex: no doWork() can mark the worker busy after this.
        QMutexLocker workEnd(&workEndMutex);
        quitting.store(true);
    }
    abort.store(true);
    cancelJob();
    if (isRunning())
        waitForWorkEnd();
    {
        QMutexLocker lock(&commandMutex);
        command = QuitCommand;
        commandCondition.wakeAll();
    }
    wait();
    QMutexLocker workEnd(&workEndMutex);
    busy.store(false);
    workEndCondition.wakeAll();
}

void WorkerThread::run()
{
    for (;;) {
        int taken;
        {
            QMutexLocker lock(&commandMutex);
            while (command == NoCommand)
                commandCondition.wait(&commandMutex);
            taken = command;
            command = NoCommand;
        }
        if (taken == QuitCommand)
            break;
        if (!quitting.load())
            runJob();
        endPass();
    }
    QMutexLocker workEnd(&workEndMutex);
    busy.store(false);
    workEndCondition.wakeAll();
}

void WorkerThread::endPass()
{
    // Work given during the job keeps the worker busy for the pass it starts.
    QMutexLocker workEnd(&workEndMutex);
    QMutexLocker lock(&commandMutex);
    if (command != WorkCommand) {
        busy.store(false);
        workEndCondition.wakeAll();
    }
}
