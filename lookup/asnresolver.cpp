#include "asnresolver.h"

#include "geolocator.h"
#include "gethostnamethread.h"
#include "resolverthread.h"

#include <QMutexLocker>

ASNResolver::ASNResolver(QObject *parent, ASNDSType source) : QObject(parent), dataSource(source)
{
    for (auto &thread : hostNameThreads) {
        thread = new GetHostNameThread(this);
        thread->start(QThread::InheritPriority);
    }
    geoLocator = new GeoLocator(this);
    geoLocator->start(QThread::InheritPriority);
    resolverThread = new ResolverThread(this, source);
    resolverThread->start(QThread::InheritPriority);
}

ASNResolver::~ASNResolver()
{
    // All workers are told before any is waited for: each finishes only the
    // lookup in hand, and a slow name server costs one time-out, not one per
    // thread and queued address. Answers they posted and that are still
    // waiting in the event queue are discarded with this object.
    resolverThread->requestStop();
    for (auto *thread : hostNameThreads)
        thread->requestStop();
    geoLocator->requestStop();
    delete resolverThread;
    for (auto *thread : hostNameThreads)
        delete thread;
    delete geoLocator;
}

bool ASNResolver::GetAsnNetwork(int sessId, const QString &ip, _velt_session_params *session, int &asn,
                                QString &network, bool insert)
{
    {
        QMutexLocker lock(&asnMutex);
        if (insert) {
            ASNItem item{ip, asn, network, sessId, session};
            boundFields(item);
            asnCache.insertFirst(item);
            return true;
        }
        if (const ASNItem *hit = asnCache.find(ip)) {
            asn = hit->asn;
            network = hit->network;
            return true;
        }
    }
    // A request without a session would only be dropped by the worker, and
    // while queued it would hide a later real request for the address.
    if (session)
        resolverThread->AddNewASNItem(ip, session, sessId);
    return false;
}

bool ASNResolver::GetHost(const QString &ip, QString &name)
{
    GetHostNameThread *worker;
    {
        QMutexLocker lock(&hostMutex);
        if (const HostNameItem *hit = hostCache.find(ip)) {
            name = hit->hostName;
            return true;
        }
        // Views re-ask for every row when they rebuild; one lookup per
        // address is enough.
        if (hostPending.contains(ip))
            return false;
        hostPending.insert(ip);
        worker = hostNameThreads[nextHostThread];
        nextHostThread = (nextHostThread + 1) % HostNameThreadCount;
    }
    worker->AddNewHostNameItem(ip);
    return false;
}

bool ASNResolver::GetGeolocation(int sessId, const QString &ip, double &longitude, double &latitude,
                                 QString &country, QString &region, QString &city)
{
    {
        QMutexLocker lock(&geoMutex);
        if (const GeoItem *hit = geoCache.find(ip)) {
            longitude = hit->longitude;
            latitude = hit->latitude;
            country = hit->country;
            region = hit->region;
            city = hit->city;
            return true;
        }
    }
    // With Nedrik for both, the coordinates come with the AS bulk lookup:
    // the one under way for the address, or one asked for it now (its AS
    // number may be cached from before places were wanted).
    if (geoDsToWhois.load() && dataSource.load() == NedrikSource)
        resolverThread->AddNewGeoItem(ip, sessId);
    else
        geoLocator->AddNewGeoItem(ip, sessId);
    return false;
}

void ASNResolver::SetDataSourcetype(ASNDSType type)
{
    const ASNDSType previous = dataSource.exchange(type);
    resolverThread->dataSource.store(type);
    if (previous != type) {
        QMutexLocker lock(&asnMutex);
        asnCache.clear();
    }
}

void ASNResolver::SetGetGeo(bool flag)
{
    getGeo.store(flag);
    resolverThread->getGeo.store(flag);
}

void ASNResolver::SetGeoDsToWhois(bool flag)
{
    const bool previous = geoDsToWhois.exchange(flag);
    resolverThread->geoDsToWhois.store(flag);
    geoLocator->geoDsToWhois.store(flag);
    if (previous != flag) {
        QMutexLocker lock(&geoMutex);
        geoCache.clear();
    }
}

void ASNResolver::ForgetSession(_velt_session_params *session)
{
    if (session)
        resolverThread->DropSession(session);
}

int ASNResolver::nextHostThreadIndex() const
{
    QMutexLocker lock(&hostMutex);
    return nextHostThread;
}

bool ASNResolver::event(QEvent *e)
{
    takeHandedOver(e);
    switch (static_cast<int>(e->type())) {
    case ResolvedEventType: cacheAsn(*static_cast<ResolvedEvent *>(e)); return true;
    case HostNameAcquiredEventType: cacheHost(*static_cast<HostNameAcquiredEvent *>(e)); return true;
    case GeoLocatedEventType: cacheGeo(*static_cast<GeoLocatedEvent *>(e)); return true;
    case GeoUnavailableEventType:
        emit geounavailable(geoDsToWhois.load(), static_cast<GeoUnavailableEvent *>(e)->sessId);
        return true;
    default: return QObject::event(e);
    }
}

// The cache mutexes are released before a signal goes out: the slots query
// the resolver again.

namespace
{

// Stores an answer, its texts cut to their bounds, under its cache's mutex
// unless the cache holds one for that address already (the first answer
// stays), and takes the address off the pending set when there is one; true
// when the answer was stored.
template <typename Item>
bool storeFirstAnswer(QMutex &mutex, LruCache<Item> &cache, Item item, QSet<QString> *pending = nullptr)
{
    boundFields(item);
    QMutexLocker lock(&mutex);
    if (pending)
        pending->remove(item.ip);
    return cache.insertFirst(item);
}

} // namespace

void ASNResolver::cacheAsn(const ResolvedEvent &answer)
{
    const ASNItem &item = answer.item;
    // An answer of a source switched away from while it was in flight would
    // put the old source's names into the new source's cache.
    const bool stored =
        item.asn != 0 && answer.source == dataSource.load() && storeFirstAnswer(asnMutex, asnCache, item);
    // Released only once the answer is in the cache: a query from another
    // thread in between would otherwise find the address neither cached nor
    // pending and queue a second lookup of it.
    resolverThread->Answered(item.ip);
    if (stored)
        emit ipresolved(item.ip);
}

void ASNResolver::cacheHost(const HostNameAcquiredEvent &answer)
{
    const HostNameItem &item = answer.item;
    if (storeFirstAnswer(hostMutex, hostCache, item, &hostPending))
        emit nameaquired(item.ip);
}

void ASNResolver::cacheGeo(const GeoLocatedEvent &answer)
{
    const GeoItem &item = answer.item;
    const bool stored = answer.nedrik == geoDsToWhois.load() && storeFirstAnswer(geoMutex, geoCache, item);
    // Stored first, released then, as with AS numbers.
    geoLocator->Answered(item.ip);
    if (stored)
        emit geolocated(item.ip);
}
