#include "workerthread.h"

#include <chrono>

// std::mutex and std::condition_variable rather than their Qt twins: the
// thread sanitizer sees through them, which makes this protocol checkable.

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
    std::lock_guard<std::mutex> workEnd(workEndMutex);
    if (quitting.load())
        return;
    busy.store(true);
    std::lock_guard<std::mutex> lock(commandMutex);
    command = WorkCommand;
    commandCondition.notify_all();
}

bool WorkerThread::waitForWorkEnd(unsigned long ms)
{
    std::unique_lock<std::mutex> lock(workEndMutex);
    if (ms == ULONG_MAX) {
        workEndCondition.wait(lock, [this] { return !busy.load(); });
        return true;
    }
    return workEndCondition.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !busy.load(); });
}

void WorkerThread::requestStop()
{
    {
        // Under workEndMutex: no doWork() can mark the worker busy after this.
        std::lock_guard<std::mutex> workEnd(workEndMutex);
        quitting.store(true);
    }
    abort.store(true);
    cancelJob();
}

void WorkerThread::stopWorker()
{
    requestStop();
    if (isRunning())
        waitForWorkEnd();
    {
        std::lock_guard<std::mutex> lock(commandMutex);
        command = QuitCommand;
        commandCondition.notify_all();
    }
    wait();
    std::lock_guard<std::mutex> workEnd(workEndMutex);
    busy.store(false);
    workEndCondition.notify_all();
}

void WorkerThread::run()
{
    for (;;) {
        int taken;
        {
            std::unique_lock<std::mutex> lock(commandMutex);
            // A wake-up without a command (spurious, or a stray notify) waits on.
            commandCondition.wait(lock, [this] { return command != NoCommand; });
            taken = command;
            command = NoCommand;
        }
        if (taken == QuitCommand)
            break;
        if (!quitting.load())
            runJob();
        endPass();
    }
    std::lock_guard<std::mutex> workEnd(workEndMutex);
    busy.store(false);
    workEndCondition.notify_all();
}

void WorkerThread::endPass()
{
    // Work given during the job keeps the worker busy for the pass it starts.
    std::lock_guard<std::mutex> workEnd(workEndMutex);
    std::lock_guard<std::mutex> lock(commandMutex);
    if (command != WorkCommand) {
        busy.store(false);
        workEndCondition.notify_all();
    }
}
