#pragma once

// Hand-made report models for the report tree and chart tests.
#include "rvtrepmodel.h"

#include <QList>
#include <QMetaType>
#include <QString>

struct ProbeResult {
    int hop;
    QString address; // empty: no reply
    double ms;
    int anomaly;
};
Q_DECLARE_METATYPE(QList<ProbeResult>)

inline void addProbes(RVTRepModel &model, const QList<ProbeResult> &probes)
{
    for (const ProbeResult &p : probes)
        model.AddInfoItem(p.hop, p.address, !p.address.isEmpty(), p.ms, p.anomaly);
}

// A trace from a home router across the Atlantic, every hop but the first
// public (the places of FakeRouteSource::addTransatlanticPlaces).
inline void addTransatlanticTrace(RVTRepModel &model)
{
    model.firstTtl = 1;
    model.targetAddress = "93.184.216.34";
    addProbes(model, {{1, "192.168.1.1", 1.0, 0},
                      {2, "62.115.42.118", 9.0, 0},
                      {3, "80.239.160.82", 22.0, 0},
                      {4, "4.69.148.66", 80.0, 0},
                      {5, "93.184.216.34", 150.0, 0}});
}

// A trace as it comes from a real network: a home router, a silent carrier
// hop, an ISP core with two load-balanced paths, a hop with a stateful
// firewall behind it, and the target.
inline void addRealisticTrace(RVTRepModel &model)
{
    model.firstTtl = 1;
    model.targetAddress = "93.184.216.34";
    addProbes(model, {
                         {1, "192.168.1.1", 0.81, 0},
                         {1, "192.168.1.1", 0.74, 0},
                         {1, "192.168.1.1", 0.92, 0},
                         {2, "100.64.0.1", 8.6, 0},
                         {2, "100.64.0.1", 9.4, 0},
                         {2, "100.64.0.1", 12.1, 0},
                         {3, "", 0, 0},
                         {3, "", 0, 0},
                         {3, "", 0, 0},
                         {4, "", 0, 0},
                         {4, "", 0, 0},
                         {4, "", 0, 0},
                         {5, "62.115.42.118", 18.2, 0},
                         {5, "62.115.42.120", 21.7, 0},
                         {5, "62.115.42.118", 19.0, 0},
                         {6, "62.115.137.59", 27.5, 0},
                         {6, "62.115.137.59", 28.1, 0},
                         {6, "", 0, 0},
                         {7, "80.239.160.82", 44.0, 0},
                         {7, "80.239.160.82", 46.3, 0},
                         {7, "80.239.160.82", 58.9, 0},
                         {8, "152.195.68.131", 71.2, 1},
                         {8, "152.195.68.131", 69.8, 1},
                         {8, "152.195.68.131", 93.5, 1},
                         {9, "93.184.216.34", 88.1, 0},
                         {9, "93.184.216.34", 87.5, 0},
                         {9, "93.184.216.34", 90.2, 0},
                         {10, "93.184.216.34", 88.4, 0},
                     });
}
