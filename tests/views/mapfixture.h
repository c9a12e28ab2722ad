#pragma once

#include "maproutesource.h"

#include <QHash>
#include <QImage>
#include <QPoint>
#include <QString>
#include <QTemporaryDir>

// Small layer images in a temporary folder that RUVANTA_RESOURCES points
// at: a plain grey base and, per layer, one coloured square at its own place.
class MapFixture
{
public:
    static constexpr int Width = 5000;
    static constexpr int Height = 3000;
    static const QColor Base;

    MapFixture();
    ~MapFixture();
    bool isValid() const { return valid; }
    QString folder() const { return dir.path() + "/"; }

    // Where the square of a layer file lies (its centre).
    static QPoint squareOf(const QString &file);
    static QColor colourOf(const QString &file);

private:
    QTemporaryDir dir;
    bool valid = false;
};

// The resolver's caches as the map sees them: geolocations known up front or
// added later (then announced by the test calling the map's slot).
class FakeRouteSource : public MapRouteSource
{
public:
    struct Place {
        double longitude, latitude;
        QString country, state, city;
    };
    QHash<QString, Place> places;
    QHash<QString, QString> hosts;
    QHash<QString, int> asns;
    int geolocationQueries = 0;

    // Frankfurt, London, New York and San Francisco for the public hops of
    // addTransatlanticTrace.
    void addTransatlanticPlaces();

    bool GetGeolocation(int sessId, const QString &ip, double &longitude, double &latitude, QString &country,
                        QString &state, QString &city) override;
    bool GetHost(const QString &ip, QString &host) override;
    bool GetAsn(int sessId, const QString &ip, int &asn) override;
};
