/*
 * Builds map resources for view tests and a route source with canned answers. MapFixture writes
 * into a temporary folder a grey base.png and, for each entry of Layers, a transparent PNG with a
 * 10-by-10 square in that layer's colour, then points RUVANTA_RESOURCES at the folder until it is
 * destroyed. squareOf and colourOf let tests find and check each square. FakeRouteSource answers
 * geolocation, host and ASN lookups from its three hash tables, failing on a miss.
 */
#include "mapfixture.h"

#include <QPainter>

const QColor MapFixture::Base(200, 200, 200);

namespace
{

struct Layer {
    const char *file;
    QColor colour;
};

// The index in this table sets each square's place, so reordering moves the squares.
const Layer Layers[] = {
    {"roads.png", QColor(0, 0, 255)},  {"cntr.png", QColor(255, 0, 0)},   {"states.png", QColor(0, 255, 0)},
    {"caps.png", QColor(255, 255, 0)}, {"ct3m.png", QColor(0, 255, 255)}, {"ct1m.png", QColor(255, 0, 255)},
    {"ct250k.png", QColor(128, 0, 0)}, {"ct75k.png", QColor(0, 128, 0)},  {"ct.png", QColor(0, 0, 128)},
};

} // namespace

MapFixture::MapFixture()
{
    if (!dir.isValid())
        return;
    QImage base(Width, Height, QImage::Format_RGB32);
    base.fill(Base);
    // valid needs every image saved; after the first failure the && skips the remaining saves.
    valid = base.save(dir.path() + "/base.png", "PNG", 80);
    for (const Layer &layer : Layers) {
        QImage image(Width, Height, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        // A square centred on squareOf: for "cntr.png", index 1, the centre is (205, 105) and
        // pixels 200 to 209 are filled on both axes.
        QPainter(&image).fillRect(QRect(squareOf(layer.file) - QPoint(5, 5), QSize(10, 10)), layer.colour);
        valid = valid && image.save(dir.path() + "/" + layer.file, "PNG", 80);
    }
    // Set even when the images are incomplete; folder() ends with a slash.
    qputenv("RUVANTA_RESOURCES", folder().toLocal8Bit());
}

MapFixture::~MapFixture()
{
    qunsetenv("RUVANTA_RESOURCES");
}

QPoint MapFixture::squareOf(const QString &file)
{
    for (int i = 0; i < int(std::size(Layers)); ++i)
        if (file == Layers[i].file)
            return QPoint(105 + 100 * i, 105);
    // An unknown file gives the null point (0, 0).
    return QPoint();
}

QColor MapFixture::colourOf(const QString &file)
{
    for (const Layer &layer : Layers)
        if (file == layer.file)
            return layer.colour;
    return QColor();
}

bool FakeRouteSource::GetGeolocation(int, const QString &ip, double &longitude, double &latitude,
                                     QString &country, QString &state, QString &city)
{
    // Every call counts, misses included.
    ++geolocationQueries;
    const auto it = places.constFind(ip);
    if (it == places.constEnd())
        return false;
    longitude = it->longitude;
    latitude = it->latitude;
    country = it->country;
    state = it->state;
    city = it->city;
    return true;
}

bool FakeRouteSource::GetHost(const QString &ip, QString &host)
{
    const auto it = hosts.constFind(ip);
    if (it == hosts.constEnd())
        return false;
    host = *it;
    return true;
}

bool FakeRouteSource::GetAsn(int, const QString &ip, int &asn)
{
    const auto it = asns.constFind(ip);
    if (it == asns.constEnd())
        return false;
    asn = *it;
    return true;
}

void FakeRouteSource::addTransatlanticPlaces()
{
    places.insert("62.115.42.118", {8.68417, 50.11552, "Germany", "Hesse", "Frankfurt am Main"});
    places.insert("80.239.160.82", {-0.12574, 51.50853, "United Kingdom", "England", "London"});
    places.insert("4.69.148.66", {-74.00597, 40.71427, "United States", "New York", "New York"});
    places.insert("93.184.216.34", {-122.41942, 37.77493, "United States", "California", "San Francisco"});
}
