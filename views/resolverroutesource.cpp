/*
 * Answers the map's route queries by forwarding each one to the shared ASNResolver it holds.
 * Geolocation and host pass straight through, while the ASN query asks for the network form and
 * throws the network away.
 */
#include "resolverroutesource.h"

#include "asnresolver.h"

bool ResolverRouteSource::GetGeolocation(int sessId, const QString &ip, double &longitude, double &latitude,
                                         QString &country, QString &state, QString &city)
{
    return resolver->GetGeolocation(sessId, ip, longitude, latitude, country, state, city);
}

bool ResolverRouteSource::GetHost(const QString &ip, QString &host)
{
    return resolver->GetHost(ip, host);
}

bool ResolverRouteSource::GetAsn(int sessId, const QString &ip, int &asn)
{
    // A cache query only: no lookup session, nothing inserted.
    QString network;
    return resolver->GetAsnNetwork(sessId, ip, nullptr, asn, network, false);
}
