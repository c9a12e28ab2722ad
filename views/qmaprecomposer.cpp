#include "qmaprecomposer.h"

#include "eventhandover.h"
#include "maplayercache.h"
#include "qmaprouter.h"

#include <QCoreApplication>
#include <QMutexLocker>

MapRebuildDoneEventData::MapRebuildDoneEventData(QImage image)
    : QEvent(QEvent::Type(MapRebuildDoneEvent)), composite(std::move(image))
{
}

QMapRecomposer::QMapRecomposer(QMapRouter *map, QObject *parent) : QThread(parent), map(map) {}

QMapRecomposer::~QMapRecomposer()
{
    Stop();
}

void QMapRecomposer::Recompose(RebuildKind kind, const MapLayers &layers)
{
    QMutexLocker locker(&queueMutex);
    requests.push_back({kind, layers});
    if (!held)
        startLocked();
}

// Deciding to start under the queue mutex means a request queued while run()
// is on its way out is never lost: run() clears `serving` under the same mutex
// before it returns, and the old thread is waited for before the new start.
void QMapRecomposer::startLocked()
{
    if (serving || requests.empty())
        return;
    serving = true;
    wait();
    abort = false;
    start(QThread::InheritPriority);
}

void QMapRecomposer::Stop()
{
    abort = true;
    wait();
    QMutexLocker locker(&queueMutex);
    requests.clear();
    serving = false;
}

void QMapRecomposer::Hold()
{
    QMutexLocker locker(&queueMutex);
    held = true;
}

void QMapRecomposer::Release()
{
    QMutexLocker locker(&queueMutex);
    held = false;
    startLocked();
}

void QMapRecomposer::run()
{
    for (;;) {
        Request request;
        {
            QMutexLocker locker(&queueMutex);
            if (abort || requests.empty() || held) {
                serving = false;
                return;
            }
            request = requests.front();
            requests.pop_front();
            // A burst of equal requests is served once, with the newest flags.
            while (!requests.empty() && requests.front().kind == request.kind) {
                request = requests.front();
                requests.pop_front();
            }
        }
        Serve(request);
        // The layer files just drawn and a cities layer or map replaced are
        // held by no one now: their memory goes back before the thread waits.
        MapLayerCache::instance().purge();
    }
}

void QMapRecomposer::Serve(const Request &request)
{
    const MapLayers &layers = request.layers;
    // A hidden cities layer is not kept: it is composed again, at the level
    // then chosen, when it is shown. So a new level while hidden only waits.
    if (!layers.cities) {
        cities = QImage();
        citiesComposed = false;
        if (request.kind == CitiesRebuild)
            return;
    }
    postHandedOver(map, new QEvent(QEvent::Type(MapRebuildStartEvent)));
    const bool citiesStale = !citiesComposed || citiesLevel != layers.citiesLevel;
    if (layers.cities && (request.kind == CitiesRebuild || citiesStale)) {
        cities = QImage(); // the old level's pixels go before the new ones are made
        cities = map->RecomposeCities(layers, &abort);
        citiesLevel = layers.citiesLevel;
        citiesComposed = !abort; // an aborted layer is incomplete
    }
    QImage composite = map->RecomposeMap(layers, cities, &abort);
    if (abort)
        return;
    postHandedOver(map, new MapRebuildDoneEventData(std::move(composite)));
}
