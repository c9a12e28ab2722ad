/*
 * Turns a finished report tree and the map's state into plain values for the Geo tab: route points
 * from the rows, a status note and line, zoom button states for a width, layer settings for a
 * cities index, and the map's fitted rectangle. No function keeps state between calls.
 */
#include "mapglue.h"

#include "reporttreevocabulary.h"
#include "specialaddress.h"

#include <QTreeWidget>

namespace MapGlue
{

QVector<RoutePoint> routePoints(const QTreeWidget *reportTree)
{
    QVector<RoutePoint> points;
    for (int i = 0; i < reportTree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = reportTree->topLevelItem(i);
        const QString ip = row->text(AddressColumn);
        // Special-use addresses are dropped before the start and end are marked, so the first and
        // last placeable hops become the route's ends.
        if (isSpecialIP(ip))
            continue;
        points.append({row->text(HopColumn).toInt(), ip, row->text(HostnameColumn),
                       row->text(AsnColumn).toInt(), MidRoutePoint});
    }
    if (!points.isEmpty()) {
        points.front().type = StartRoutePoint;
        if (points.size() > 1)
            points.back().type = EndRoutePoint;
    }
    return points;
}

QString routeNote(const QVector<RoutePoint> &points)
{
    if (!points.isEmpty())
        return QString();
    return QStringLiteral("No hop has an address that can be placed on the map.");
}

QString statusLine(const QString &state, const QString &note)
{
    if (note.isEmpty())
        return state;
    if (state.isEmpty())
        return note;
    // "Ready. No hop ...", "Map rebuilding is running... No hop ..."
    return state + (state.endsWith('.') ? QStringLiteral(" ") : QStringLiteral(". ")) + note;
}

ZoomButtons zoomButtons(int newWidth)
{
    // For example, width 5098 disables zoom in only, 509 disables zoom out only, and 510 enables
    // both.
    if (newWidth > 5097)
        return {false, true};
    return {true, newWidth > 509};
}

CitiesChoice citiesChoice(int index)
{
    static const CitiesLevel levels[] = {CapitalCities, Cities3M, Cities1M, Cities250K, Cities75K, AllCities};
    if (index == 0)
        return {false, CapitalCities, false};
    // For example, index 3 sets Cities1M and shows the layer; an index past 6 leaves the level
    // untouched and shows the layer.
    if (index >= 1 && index <= 6)
        return {true, levels[index - 1], true};
    return {false, CapitalCities, true};
}

QRect fittedRect(const QRect &treeGeometry)
{
    QRect r(treeGeometry.topLeft(), treeGeometry.bottomRight());
    r.setBottom(r.bottom() - 80);
    if (r.width() <= 0 || r.height() <= 0)
        return QRect();
    // Compared as cross products: the same test as 1654 / h against 2549 / w
    // without a division.
    const qint64 byHeight = qint64(1654) * r.width();
    const qint64 byWidth = qint64(2549) * r.height();
    // For example, geometry 1000×580 at (0,0) has height 500 after the 80 pixels are taken. Since
    // 1654×1000 exceeds 2549×500, 25 pixels come off the right, giving 975×500.
    if (byHeight > byWidth)
        r.setRight(r.right() - 25);
    else if (byHeight < byWidth)
        r.setBottom(r.bottom() - 25);
    if (r.width() <= 0 || r.height() <= 0)
        return QRect();
    return r;
}

} // namespace MapGlue
