// The route of the last trace on the map: placing, locating and drawing.

#include "mapprojection.h"
#include "maproutesource.h"
#include "qmaprouter.h"

#include <QMutexLocker>
#include <QPainter>
#include <cmath>

using namespace MapProjection;

namespace
{

// Start hops are green and middle hops orange; end hops and any other type are blue.
QColor pointColour(RoutePointType type)
{
    switch (type) {
    case StartRoutePoint: return QColor(0, 255, 0);
    case MidRoutePoint: return QColor(255, 128, 0);
    case EndRoutePoint:
    default: return QColor(0, 0, 255);
    }
}

// Non-finite projections become plus or minus 1e6 (NaN becomes 1e6), and finite ones are clamped
// to that range, so the later int casts stay bounded.
double clampedY(double lat)
{
    const double y = ProjectY(lat);
    return std::isfinite(y) ? std::clamp(y, -1e6, 1e6) : (y < 0 ? -1e6 : 1e6);
}

} // namespace

// Starting a route discards the previous one, freeing its points and resetting both flags, before
// the start hop is added.
void QMapRouter::BeginRoute(int hop, QString ip, QString host, int asn)
{
    if (!active)
        return;
    internalClearRoute();
    AddPointToRoute(hop, ip, host, asn, StartRoutePoint);
}

void QMapRouter::AddRoutePoint(int hop, QString ip, QString host, int asn)
{
    if (!active)
        return;
    AddPointToRoute(hop, ip, host, asn, MidRoutePoint);
}

// routeEnded is set before the check, so if some hops are still unresolved, GeolocationIsFound can
// finish the route later. If every hop is already located, the route is marked located and redrawn
// at once.
void QMapRouter::EndRoute(int hop, QString ip, QString host, int asn)
{
    if (!active)
        return;
    AddPointToRoute(hop, ip, host, asn, EndRoutePoint);
    routeEnded = true;
    bool all;
    {
        QMutexLocker locker(&routeMutex);
        all = AllLocatedLocked();
    }
    if (all) {
        routeLocated = true;
        DrawRoute(nullptr);
    }
}

// The point is appended under the lock before the resolver is asked, so the hop is already in
// route when an answer for its IP arrives. Without a route source the point stays unlocated, and
// it owns nothing but its own fields.
void QMapRouter::AddPointToRoute(int hop, QString ip, QString host, int asn, RoutePointType type)
{
    HopRouteInfo *point = new HopRouteInfo;
    point->hop = hop;
    point->ip = ip;
    point->host = host;
    point->asn = asn;
    point->type = type;
    {
        QMutexLocker locker(&routeMutex);
        route.push_back(point);
    }
    // The resolver is asked after the route mutex is released; its answer
    // for a miss comes later through GeolocationIsFound.
    double lon = 0.0, lat = 0.0;
    QString country, state, city;
    const bool located =
        routeSource && routeSource->GetGeolocation(sessionId, ip, lon, lat, country, state, city);
    // The lock is taken again so that readers never see a point with only some of its place fields
    // filled.
    QMutexLocker locker(&routeMutex);
    point->located = located;
    if (located) {
        point->longitude = lon;
        point->latitude = lat;
        point->country = country;
        point->state = state;
        point->city = city;
    }
}

// The caller must hold routeMutex. An empty route counts as fully located.
bool QMapRouter::AllLocatedLocked() const
{
    for (const HopRouteInfo *point : route)
        if (!point->located)
            return false;
    return true;
}

// The composite is reshown only if the cleared route had been drawn, that is, if it was both ended
// and located.
void QMapRouter::ClearRoute()
{
    if (!active)
        return;
    const bool shown = routeLocated && routeEnded;
    internalClearRoute();
    if (shown)
        ShowComposite();
}

// The points are owned by route and deleted here. The flags are reset after the lock is released.
void QMapRouter::internalClearRoute()
{
    {
        QMutexLocker locker(&routeMutex);
        for (HopRouteInfo *point : route)
            delete point;
        route.clear();
    }
    routeLocated = false;
    routeEnded = false;
}

// Every point with the answered IP is queried again, so duplicate IPs along the route are all
// updated.
void QMapRouter::GeolocationIsFound(QString ip)
{
    if (!active)
        return;
    bool all;
    bool onRoute = false;
    {
        QMutexLocker locker(&routeMutex);
        for (HopRouteInfo *point : route) {
            if (point->ip != ip || !routeSource)
                continue;
            onRoute = true;
            point->located = routeSource->GetGeolocation(sessionId, ip, point->longitude, point->latitude,
                                                         point->country, point->state, point->city);
        }
        all = AllLocatedLocked();
    }
    // Every window's answers come here (the resolver is shared); redrawing
    // scales the whole map, so only an answer for this route redraws it.
    if (routeEnded && all && !route.empty() && (onRoute || !routeLocated)) {
        routeLocated = true;
        DrawRoute(nullptr);
    }
}

// Only the first point with this IP is updated, and the resolver's return value is ignored.
void QMapRouter::ASNIsFound(QString ip)
{
    if (!active || !routeSource)
        return;
    QMutexLocker locker(&routeMutex);
    for (HopRouteInfo *point : route)
        if (point->ip == ip) {
            routeSource->GetAsn(sessionId, ip, point->asn);
            return;
        }
}

// As with ASNs, only the first matching point gets the host.
void QMapRouter::HostnameIsFound(QString ip)
{
    if (!active || !routeSource)
        return;
    QMutexLocker locker(&routeMutex);
    for (HopRouteInfo *point : route)
        if (point->ip == ip) {
            routeSource->GetHost(ip, point->host);
            return;
        }
}

// Consecutive points at one place become one, and points at 0.0/0.0 count as
// unlocated.
std::list<const HopRouteInfo *> QMapRouter::DistinctPointsLocked() const
{
    // Unlocated hops do not break a run. For example, places A, A, 0/0, A, B give A, B.
    std::list<const HopRouteInfo *> kept;
    double lon = 0.0, lat = 0.0;
    for (const HopRouteInfo *point : route) {
        if (point->longitude == 0.0 && point->latitude == 0.0)
            continue;
        if (point->longitude == lon && point->latitude == lat)
            continue;
        kept.push_back(point);
        lon = point->longitude;
        lat = point->latitude;
    }
    return kept;
}

// A null painter asks for the map to be shown again through ShowComposite. With a painter, each
// segment is drawn before the marker at its start, so the marker sits over the line. Each place
// but the last is drawn with its own type, the last is always drawn as the end, and a single place
// gets only an end marker.
void QMapRouter::DrawRoute(QPainter *painter)
{
    if (!active || !routeLocated || !routeEnded)
        return;
    if (!painter) {
        // The shown map is scaled afresh and the route drawn on it.
        ShowComposite();
        return;
    }
    QMutexLocker locker(&routeMutex);
    const std::list<const HopRouteInfo *> kept = DistinctPointsLocked();
    if (kept.empty())
        return;
    auto previous = kept.begin();
    for (auto it = std::next(kept.begin()); it != kept.end(); previous = it, ++it) {
        DrawRouteLine((*previous)->longitude, (*previous)->latitude, (*it)->longitude, (*it)->latitude,
                      painter);
        DrawRoutePoint((*previous)->longitude, (*previous)->latitude, (*previous)->type, painter);
    }
    DrawRoutePoint(kept.back()->longitude, kept.back()->latitude, EndRoutePoint, painter);
}

void QMapRouter::DrawRouteLine(double lon1, double lat1, double lon2, double lat2, QPainter *painter)
{
    if (!active || !painter)
        return;
    // Division by zoomDivisor turns full-size projection units into shown pixels; only y is
    // clamped here.
    const double x1 = ProjectX(lon1) / zoomDivisor, y1 = clampedY(lat1) / zoomDivisor;
    const double x2 = ProjectX(lon2) / zoomDivisor, y2 = clampedY(lat2) / zoomDivisor;
    painter->setPen(QPen(QColor(0, 0, 255), 2));
    painter->drawLine(int(x1), int(y1), int(x2), int(y2));
}

void QMapRouter::DrawRoutePoint(double lon, double lat, RoutePointType type, QPainter *painter)
{
    if (!active || !painter)
        return;
    const double x = ProjectX(lon) / zoomDivisor, y = clampedY(lat) / zoomDivisor;
    painter->setPen(QColor(0, 0, 0));
    painter->setBrush(QBrush(pointColour(type), Qt::SolidPattern));
    // The 7x7 box offset by 3 centres the marker on the point.
    painter->drawEllipse(int(x - 3), int(y - 3), 7, 7);
}

// Composes the map if needed and returns a copy with the route drawn at full size, or a null image
// when the router is inactive or no composite can be made.
QImage QMapRouter::GetMapImage()
{
    if (!active)
        return QImage();
    if (composite.isNull())
        ComposeNow();
    if (composite.isNull())
        return QImage();
    QImage image = composite.copy();
    // The route drawing divides by zoomDivisor, so it is set to 1 for full size and restored
    // afterwards.
    const double kept = zoomDivisor;
    zoomDivisor = 1.0;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    DrawRoute(&painter);
    painter.end();
    zoomDivisor = kept;
    return image;
}

// The full-size image is scaled into the viewport, keeping its aspect ratio, and anchored at the
// viewport's top-left corner.
void QMapRouter::PaintMapOn(QPainter *painter)
{
    if (!active || !painter)
        return;
    const QImage image = GetMapImage();
    if (image.isNull())
        return;
    const QRect viewport = painter->viewport();
    painter->drawImage(viewport.topLeft(),
                       image.scaled(viewport.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}
