// The resolver's registry worker: AS numbers and network names by bulk
// whois lookups.
#pragma once

#include "lookupitems.h"
#include "workerthread.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QVector>
#include <atomic>
#include <deque>
#include <memory>

class ASNResolver;
struct _velt_session_params;
struct _whois_bulk;
struct _whois_bulk_ext;
struct _whois_context;

// A name from a fixed field of a bulk record (terminated, or filling the
// field): UTF-8 when its bytes are valid UTF-8, a character cut by the
// field's end left out; Latin-1 otherwise (older registry records).
QString registryText(const char *field, size_t size);

// Collects queued addresses into batches of up to 1024 and asks the chosen
// registry for all of them in one exchange.
class ResolverThread : public WorkerThread
{
    Q_OBJECT

public:
    enum { BatchSize = 1024 };

    ResolverThread(ASNResolver *owner, ASNDSType source);
    ~ResolverThread() override;

    // Queues an address unless it is queued or being looked up already.
    // `session` is the asking window's lookup session and must not be null.
    void AddNewASNItem(const QString &ip, _velt_session_params *session, int sessId);
    // Asks for the place of `ip` (which the extended bulk lookup brings)
    // when no lookup of it is queued or under way already. Such a request
    // belongs to no window: a failure of it warns nobody.
    void AddNewGeoItem(const QString &ip, int sessId);
    // The resolver has handled the answer of `ip`: it may be asked again.
    void Answered(const QString &ip);
    // Drops the queued requests of a window's lookup session and makes sure
    // nothing reports to that window any more; returns once that holds.
    void DropSession(_velt_session_params *session);

    // Where a failed bulk lookup is reported (warning -26, with the lookup
    // session of the window to warn). By default the GUI's error handler,
    // whatever callbacks the engine has installed; nullptr restores it.
    using WarningHandler = void (*)(_velt_session_params *session, int code, void *param);
    static void setWarningHandler(WarningHandler handler);

    // Copies of the resolver's settings, read at the start of each batch.
    std::atomic<ASNDSType> dataSource;
    std::atomic<bool> getGeo{false};
    std::atomic<bool> geoDsToWhois{false};

    // One address's answer of a bulk lookup.
    struct Answer {
        int asn = 0;
        QString network;
        GeoItem place; // without a position at 0/0
    };

protected:
    void runJob() override;

private:
    // One bulk exchange; false when the registry did not answer. `anyGeo`
    // tells whether an extended answer held any geolocation field.
    bool lookup(ASNDSType source, bool extended, const QVector<quint32> &addresses, QVector<Answer> &answers,
                bool &anyGeo);
    void warnLookupFailed(ASNDSType source);

    ASNResolver *owner;
    QMutex queueMutex;
    std::deque<ASNItem> queue; // guarded by queueMutex
    QSet<QString> pending;     // guarded: queued, in flight, or not yet stored
    // guarded: the other windows' sessions that asked for a queued address,
    // so that the request outlives the window that queued it
    QHash<QString, QList<_velt_session_params *>> otherAskers;
    QList<_velt_session_params *> batchSessions; // guarded: sessions of the running batch, in use order
    _whois_context *registry = nullptr;          // this thread's own registry context
    // 1024 entries each: too large for the stack, kept for the thread's life.
    std::unique_ptr<_whois_bulk> bulk;
    std::unique_ptr<_whois_bulk_ext> bulkExt;
    // The registry client reports through a session record; this private one
    // keeps the worker from writing the windows' records.
    _velt_session_params *messageSession;
};
