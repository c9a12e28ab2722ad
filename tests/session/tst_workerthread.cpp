// The worker protocol: no lost or doubled work, wake-ups without a command,
// stopping at any moment.
#include "workerthread.h"

#include <QtTest>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace
{

// A worker whose job can be held open until the test releases it.
class GatedWorker : public WorkerThread
{
public:
    ~GatedWorker() override { stopWorker(); }

    void hold()
    {
        std::unique_lock<std::mutex> lock(gateMutex);
        held = true;
    }

    void release()
    {
        std::unique_lock<std::mutex> lock(gateMutex);
        held = false;
        gate.notify_all();
    }

    // Lets the held job end; the next one is held again.
    void releaseOne()
    {
        std::unique_lock<std::mutex> lock(gateMutex);
        ++letThrough;
        gate.notify_all();
    }

    // Returns once a job is inside its held section.
    void waitUntilInJob()
    {
        std::unique_lock<std::mutex> lock(gateMutex);
        entered.wait(lock, [this] { return inJob; });
    }

    // Returns once the job of pass `pass` (counted from 1) is inside it.
    void waitUntilInPass(int pass)
    {
        std::unique_lock<std::mutex> lock(gateMutex);
        entered.wait(lock, [this, pass] { return inJob && passes.load() == pass; });
    }

    // What a destructor does first.
    void stop() { stopWorker(); }

    void wakeWithoutCommand()
    {
        std::lock_guard<std::mutex> lock(commandMutex);
        commandCondition.notify_all();
    }

    std::atomic<int> passes{0};
    std::atomic<bool> sawAbort{false};
    std::atomic<int> cancels{0};

protected:
    void runJob() override
    {
        ++passes;
        std::unique_lock<std::mutex> lock(gateMutex);
        inJob = true;
        entered.notify_all();
        while (held && letThrough == 0 && !aborted())
            gate.wait_for(lock, std::chrono::milliseconds(10)); // the abort flag has no condition of its own
        if (held && letThrough > 0)
            --letThrough;
        if (aborted())
            sawAbort = true;
        inJob = false;
    }

    void cancelJob() override { ++cancels; }

private:
    std::mutex gateMutex;
    std::condition_variable gate;
    std::condition_variable entered;
    bool held = false;
    int letThrough = 0; // held jobs still allowed to end
    bool inJob = false;
};

} // namespace

class TestWorkerThread : public QObject
{
    Q_OBJECT

private slots:
    void workGivenWhileBusyRunsExactlyOneMorePass()
    {
        GatedWorker worker;
        worker.start();
        worker.hold();
        worker.doWork();
        worker.waitUntilInJob();
        worker.doWork();
        worker.doWork();
        worker.doWork();
        QVERIFY(!worker.waitForWorkEnd(0));
        worker.release();
        QVERIFY(worker.waitForWorkEnd());
        QCOMPARE(worker.passes.load(), 2);
        QVERIFY(!worker.isBusy());
    }

    void workGivenDuringAJobKeepsTheWorkerBusyThroughTheNextPass()
    {
        // Between the two passes and during the second, the worker is busy:
        // a wait or a stop issued then must see the pass that runs.
        GatedWorker worker;
        worker.start();
        worker.hold();
        worker.doWork();
        worker.waitUntilInPass(1);
        worker.doWork();
        worker.releaseOne();
        worker.waitUntilInPass(2);
        QVERIFY(worker.isBusy());
        QVERIFY(!worker.waitForWorkEnd(0));
        worker.releaseOne();
        QVERIFY(worker.waitForWorkEnd());
        QCOMPARE(worker.passes.load(), 2);
        QVERIFY(!worker.isBusy());
    }

    void waitRightAfterWorkSeesTheJob()
    {
        // Without the giver marking the worker busy, a wait issued before
        // the thread takes the command returns at once and the job is missed.
        GatedWorker worker;
        worker.start();
        for (int i = 1; i <= 500; ++i) {
            worker.doWork();
            QVERIFY(worker.waitForWorkEnd());
            QCOMPARE(worker.passes.load(), i);
        }
    }

    void wakeUpWithoutCommandRunsNothing()
    {
        GatedWorker worker;
        worker.start();
        for (int i = 0; i < 100; ++i)
            worker.wakeWithoutCommand();
        worker.doWork();
        QVERIFY(worker.waitForWorkEnd());
        QCOMPARE(worker.passes.load(), 1);
    }

    void waitForWorkEndWithoutTime()
    {
        GatedWorker worker;
        worker.start();
        QVERIFY(worker.waitForWorkEnd(0));
        worker.hold();
        worker.doWork();
        worker.waitUntilInJob();
        QVERIFY(!worker.waitForWorkEnd(0));
        worker.release();
        QVERIFY(worker.waitForWorkEnd());
    }

    void stopRightAfterStart()
    {
        for (int i = 0; i < 50; ++i) {
            auto *worker = new GatedWorker;
            worker->start();
            delete worker;
        }
    }

    void stopRightAfterWork()
    {
        // The quit may overtake the work command; either way the stop (what
        // the destructor does first) returns with the thread ended, and no
        // job runs after it, not even for work given afterwards.
        for (int i = 0; i < 50; ++i) {
            auto *worker = new GatedWorker;
            worker->start();
            worker->doWork();
            worker->stop();
            QVERIFY(worker->isFinished());
            QVERIFY(!worker->isBusy());
            const int passes = worker->passes.load();
            QVERIFY(passes <= 1);
            worker->doWork();
            QVERIFY(worker->waitForWorkEnd(0));
            QVERIFY(worker->isFinished());
            QCOMPARE(worker->passes.load(), passes);
            delete worker;
        }
    }

    void destroyWhileBusyAbortsTheJob()
    {
        auto *worker = new GatedWorker;
        worker->start();
        worker->hold();
        worker->doWork();
        worker->waitUntilInJob();
        worker->doWork(); // pending work must not run once stopping
        // Nothing releases the gate: only the abort ends the job.
        worker->stop();
        QVERIFY(worker->isFinished());
        QVERIFY(worker->sawAbort.load());
        QCOMPARE(worker->passes.load(), 1);
        QCOMPARE(worker->cancels.load(), 1);
        delete worker;
    }

    void workAfterStopIsIgnored()
    {
        GatedWorker worker;
        worker.start();
        worker.stop();
        worker.doWork();
        QVERIFY(worker.waitForWorkEnd(0));
        QCOMPARE(worker.passes.load(), 0);
    }

    void neverStartedWorkerIsDestroyed()
    {
        GatedWorker worker;
        worker.doWork();
    }
};

QTEST_GUILESS_MAIN(TestWorkerThread)
#include "tst_workerthread.moc"
