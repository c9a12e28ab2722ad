#pragma once

#include "hoprouteinfo.h"
#include "maplayers.h"

#include <QRect>
#include <QString>
#include <QVector>

class QTreeWidget;

// The report frame's rules for the Geo tab: which report rows make the
// route, which zoom buttons apply at a map width, what a cities choice sets,
// and how the map is fitted to the window. Plain functions, so they are
// tested without a map.
namespace MapGlue
{

struct RoutePoint {
    int hop = 0;
    QString ip;
    QString host;
    int asn = 0;
    RoutePointType type = MidRoutePoint;
};

// The route of a finished report: its top-level rows with an address that
// is not special-use, in order; the first starts the route, the last ends
// it. A single such row only starts it (no route is drawn).
QVector<RoutePoint> routePoints(const QTreeWidget *reportTree);

// What the line under the map adds about the route of the last trace: why
// nothing is drawn when none of its hops can be placed (every address
// private or special-use, or no hop answered); else nothing.
QString routeNote(const QVector<RoutePoint> &points);

// The line under the map: the map's own state, then the note, if any.
QString statusLine(const QString &state, const QString &note);

struct ZoomButtons {
    bool zoomIn = true;
    bool zoomOut = true;
};
// Which zoom buttons apply when the map is shown newWidth pixels wide: none
// in past the full 5098-pixel image, none out at a tenth of it.
ZoomButtons zoomButtons(int newWidth);

struct CitiesChoice {
    bool setLevel = false; // setCitiesLevel(level) before showing the layer
    CitiesLevel level = CapitalCities;
    bool visible = true;
};
// What an index of the "Cities:" box sets on the map.
CitiesChoice citiesChoice(int index);

// The rectangle the map is fitted to, from the report tree's geometry
// within its parent: the Geo tab's tool bar and status strip take 80 pixels
// of height, and 25 more pixels go off the side that keeps the map image's
// proportions. A tree without a positive size (not laid out yet) gives an
// empty rectangle, which the map takes as "fit nothing".
QRect fittedRect(const QRect &treeGeometry);

} // namespace MapGlue
