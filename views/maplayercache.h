#pragma once

#include "maplayers.h"

#include <QHash>
#include <QImage>
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

// The decoded layer files and the images composed from them, shared by every
// map of the process: the first map to need an image makes it, the others get
// the same pixels (implicitly shared QImages). An entry lives only while some
// holder outside the cache keeps its image: a decoded file while a map is
// composed from it, the cities layer while a map shows it, a composed map
// while a map shows it. A holder that lets an image go calls purge(), so the
// memory of a layer switched off in every map goes back at once; it is
// decoded again when switched on. Safe to use from any thread.
class MapLayerCache
{
public:
    static MapLayerCache &instance();

    // The image under `key`, made by `make` when no holder has it. While
    // another thread makes the same key, waits for its result instead of
    // making it twice; a set `abort` ends the wait with a null image. Null
    // images (a missing file, an aborted composition) are not kept.
    QImage get(const QString &key, const std::function<QImage()> &make,
               const std::atomic<bool> *abort = nullptr);

    // A layer file, decoded once while it is held.
    QImage layer(const QString &path, const std::atomic<bool> *abort = nullptr);

    // Drops the images that no one but the cache holds any more; their
    // memory goes back to the system.
    void purge();

    // Number of images held (for tests).
    int size();
    // The keys of the images held at this moment, without dropping any (for
    // tests: what a map left behind).
    QStringList keys();

    // The keys of what the maps compose: a decoded layer file, the cities
    // layer of a level, and the whole map of a set of layer switches.
    static QString layerKey(const QString &path);
    static QString citiesKey(const QString &folder, CitiesLevel level);
    static QString mapKey(const QString &folder, const MapLayers &layers);

private:
    MapLayerCache();
    void purgeLocked();

    // The standard twins of QMutex and QWaitCondition: the thread sanitizer
    // sees a wait's unlock and relock in these.
    std::mutex mutex;
    std::condition_variable made;
    QHash<QString, QImage> images; // under mutex
    QSet<QString> making;          // under mutex
};
