#include "maplayercache.h"

#include <chrono>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

MapLayerCache &MapLayerCache::instance()
{
    static MapLayerCache cache;
    return cache;
}

MapLayerCache::MapLayerCache()
{
#if defined(__GLIBC__)
    // glibc serves a block of 128 KB or more from its own mapping, unmapped
    // when freed, but the first such free raises that threshold up to the
    // block's size (at most 32 MB): the decoded 8-bit layers (16 MB each)
    // then come from a thread's malloc arena, where freed memory stays
    // resident. A fixed threshold keeps every image in a mapping of its own.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
#endif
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
        layerKey(path), [&path]() { return QImage(path); }, abort);
}

QString MapLayerCache::layerKey(const QString &path)
{
    return QStringLiteral("layer:") + path;
}

QString MapLayerCache::citiesKey(const QString &folder, CitiesLevel level)
{
    return QStringLiteral("cities:%1:%2").arg(int(level)).arg(folder);
}

QString MapLayerCache::mapKey(const QString &folder, const MapLayers &l)
{
    return QStringLiteral("map:%1%2%3%4:%5:%6")
        .arg(int(l.roads))
        .arg(int(l.cities))
        .arg(int(l.countryNames))
        .arg(int(l.stateNames))
        .arg(l.cities ? int(l.citiesLevel) : 0)
        .arg(folder);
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

QStringList MapLayerCache::keys()
{
    std::lock_guard<std::mutex> locker(mutex);
    QStringList list = images.keys();
    list.sort();
    return list;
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
