// The resolver's geolocation worker: HTTP queries to NetGeo or Nedrik.
#pragma once

#include "lookupitems.h"
#include "workerthread.h"

#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <deque>

class ASNResolver;

// Asks for up to 50 addresses per HTTP/1.0 request and posts one
// GeoLocatedEvent per located address to the resolver.
class GeoLocator : public WorkerThread
{
    Q_OBJECT

public:
    enum { BatchSize = 50 };

    struct Endpoint {
        QString host; // also the Host header
        quint16 port;
    };

    explicit GeoLocator(ASNResolver *owner);
    ~GeoLocator() override;

    // Queues an address unless it is queued or being asked already.
    void AddNewGeoItem(const QString &ip, int sessId);
    // The resolver has stored the answer of `ip`: it may be asked again.
    void Answered(const QString &ip);

    // What one request brought back.
    struct Reply {
        QList<GeoItem> answers;  // records of asked addresses; without a position at 0/0
        int latitudeRecords = 0; // 0: the service gave no data (or could not be reached)
        bool complete = false;   // the service answered "200" and the reply was not cut short by us
    };

    // One request each.
    Reply CaidaQuery(const QStringList &addresses);
    Reply NedrikQuery(const QStringList &addresses);

    std::atomic<bool> geoDsToWhois{false}; // true: Nedrik, false: NetGeo

    // Where the services are; tests point them at a loopback peer.
    static Endpoint netGeoEndpoint();
    static Endpoint nedrikEndpoint();
    static void setNetGeoEndpoint(const Endpoint &endpoint);
    static void setNedrikEndpoint(const Endpoint &endpoint);

    // Bounds of one query, so that no server can hold the worker for long.
    struct Limits {
        int connectMs = 30000;   // connection, and writing the request
        int firstDataMs = 30000; // the first byte of the reply
        int idleMs = 5000;       // silence that ends the reply
        int replyMs = 60000;     // the whole reply
        qint64 maxBytes = 1 << 20;
    };
    static Limits limits();
    static void setLimits(const Limits &limits); // tests shorten them

protected:
    void runJob() override;

private:
    struct Request {
        QString ip;
        int sessId;
    };

    Reply query(const Endpoint &endpoint, const QByteArray &path, bool nedrik, const QStringList &addresses);

    ASNResolver *owner;
    QMutex queueMutex;
    std::deque<Request> queue; // guarded by queueMutex
    QSet<QString> pending;     // guarded by queueMutex: queued, asked, or answered but not yet stored
};
