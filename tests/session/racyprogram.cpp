// What ThreadSanitizer must judge right after a program has started a child
// process: built and run by tst_threadsanitizer in ThreadSanitizer builds
// only, with the test's sanitizer settings.
//
//   racyprogram race|lock|event alone|busy
//     race   the main thread and a worker write one value, nothing orders them
//     lock   both write it under one mutex
//     event  a worker fills a record and hands it to the main thread in a
//            posted event (postHandedOver)
//     alone  the child is started while the main thread is the only thread
//     busy   another thread is running meanwhile
#include "eventhandover.h"

#include <QCoreApplication>
#include <QProcess>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace
{

int value;
std::mutex valueMutex;
bool locked;

void writeValue(int written)
{
    if (locked) {
        std::lock_guard<std::mutex> lock(valueMutex);
        value = written;
    } else
        value = written;
}

// Named apart, so that a report shows which thread wrote.
__attribute__((noinline)) void writeOnMainThread()
{
    writeValue(1);
}

__attribute__((noinline)) void writeOnWorker()
{
    writeValue(2);
}

struct Record {
    int hops = 0;
};

const QEvent::Type recordEventType = QEvent::Type(QEvent::User + 900);

class RecordEvent : public QEvent
{
public:
    explicit RecordEvent(Record *record) : QEvent(recordEventType), record(record) {}
    Record *record;
};

class Receiver : public QObject
{
public:
    int hops = 0;

protected:
    bool event(QEvent *e) override
    {
        if (e->type() != recordEventType)
            return QObject::event(e);
        takeHandedOver(e);
        Record *record = static_cast<RecordEvent *>(e)->record;
        hops = record->hops;
        delete record;
        return true;
    }
};

// Keeps a second thread alive until released.
class Bystander
{
public:
    Bystander()
        : thread([this] {
              std::unique_lock<std::mutex> lock(mutex);
              released.wait(lock, [this] { return done; });
          })
    {
    }

    ~Bystander()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        released.notify_all();
        thread.join();
    }

private:
    std::mutex mutex;
    std::condition_variable released;
    bool done = false;
    std::thread thread;
};

// The main thread delivers the event as soon as it sees, by a flag that
// orders nothing, that the worker has posted it: only the hand-over itself
// orders the worker's writes before the receiver's reads.
int handOverRecord()
{
    Receiver receiver;
    std::atomic<bool> posted{false};
    std::thread worker([&receiver, &posted] {
        auto *record = new Record;
        record->hops = 7;
        postHandedOver(&receiver, new RecordEvent(record));
        posted.store(true, std::memory_order_relaxed);
    });
    while (!posted.load(std::memory_order_relaxed))
        std::this_thread::yield();
    QCoreApplication::sendPostedEvents(&receiver, recordEventType);
    worker.join();
    return receiver.hops == 7 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: racyprogram race|lock|event alone|busy\n");
        return 2;
    }
    const char *access = argv[1];
    locked = std::strcmp(access, "lock") == 0;

    std::unique_ptr<Bystander> bystander;
    if (std::strcmp(argv[2], "busy") == 0)
        bystander = std::make_unique<Bystander>();
    if (QProcess::execute(QStringLiteral("/bin/true")) != 0) {
        std::fprintf(stderr, "racyprogram: /bin/true did not run\n");
        return 2;
    }

    if (std::strcmp(access, "event") == 0)
        return handOverRecord();
    std::thread worker(writeOnWorker);
    writeOnMainThread();
    worker.join();
    return 0;
}
