// Draws the ten map layer images from the JSON made by extract.js.
// Usage: mapgen MAPDATA.json OUTPUT-FOLDER
// Every geographic point goes through the widget's own projection, so a
// route drawn by the map lands on the shapes and cities of these images.

#include "labelplacer.h"
#include "mapprojection.h"
#include "quantize.h"

#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>
#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace MapProjection;

namespace
{

const QColor Sea(170, 205, 230);
const QColor Land(242, 238, 226);
const QColor Coast(96, 135, 170);
const QColor Border(150, 120, 140);
const QColor CountryText(90, 70, 55);
const QColor StateText(120, 90, 140);
const QColor CityText(30, 30, 30);
const QColor CapitalMarker(200, 20, 30);
const QColor CityMarker(40, 40, 40);

// Mercator runs to infinity at the poles; these latitudes lie far outside the
// image anyway.
double clampLatitude(double lat)
{
    return std::clamp(lat, -89.0, 89.0);
}

// JSON points are [longitude, latitude] arrays; the shift is added to longitude before ProjectX so
// one point can be drawn a full turn east or west, while latitude is clamped before ProjectY.
QPointF project(const QJsonArray &lonLat, double shift)
{
    return QPointF(ProjectX(lonLat.at(0).toDouble() + shift),
                   ProjectY(clampLatitude(lonLat.at(1).toDouble())));
}

QPolygonF projectRing(const QJsonArray &ring, double shift)
{
    QPolygonF polygon;
    polygon.reserve(ring.size());
    for (const QJsonValue &p : ring)
        polygon.append(project(p.toArray(), shift));
    return polygon;
}

// A shape is drawn where it lies and once more 360 degrees east and west: the
// image reaches beyond the date line, and shapes that cross it run past 180.
const double Shifts[] = {-360.0, 0.0, 360.0};

// Odd-even filling turns every ring lying inside another into a hole, so inner rings of a polygon
// are left unfilled whatever their winding direction.
QPainterPath polygonPath(const QJsonArray &polygon, double shift)
{
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    for (const QJsonValue &ring : polygon)
        path.addPolygon(projectRing(ring.toArray(), shift));
    return path;
}

// Overlay layers start fully transparent so only what is drawn on them covers the base image.
QImage blankLayer()
{
    QImage image(FullWidth, FullHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// A failed write ends the program with status 1, so the layers after it are never written; each
// written path is printed to standard output.
void save(const QImage &image, const QString &folder, const QString &name)
{
    const QString file = folder + "/" + name;
    if (!toPaletteImage(image).save(file, "PNG", 9)) {
        std::fprintf(stderr, "mapgen: cannot write %s\n", qPrintable(file));
        std::exit(1);
    }
    std::printf("%s\n", qPrintable(file));
}

QImage drawBase(const QJsonObject &data)
{
    QImage image(FullWidth, FullHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Sea);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Each pass draws land, then lakes in sea colour over it, then coast and border lines, so
    // lakes cut holes into land and lines stay on top within that pass.
    for (double shift : Shifts) {
        p.setBrush(Land);
        for (const QJsonValue &country : data["countries"].toArray())
            for (const QJsonValue &polygon : country["polygons"].toArray())
                p.drawPath(polygonPath(polygon.toArray(), shift));
        p.setBrush(Sea);
        p.setPen(QPen(Coast, 0.8));
        for (const QJsonValue &lake : data["lakes"].toArray())
            p.drawPath(polygonPath(lake.toArray(), shift));
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Coast, 1.0));
        for (const QJsonValue &line : data["coast"].toArray())
            p.drawPolyline(projectRing(line.toArray(), shift));
        p.setPen(QPen(Border, 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        for (const QJsonValue &line : data["borders"].toArray())
            p.drawPolyline(projectRing(line.toArray(), shift));
        // The next pass sets only the brush for land, so without clearing the pen here land would
        // be outlined with the border pen.
        p.setPen(Qt::NoPen);
    }
    return image;
}

// Draws text with a light halo so that it stays readable over coasts and
// borders.
void drawLabel(QPainter &p, const QRectF &box, const QString &text, const QFont &font, const QColor &colour)
{
    QPainterPath path;
    const QFontMetricsF fm(font);
    // The text baseline sits one pixel inside the box, matching the two-pixel padding textBox
    // adds.
    path.addText(box.left() + 1, box.top() + 1 + fm.ascent(), font, text);
    p.setBrush(Qt::NoBrush);
    // The wide translucent white stroke goes first and the fill second, so the halo shows only
    // around the glyphs, not over them.
    p.setPen(QPen(QColor(255, 255, 255, 200), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(path);
}

QRectF textBox(const QString &text, const QFont &font)
{
    const QFontMetricsF fm(font);
    // Box at the origin with one pixel of padding on each side; callers move it into place.
    return QRectF(0, 0, fm.horizontalAdvance(text) + 2, fm.height() + 2);
}

bool insideImage(const QRectF &r)
{
    // The whole box must lie inside; touching the image edge is allowed.
    return r.left() >= 0 && r.top() >= 0 && r.right() <= FullWidth && r.bottom() <= FullHeight;
}

// The point of a polygon farthest from its outline, sampled on a grid: the
// place where a name fits best.
QPointF labelPoint(const QPainterPath &shape, const QVector<QPolygonF> &rings)
{
    // Samples 39 by 39 interior points of the bounding box; if none falls inside the shape, the
    // box centre is returned.
    const QRectF bounds = shape.boundingRect();
    QPointF best = bounds.center();
    double bestDistance = -1;
    const int steps = 40;
    for (int i = 1; i < steps; ++i)
        for (int j = 1; j < steps; ++j) {
            const QPointF c(bounds.left() + bounds.width() * i / steps,
                            bounds.top() + bounds.height() * j / steps);
            if (!shape.contains(c))
                continue;
            // For each inside sample, d becomes its distance to the nearest segment of any ring,
            // holes included. Example: a=(0,0), b=(10,0), c=(4,3) gives t=0.4, q=(0,-3), d=3.
            double d = 1e18;
            for (const QPolygonF &ring : rings)
                for (int k = 0; k + 1 < ring.size(); ++k) {
                    const QPointF a = ring[k], b = ring[k + 1], ab = b - a;
                    const double len2 = QPointF::dotProduct(ab, ab);
                    // t is the clamped position of the foot of the perpendicular along the
                    // segment; a zero-length segment is measured from its single point a.
                    const double t =
                        len2 > 0 ? std::clamp(QPointF::dotProduct(c - a, ab) / len2, 0.0, 1.0) : 0.0;
                    const QPointF q = a + t * ab - c;
                    d = std::min(d, std::hypot(q.x(), q.y()));
                }
            if (d > bestDistance) {
                bestDistance = d;
                best = c;
            }
        }
    return best;
}

QImage drawCountryNames(const QJsonObject &data, LabelPlacer &placer)
{
    struct Name {
        QString text;
        QPointF at;
        double area;
    };
    QVector<Name> names;
    for (const QJsonValue &country : data["countries"].toArray()) {
        const QString text = country["name"].toString();
        if (text.isEmpty())
            continue;
        // The largest piece of the country carries its name.
        QPainterPath largest;
        QVector<QPolygonF> largestRings;
        double largestArea = 0;
        for (const QJsonValue &polygon : country["polygons"].toArray()) {
            QVector<QPolygonF> rings;
            for (const QJsonValue &ring : polygon.toArray())
                rings.append(projectRing(ring.toArray(), 0.0));
            // Polygons are projected without a shift, and one whose outer ring lies wholly off the
            // image cannot carry the name.
            if (rings.isEmpty())
                continue;
            const QRectF b = rings[0].boundingRect();
            if (b.right() < 0 || b.left() > FullWidth || b.bottom() < 0 || b.top() > FullHeight)
                continue;
            // Shoelace area of the outer ring in square pixels; holes are not subtracted. Example:
            // square (0,0),(10,0),(10,10),(0,10),(0,0) sums to 200, giving 100.
            double area = 0;
            const QPolygonF &outer = rings[0];
            for (int k = 0; k + 1 < outer.size(); ++k)
                area += outer[k].x() * outer[k + 1].y() - outer[k + 1].x() * outer[k].y();
            area = std::abs(area) / 2;
            if (area > largestArea) {
                largestArea = area;
                largestRings = rings;
                largest = QPainterPath();
                largest.setFillRule(Qt::OddEvenFill);
                for (const QPolygonF &r : rings)
                    largest.addPolygon(r);
            }
        }
        // Countries whose largest visible piece is under 20 square pixels get no name, as do
        // countries with no on-image piece, since largestArea stays 0.
        if (largestArea < 20)
            continue;
        names.append({text, labelPoint(largest, largestRings), largestArea});
    }
    // Larger countries are placed first and win contested space; equal areas keep their JSON
    // order.
    std::stable_sort(names.begin(), names.end(),
                     [](const Name &a, const Name &b) { return a.area > b.area; });

    QImage image = blankLayer();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    for (const Name &n : names) {
        QFont font("DejaVu Sans");
        font.setBold(true);
        // Area tiers pick the size, e.g. 30000 square pixels is above 20000 but not 150000, so 12
        // pixels.
        font.setPixelSize(n.area > 150000 ? 15 : n.area > 20000 ? 12 : n.area > 2000 ? 10 : 9);
        QRectF box = textBox(n.text, font);
        box.moveCenter(n.at);
        // A name that would leave the image or overlap anything already taken is dropped, not
        // moved.
        if (!insideImage(box) || !placer.isFree(box))
            continue;
        placer.take(box);
        drawLabel(p, box, n.text, font, CountryText);
    }
    return image;
}

QImage drawStateNames(const QJsonObject &data, LabelPlacer &placer)
{
    QJsonArray states = data["states"].toArray();
    QVector<QJsonObject> sorted;
    for (const QJsonValue &s : states)
        sorted.append(s.toObject());
    // Lower rank is placed first; a missing rank reads as 0.
    std::stable_sort(sorted.begin(), sorted.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return a["rank"].toInt() < b["rank"].toInt();
    });
    QImage image = blankLayer();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font("DejaVu Sans");
    font.setItalic(true);
    font.setPixelSize(9);
    for (const QJsonObject &s : sorted) {
        const QString text = s["name"].toString();
        // Each copy of the name whose shifted longitude falls between WestLongitude and
        // EastLongitude is placed on its own, so one state can be labelled more than once.
        for (double shift : Shifts) {
            const double lon = s["lon"].toDouble() + shift;
            if (lon < WestLongitude() || lon > EastLongitude())
                continue;
            QRectF box = textBox(text, font);
            box.moveCenter(QPointF(ProjectX(lon), ProjectY(clampLatitude(s["lat"].toDouble()))));
            if (!insideImage(box) || !placer.isFree(box))
                continue;
            placer.take(box);
            drawLabel(p, box, text, font, StateText);
        }
    }
    return image;
}

struct CityBand {
    const char *file;
    qint64 minimum;
};

// Places one city: its marker on the exact projected pixel and its name at
// the first free spot around it. A city whose name fits nowhere is left out.
void drawCity(QPainter &p, LabelPlacer &placer, const QJsonObject &city, double shift, bool capital,
              double radius, const QFont &font)
{
    const double lon = city["lon"].toDouble() + shift;
    if (lon < WestLongitude() || lon > EastLongitude())
        return;
    // Snapping to the centre of the truncated pixel puts the marker on a whole pixel; e.g. 123.7
    // becomes 123.5.
    const double x = std::trunc(ProjectX(lon)) + 0.5;
    const double y = std::trunc(ProjectY(clampLatitude(city["lat"].toDouble()))) + 0.5;
    if (x < 0 || y < 0 || x > FullWidth || y > FullHeight)
        return;
    // The marker's box is one pixel wider than the marker on every side; it must be free, but is
    // taken only once a label fits, so an unlabelled city reserves nothing.
    const QRectF marker(x - radius - 1, y - radius - 1, 2 * radius + 2, 2 * radius + 2);
    if (!placer.isFree(marker))
        return;
    const QString text = city["name"].toString();
    const QRectF size = textBox(text, font);
    // Tried in order: right, left, above, below, then the upper-right, lower-right, upper-left and
    // lower-left corners. With radius 3 the gap is 5, so a right-hand label starts 5 pixels right
    // of the centre.
    const double gap = radius + 2;
    const QPointF offsets[] = {
        {gap, -size.height() / 2},
        {-gap - size.width(), -size.height() / 2},
        {-size.width() / 2, -gap - size.height()},
        {-size.width() / 2, gap},
        {gap - 1, -size.height() + 1},
        {gap - 1, -1},
        {-gap - size.width() + 1, -size.height() + 1},
        {-gap - size.width() + 1, -1},
    };
    for (const QPointF &offset : offsets) {
        // The label is not tested against its own marker box, which is still untaken here.
        const QRectF box = size.translated(QPointF(x, y) + offset);
        if (!insideImage(box) || !placer.isFree(box))
            continue;
        placer.take(marker);
        placer.take(box);
        p.setPen(QPen(Qt::white, 1.0));
        p.setBrush(capital ? CapitalMarker : CityMarker);
        if (capital)
            p.drawRect(QRectF(x - radius, y - radius, 2 * radius, 2 * radius));
        else
            p.drawEllipse(QPointF(x, y), radius, radius);
        drawLabel(p, box, text, font, CityText);
        return;
    }
}

QImage drawCities(const QVector<QJsonObject> &cities, LabelPlacer &placer, bool capitals, qint64 minimum,
                  qint64 below, double radius, int pixelSize, bool bold)
{
    QImage image = blankLayer();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font("DejaVu Sans");
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    // Cities are tried in JSON order, so within a layer an earlier city wins contested space.
    for (const QJsonObject &city : cities) {
        // The population is read as a JSON number and truncated.
        const qint64 population = qint64(city["pop"].toDouble());
        // Capitals are drawn whatever their population, with minimum and below ignored; other
        // cities keep only minimum <= population < below, so 1000000 belongs to the 1M layer, not
        // the 250k one.
        if (city["capital"].toBool() != capitals)
            continue;
        if (!capitals && (population < minimum || population >= below))
            continue;
        for (double shift : Shifts)
            drawCity(p, placer, city, shift, capitals, radius, font);
    }
    return image;
}

} // namespace

int main(int argc, char **argv)
{
    // Set before QGuiApplication is built, so fonts and painting work without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: mapgen MAPDATA.json OUTPUT-FOLDER\n");
        return 2;
    }
    QFile in(argv[1]);
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "mapgen: cannot read %s\n", argv[1]);
        return 1;
    }
    // Unparsable input yields an empty object, so every layer is drawn empty without an error.
    const QJsonObject data = QJsonDocument::fromJson(in.readAll()).object();
    const QString out = argv[2];

    QVector<QJsonObject> cities;
    for (const QJsonValue &c : data["cities"].toArray())
        cities.append(c.toObject());

    save(drawBase(data), out, "base.png");
    // The roads layer is written fully transparent.
    save(blankLayer(), out, "roads.png");

    // Labels are placed in priority order across all layers that can be
    // shown together, so none of them overlaps another.
    LabelPlacer placer;
    // Order: countries, capitals, then cities by falling population, with state names slotted
    // after the 250k layer, so states yield to larger cities but block smaller towns.
    save(drawCountryNames(data, placer), out, "cntr.png");
    save(drawCities(cities, placer, true, 0, 0, 3.0, 11, true), out, "caps.png");
    save(drawCities(cities, placer, false, 3000000, INT64_MAX, 3.0, 11, true), out, "ct3m.png");
    save(drawCities(cities, placer, false, 1000000, 3000000, 2.5, 10, false), out, "ct1m.png");
    save(drawCities(cities, placer, false, 250000, 1000000, 2.0, 9, false), out, "ct250k.png");
    save(drawStateNames(data, placer), out, "states.png");
    save(drawCities(cities, placer, false, 75000, 250000, 1.8, 9, false), out, "ct75k.png");
    save(drawCities(cities, placer, false, 20000, 75000, 1.5, 8, false), out, "ct.png");
    return 0;
}
