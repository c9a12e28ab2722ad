// The cache of decoded and composed map images shared by every map.

#include "maplayercache.h"

#include <QtTest>
#include <future>

class TestMapLayerCache : public QObject
{
    Q_OBJECT
private slots:
    void sharedWhileHeld();
    void madeOnceForConcurrentAskers();
    void abortEndsTheWait();
    void failedMakeIsNotKept();
};

namespace
{

QImage filled(QColor colour)
{
    QImage image(64, 32, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

} // namespace

// Every asker gets the same pixels; once no one holds them they are gone and
// the next asker makes them afresh.
void TestMapLayerCache::sharedWhileHeld()
{
    // The cache is one process-wide instance, so each test uses its own key ("held", "slow",
    // "blocked", "failing") to keep the tests from seeing each other's entries.
    MapLayerCache &cache = MapLayerCache::instance();
    int made = 0;
    auto make = [&]() {
        ++made;
        return filled(Qt::red);
    };
    {
        const QImage first = cache.get("held", make);
        const QImage second = cache.get("held", make);
        QCOMPARE(made, 1);
        // Equal pixel addresses show that the second get handed back the same image data as the
        // first, not a freshly made copy.
        QCOMPARE(second.constBits(), first.constBits());
        QCOMPARE(cache.size(), 1);
    }
    // Once both images leave the scope the entry is gone, so the cache itself keeps no lasting
    // hold on what it made.
    QCOMPARE(cache.size(), 0);
    const QImage again = cache.get("held", make);
    QCOMPARE(made, 2);
    QCOMPARE(again.pixelColor(0, 0), QColor(Qt::red));
}

void TestMapLayerCache::madeOnceForConcurrentAskers()
{
    MapLayerCache &cache = MapLayerCache::instance();
    std::atomic<int> made{0};
    // The semaphore makes sure the other askers start only after the first one is inside make, so
    // they really ask while the image is still being made.
    QSemaphore started;
    auto make = [&]() {
        ++made;
        started.release();
        QThread::msleep(200); // the others ask meanwhile
        return filled(Qt::blue);
    };
    // Each ask runs get on its own thread; std::launch::async keeps the calls from being deferred
    // to the later get() on the future.
    auto ask = [&]() { return std::async(std::launch::async, [&]() { return cache.get("slow", make); }); };
    std::future<QImage> first = ask();
    QVERIFY(started.tryAcquire(1, 30000));
    std::vector<std::future<QImage>> others;
    for (int i = 0; i < 3; ++i)
        others.push_back(ask());
    const QImage image = first.get();
    for (std::future<QImage> &other : others)
        QCOMPARE(other.get().constBits(), image.constBits());
    // Four askers but one make: the three latecomers waited for the first result instead of making
    // their own.
    QCOMPARE(made.load(), 1);
}

void TestMapLayerCache::abortEndsTheWait()
{
    MapLayerCache &cache = MapLayerCache::instance();
    QSemaphore started, finish;
    std::future<QImage> maker = std::async(std::launch::async, [&]() {
        return cache.get("blocked", [&]() {
            started.release();
            // The bounded wait lets the maker thread finish even if the test fails before finish
            // is released.
            finish.tryAcquire(1, 60000);
            return filled(Qt::green);
        });
    });
    QVERIFY(started.tryAcquire(1, 30000));
    // The abort flag is already set, so the second asker must return a null image at once instead
    // of waiting for the blocked make; its own black make is never used.
    std::atomic<bool> abort{true};
    QVERIFY(cache
                .get(
                    "blocked", []() { return filled(Qt::black); }, &abort)
                .isNull());
    finish.release();
    // The maker still finishes with its own green image after the aborted asker has left.
    QCOMPARE(maker.get().pixelColor(0, 0), QColor(Qt::green));
}

// A missing file or an aborted composition gives a null image, asked for
// again next time.
void TestMapLayerCache::failedMakeIsNotKept()
{
    MapLayerCache &cache = MapLayerCache::instance();
    QVERIFY(cache.layer(QDir::currentPath() + "/no-such-layer.png").isNull());
    int made = 0;
    auto fail = [&]() {
        ++made;
        return QImage();
    };
    QVERIFY(cache.get("failing", fail).isNull());
    QVERIFY(cache.get("failing", fail).isNull());
    // Both calls ran make, because a null result is not stored.
    QCOMPARE(made, 2);
    QCOMPARE(cache.size(), 0);
}

QTEST_MAIN(TestMapLayerCache)
#include "tst_maplayercache.moc"
