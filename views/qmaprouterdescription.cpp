// The description of a place on the route: the tooltip and the KML export.

#include "kmltemplates.h"
#include "mapprojection.h"
#include "qmaprouter.h"

#include <QMutexLocker>
#include <cmath>

using namespace MapProjection;

namespace
{

// Points within this many shown pixels of the pointer describe the place.
constexpr int HitDistance = 7;

// Formats a coordinate with no field width, so nothing is padded, and with 'g' format, which picks
// plain or exponent notation by the size of the value.
QString number(double v)
{
    return QString("%1").arg(v, 0, 'g', -1);
}

// Everything in a row comes from the network or the resolver: escaped.
QString hopRow(const HopRouteInfo *point, bool located)
{
    // Hops without a position of their own get red cells, so in the tooltip they stand apart from
    // the hops that are really at this place.
    const QString cell = located ? "<td>" : "<td style=\"color:red;\">";
    // Hop number and ASN are written as plain integers; only the text fields can carry markup, so
    // only they are escaped.
    return "<tr>\n" + cell + QString("%1").arg(point->hop) + "</td>\n" + cell + point->ip.toHtmlEscaped() +
           "</td>\n" + cell + point->host.toHtmlEscaped() + "</td>\n" + cell + QString("%1").arg(point->asn) +
           "</td>\n" + "</tr>\n";
}

// The leading place fields end the paragraph that DescribeAt opens with its hop count, and the
// header then opens the table that DescribeAt closes after the last row.
QString placeHeader(const HopRouteInfo *point)
{
    return "<b>LONGITUDE:&nbsp;&nbsp;&nbsp;</b>" + number(point->longitude) + "<br>\n" +
           "<b>LATITUDE:&nbsp;&nbsp;&nbsp;</b>" + number(point->latitude) + "<br>\n" +
           "<b>COUNTRY:&nbsp;&nbsp;&nbsp;</b>" + point->country.toHtmlEscaped() + "<br>\n" +
           "<b>STATE:&nbsp;&nbsp;&nbsp;</b>" + point->state.toHtmlEscaped() + "<br>\n" +
           "<b>CITY:&nbsp;&nbsp;&nbsp;</b>" + point->city.toHtmlEscaped() + "<br>\n" + "</p>\n" +
           "<table color=\"black\" border=\"1\" cellpadding=\"2\" cellspacing=\"0\">\n" + "<tr>\n" +
           "<td align=\"center\"><b>HOPNO</b></td>\n" + "<td align=\"center\"><b>IP</b></td>\n" +
           "<td align=\"center\"><b>HOST</b></td>\n" + "<td align=\"center\"><b>ASN</b></td>\n" + "</tr>\n";
}

// Maps a full-size projected coordinate to a shown pixel by dividing by the zoom divisor d: for
// example 1234.7 with d = 2 truncates to 1234 and then to 617. Infinite inputs become plus or
// minus 1000000, NaN becomes 1000000, and finite inputs are clamped to that range first, so the
// int conversion stays bounded.
int shownPixel(double fullSize, double d)
{
    if (!std::isfinite(fullSize))
        return fullSize < 0 ? -1000000 : 1000000;
    return int(std::trunc(std::trunc(std::clamp(fullSize, -1e6, 1e6)) / d));
}

} // namespace

// Walks the route in order and keeps the description of the nearest located hop within HitDistance
// of (x, y), plus every later hop at exactly the same coordinates and the unlocated hops that
// directly follow them. For example, with the pointer at (100,100), a hop shown at (104,103) lies
// sqrt(25) + sqrt(9)... no: sqrt(16 + 9) = 5 pixels away and is a hit.
bool QMapRouter::DescribeAt(int x, int y, double d, QString &html) const
{
    // Starts far above HitDistance, so the first hit always becomes the best.
    int bestDistance = 100000;
    bool found = false;
    bool run = false;
    int rows = 0;
    double placeLon = 0.0, placeLat = 0.0;
    QString text;
    for (const HopRouteInfo *point : route) {
        // A position of exactly 0.0/0.0 counts as unlocated.
        if (point->longitude == 0.0 && point->latitude == 0.0) {
            // A hop without a position is listed after the hops of the place
            // it follows; it is drawn nowhere, so it defines no place of its own.
            if (run) {
                text += hopRow(point, false);
                ++rows;
            }
            continue;
        }
        const int px = shownPixel(ProjectX(point->longitude), d);
        const int py = shownPixel(ProjectY(point->latitude), d);
        const double dx = double(x) - px, dy = double(y) - py;
        // The cap keeps the int conversion in range, and truncation widens the hit area a little:
        // a distance of 7.9 becomes 7 and still counts.
        const int distance = int(std::min(std::sqrt(dx * dx + dy * dy), 1e9));
        // A far located hop ends the run, so unlocated hops after it are not listed under the
        // chosen place.
        if (distance > HitDistance) {
            run = false;
        } else if (distance < bestDistance) {
            text = placeHeader(point) + hopRow(point, true);
            bestDistance = distance;
            placeLon = point->longitude;
            placeLat = point->latitude;
            rows = 1;
            found = true;
            run = true;
        } else if (found && point->longitude == placeLon && point->latitude == placeLat) {
            text += hopRow(point, true);
            ++rows;
            run = true;
        } else {
            run = false;
        }
    }
    // On a miss, html is left as the caller passed it.
    if (found)
        html = "<p>\n<b>Number of hops:&nbsp;&nbsp;&nbsp;</b>" + QString("%1").arg(rows) + "<br>\n" + text +
               "</table>";
    return found;
}

// Answers only once the route has ended and every hop is located. It works at the current zoom
// divisor and holds the route mutex while DescribeAt reads the points.
bool QMapRouter::HopHitTest(int x, int y, QString &html)
{
    if (!active || !routeLocated || !routeEnded)
        return false;
    QMutexLocker locker(&routeMutex);
    return DescribeAt(x, y, zoomDivisor, html);
}

// Builds the KML only for an ended, fully located route that has at least one distinct place;
// otherwise kml is left untouched. The route mutex is held across the whole build, including every
// DescribeAt call.
void QMapRouter::GenerateKML(QString &kml)
{
    if (!active || !routeLocated || !routeEnded)
        return;
    {
        QMutexLocker locker(&routeMutex);
        Log("Prepare route point list (1)");
        // Consecutive hops at one place are merged, so each place gets one placemark and one path
        // node.
        const std::list<const HopRouteInfo *> kept = DistinctPointsLocked();
        Log("Prepare route point list (2)");
        if (kept.empty())
            return;
        Log("Generate KML");
        QString document = KMLHeaderText;
        QString placemarks, nodes;
        // Descriptions are taken at full size: places that merge into one at
        // the current zoom stay apart in the document.
        auto describe = [&](const HopRouteInfo *point) {
            Log("Get point description HTML");
            QString html;
            // Passing the point's own full-size pixel with d = 1 makes its distance 0, so
            // DescribeAt selects this place unless another hop maps to the same pixel.
            DescribeAt(shownPixel(ProjectX(point->longitude), 1.0),
                       shownPixel(ProjectY(point->latitude), 1.0), 1.0, html);
            return html;
        };
        auto node = [&](const HopRouteInfo *point) {
            Log("Generate KML path node data");
            nodes += QString(KMLPathNodeText).arg(number(point->longitude), number(point->latitude));
        };
        // The last place is handled after the loop as the end placemark. With a single place the
        // loop breaks at once, so the document gets only an end placemark and no LookAt element.
        const HopRouteInfo *last = kept.back();
        for (const HopRouteInfo *point : kept) {
            if (point == last)
                break;
            const QString html = describe(point);
            // Only the first place sets the view point and gets the start placemark; the places
            // between it and the last get mid placemarks.
            const bool first = point == kept.front();
            if (first) {
                Log("Generate KML first point data");
                document += QString(KMLLookAtText).arg(number(point->longitude), number(point->latitude));
            } else {
                Log("Generate KML interior point data");
            }
            placemarks += QString(first ? KMLPlacemarkStartPointText : KMLPlacemarkMidPointText)
                              .arg(html, number(point->longitude), number(point->latitude));
            node(point);
        }
        const QString html = describe(last);
        Log("Generate KML last point data");
        placemarks +=
            QString(KMLPlacemarkEndPointText).arg(html, number(last->longitude), number(last->latitude));
        node(last);
        Log("Assemble KML");
        // The path, with its nodes in route order, goes before the placemarks.
        document += QString(KMLPlacemarkPathText).arg(nodes) + placemarks + KMLFootText;
        kml = document;
    }
    Log("KML generation is finished");
}
