#pragma once

#include <QString>

// What the map asks the shared resolver about the hops of its route. Each
// call answers from the resolver's caches at once: true with the values
// filled, or false after queuing the address (the answer then arrives through
// the resolver's signals, which reach the map's slots).
class MapRouteSource
{
public:
    virtual ~MapRouteSource() = default;
    virtual bool GetGeolocation(int sessId, const QString &ip, double &longitude, double &latitude,
                                QString &country, QString &state, QString &city) = 0;
    virtual bool GetHost(const QString &ip, QString &host) = 0;
    virtual bool GetAsn(int sessId, const QString &ip, int &asn) = 0;
};
