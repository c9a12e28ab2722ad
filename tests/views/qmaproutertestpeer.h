#pragma once

// What the map tests reach inside a QMapRouter: the composition queue, the
// layers as they are drawn and the KML writer's log lines.
#include "qmaprecomposer.h"
#include "qmaprouter.h"

#include <QCoreApplication>
#include <functional>

class QMapRouterTestPeer
{
public:
    // While held, rebuild requests are queued and not served; release serves them.
    static void holdRecomposer(QMapRouter &map)
    {
        if (map.recomposer)
            map.recomposer->Hold();
    }
    static void releaseRecomposer(QMapRouter &map)
    {
        if (map.recomposer)
            map.recomposer->Release();
    }
    // Waits until the composition thread has served every request queued,
    // then takes the events it posted: the map shows the newest composition.
    static void settle(QMapRouter &map)
    {
        if (map.recomposer)
            map.recomposer->wait();
        QCoreApplication::sendPostedEvents(&map);
    }
    // Called on the composition thread after each layer is drawn; set it
    // while the map is switched off.
    static void watchLayers(QMapRouter &map, std::function<void(const QString &layer)> watcher)
    {
        map.layerDrawnHook = std::move(watcher);
    }
    // Takes the log lines in place of the file log.
    static void takeLog(QMapRouter &map, std::function<void(int level, const QString &text)> writer)
    {
        map.logWriter = std::move(writer);
    }
};
