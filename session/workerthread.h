// The protocol every background worker follows: the engine thread, the
// lookup threads and the synopsis thread.
#pragma once

#include <QThread>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <mutex>

// A thread that sleeps until it is given work, runs one job per work command
// and ends on the quit command.
//
// A derived class implements runJob() and, FIRST THING in its own
// destructor, calls stopWorker(): the thread may be inside runJob(), which
// must not outlive the derived members it uses.
//
// doWork() marks the worker busy before waking it, so a waitForWorkEnd() or
// a stop right after doWork() always sees the job; work given while a job
// runs starts exactly one more pass once the job has ended.
class WorkerThread : public QThread
{
    Q_OBJECT

public:
    enum Command { NoCommand = 0, WorkCommand = 1, QuitCommand = 2 };

    explicit WorkerThread(QObject *parent = nullptr);
    ~WorkerThread() override;

    // Gives a work command: the worker is busy from this call until the job
    // it starts has ended.
    void doWork();

    // True once the worker is not busy; false when `ms` milliseconds passed
    // first (ULONG_MAX: no limit).
    bool waitForWorkEnd(unsigned long ms = ULONG_MAX);

    bool isBusy() const { return busy.load(); }

    // Set by stopWorker(); workers that cancel single jobs (the synopsis)
    // may also set and clear it. Jobs test aborted() between items.
    std::atomic<bool> abort{false};

    bool aborted() const { return abort.load() || quitting.load(); }

    // The first half of stopWorker(), without waiting: the worker takes no
    // more work and its job ends soon. An owner of several workers tells
    // them all before it waits for any, so they end side by side.
    void requestStop();

protected:
    // One job; runs on the worker thread.
    virtual void runJob() = 0;

    // Asks a running job to end soon (the engine thread sets its termination
    // request here). Called by stopWorker() on the caller's thread.
    virtual void cancelJob() {}

    // Tells the worker to abort whether or not it looks busy, waits for its
    // job to end, then ends the thread. Safe to call more than once.
    void stopWorker();

    void run() override;

    std::mutex commandMutex;
    std::condition_variable commandCondition;
    int command = NoCommand; // guarded by commandMutex

private:
    void endPass();

    std::mutex workEndMutex;
    std::condition_variable workEndCondition;
    std::atomic<bool> busy{false}; // changed only under workEndMutex
    std::atomic<bool> quitting{false};
};
