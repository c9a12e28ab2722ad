/*
 * Declares a map route source that keeps the resolver pointer it was built with, unchanged, and
 * does no null check in the forwarding calls, so a non-null resolver must be passed.
 */
#pragma once

#include "maproutesource.h"

class ASNResolver;

// The map's questions answered by the shared resolver's caches.
class ResolverRouteSource : public MapRouteSource
{
public:
    explicit ResolverRouteSource(ASNResolver *resolver) : resolver(resolver) {}

    bool GetGeolocation(int sessId, const QString &ip, double &longitude, double &latitude, QString &country,
                        QString &state, QString &city) override;
    bool GetHost(const QString &ip, QString &host) override;
    bool GetAsn(int sessId, const QString &ip, int &asn) override;

private:
    ASNResolver *resolver;
};
