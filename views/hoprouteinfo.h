#pragma once

#include <QString>

enum RoutePointType { StartRoutePoint = 0, MidRoutePoint = 1, EndRoutePoint = 2 };

// One placed hop of the route on the map. Coordinates and place names mean
// something only once located is true.
struct HopRouteInfo {
    int hop = 0;
    QString ip;
    QString host;
    int asn = 0;
    double longitude = 0.0; // degrees
    double latitude = 0.0;  // degrees
    QString country;
    QString state;
    QString city;
    bool located = false;
    RoutePointType type = MidRoutePoint;
};
