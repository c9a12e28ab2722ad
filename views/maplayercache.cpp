#include "maplayercache.h"

#include <QMutexLocker>

MapLayerCache &MapLayerCache::instance()
{
    static MapLayerCache cache;
    return cache;
}

QImage MapLayerCache::get(const QString &key, const std::function<QImage()> &make,
                          const std::atomic<bool> *abort)
{
    {
        QMutexLocker locker(&mutex);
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
            made.wait(&mutex, 50);
        }
        making.insert(key);
    }
    // Made outside the lock: other keys are made meanwhile on other threads.
    QImage image = make();
    QMutexLocker locker(&mutex);
    making.remove(key);
    if (!image.isNull())
        images.insert(key, image);
    made.wakeAll();
    return image;
}

QImage MapLayerCache::layer(const QString &path, const std::atomic<bool> *abort)
{
    return get(
        QStringLiteral("layer:") + path, [&path]() { return QImage(path); }, abort);
}

void MapLayerCache::purge()
{
    QMutexLocker locker(&mutex);
    purgeLocked();
}

int MapLayerCache::size()
{
    QMutexLocker locker(&mutex);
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
