// The resolver all main windows share: AS numbers and network names, host
// names and geolocations of IPv4 addresses, from caches or background workers.
#pragma once

#include "lookupevents.h"
#include "lookupitems.h"
#include "lrucache.h"
#include "reportresolver.h"

#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <atomic>

struct _velt_session_params;
class GetHostNameThread;
class GeoLocator;
class ResolverThread;

// A query never blocks: it answers from the cache (true) or queues the
// address and returns false; the answer is announced later by a signal that
// names the address, and the caller asks again. Queries may come from any
// thread; the signals are emitted on the resolver's (GUI) thread.
class ASNResolver : public QObject, public ReportResolver
{
    Q_OBJECT

public:
    enum { HostNameThreadCount = 10 };
    // Answers kept per cache. A path has a few dozen repliers, so a user's
    // windows never come near; a week-long Run past load balancers or a
    // host forging replies from fresh addresses stays within a few MB.
    enum { AsnCacheLimit = 10000, HostCacheLimit = 10000, GeoCacheLimit = 10000 };

    ASNResolver(QObject *parent, ASNDSType source);
    ~ASNResolver() override;

    // AS number and network name of `ip`. With `insert`, stores the given
    // answer instead of looking anything up (special-use addresses). A miss
    // without a lookup session queues nothing: such a query is cache only.
    bool GetAsnNetwork(int sessId, const QString &ip, _velt_session_params *session, int &asn,
                       QString &network, bool insert) override;
    bool GetHost(const QString &ip, QString &name) override;
    bool GetGeolocation(int sessId, const QString &ip, double &longitude, double &latitude, QString &country,
                        QString &region, QString &city);

    void SetDataSourcetype(ASNDSType type);
    void SetGetGeo(bool flag);
    void SetGeoDsToWhois(bool flag);

    // A window is about to free its lookup session: its queued requests are
    // dropped and no worker reports to that window any more.
    void ForgetSession(_velt_session_params *session);

    bool event(QEvent *e) override;

    int useCount = 1;                     // main windows using the resolver
    std::atomic<bool> geoAvailable{true}; // cleared by the first failure of a Run
    std::atomic<ASNDSType> dataSource;
    std::atomic<bool> getGeo{false};
    std::atomic<bool> geoDsToWhois{false}; // true: Nedrik, false: NetGeo

signals:
    void ipresolved(const QString &ip);
    void nameaquired(const QString &ip);
    void geolocated(const QString &ip);
    void geounavailable(bool nedrik, int sessId);

private:
    // Tests see which reverse-DNS thread the next miss goes to through
    // ASNResolverTestPeer; the program never asks.
    friend class ASNResolverTestPeer;
    int nextHostThreadIndex() const;

    void cacheAsn(const ResolvedEvent &answer);
    void cacheHost(const HostNameAcquiredEvent &answer);
    void cacheGeo(const GeoLocatedEvent &answer);

    mutable QMutex asnMutex;
    mutable QMutex hostMutex;
    mutable QMutex geoMutex;
    // A later duplicate never replaces the first answer of an address.
    LruCache<ASNItem> asnCache{AsnCacheLimit};        // guarded by asnMutex
    LruCache<HostNameItem> hostCache{HostCacheLimit}; // guarded by hostMutex
    QSet<QString> hostPending;                        // guarded by hostMutex: asked, not answered
    LruCache<GeoItem> geoCache{GeoCacheLimit};        // guarded by geoMutex

    GetHostNameThread *hostNameThreads[HostNameThreadCount];
    GeoLocator *geoLocator;
    ResolverThread *resolverThread;
    int nextHostThread = 0; // guarded by hostMutex
};
