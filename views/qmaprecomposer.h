#pragma once

#include "maplayers.h"

#include <QEvent>
#include <QImage>
#include <QMutex>
#include <QThread>
#include <atomic>
#include <list>

class QMapRouter;

enum { MapRebuildStartEvent = 2999, MapRebuildDoneEvent = 3000 };

// Event 3000 hands the newly composed full-size map to the widget whole.
class MapRebuildDoneEventData : public QEvent
{
public:
    explicit MapRebuildDoneEventData(QImage composite);
    QImage composite;
};

// The map's composition thread: runs while rebuild requests are queued and
// ends when the queue is empty.
class QMapRecomposer : public QThread
{
    Q_OBJECT
public:
    QMapRecomposer(QMapRouter *map, QObject *parent);
    ~QMapRecomposer() override;

    void Recompose(RebuildKind kind, const MapLayers &layers);
    // Ends the thread: the rebuild in progress stops at its next layer and is
    // discarded, and what is queued is dropped.
    void Stop();

    // While held, requests are queued but not served; Release serves them.
    void Hold();
    void Release();

    std::atomic<bool> abort{false};

protected:
    void run() override;

private:
    struct Request {
        RebuildKind kind;
        MapLayers layers;
    };

    void startLocked();
    void Serve(const Request &request);

    QMapRouter *map;
    std::list<Request> requests;
    QMutex queueMutex;
    bool serving = false; // under queueMutex: run() will look at the queue again
    bool held = false;    // under queueMutex
    // Private to the thread: the cities layer as last composed while shown,
    // and its level.
    QImage cities;
    CitiesLevel citiesLevel = CapitalCities;
    bool citiesComposed = false;
};
