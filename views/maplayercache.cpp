#include "maplayercache.h"

#include <chrono>

MapLayerCache &MapLayerCache::instance()
{
    static MapLayerCache cache;
    return cache;
}

QImage MapLayerCache::get(const QString &key, const std::function<QImage()> &make,
                          const std::atomic<bool> *abort)
{
    {
        std::unique_lock<std::mutex> locker(mutex);
        purgeLocked();
        for (;;) {
            const auto found = images.constFind(key);
            if (found != images.constEnd())
                return *found;
            if (!making.contains(key))
                break;
            if (abort && abort->load())
                return QImage();
            // Bounded, so an abort set while waiting is seen soon.
            made.wait_for(locker, std::chrono::milliseconds(50));
        }
        making.insert(key);
    }
    // Made outside the lock: other keys are made meanwhile on other threads.
    QImage image = make();
    std::lock_guard<std::mutex> locker(mutex);
    making.remove(key);
    if (!image.isNull())
        images.insert(key, image);
    made.notify_all();
    return image;
}

QImage MapLayerCache::layer(const QString &path, const std::atomic<bool> *abort)
{
    return get(
        QStringLiteral("layer:") + path, [&path]() { return QImage(path); }, abort);
}

void MapLayerCache::purge()
{
    std::lock_guard<std::mutex> locker(mutex);
    purgeLocked();
}

int MapLayerCache::size()
{
    std::lock_guard<std::mutex> locker(mutex);
    purgeLocked();
    return int(images.size());
}

// An image the cache alone holds cannot be handed out again without the
// mutex, so dropping it here races with no one.
void MapLayerCache::purgeLocked()
{
    for (auto it = images.begin(); it != images.end();) {
        if (!it->isDetached()) {
            ++it;
            continue;
        }
        // isDetached() reads the count relaxed; taking and dropping a
        // reference orders the free after the last holder's use of the pixels.
        const QImage last = *it;
        it = images.erase(it);
    }
}
