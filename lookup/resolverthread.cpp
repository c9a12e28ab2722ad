#include "resolverthread.h"

#include "asnresolver.h"
#include "velt.h"

#include <QCoreApplication>
#include <QMutexLocker>

ResolverThread::ResolverThread(ASNResolver *owner, ASNDSType source)
    : dataSource(source), owner(owner), messageSession(new _velt_session_params{})
{
}

ResolverThread::~ResolverThread()
{
    stopWorker();
    delete messageSession;
}

void ResolverThread::AddNewASNItem(const QString &ip, _velt_session_params *session, int sessId)
{
    if (!session)
        return;
    {
        QMutexLocker lock(&queueMutex);
        if (pending.contains(ip))
            return;
        pending.insert(ip);
        ASNItem request;
        request.ip = ip;
        request.session = session;
        request.sessId = sessId;
        queue.push_back(request);
    }
    doWork();
}

void ResolverThread::Answered(const QString &ip)
{
    QMutexLocker lock(&queueMutex);
    pending.remove(ip);
}

void ResolverThread::DropSession(_velt_session_params *session)
{
    // The failure warning is sent under queueMutex, so once this returns no
    // call into that window is running or can start.
    QMutexLocker lock(&queueMutex);
    for (auto it = queue.begin(); it != queue.end();) {
        if (it->session == session) {
            pending.remove(it->ip);
            it = queue.erase(it);
        } else {
            ++it;
        }
    }
    batchSessions.removeAll(session);
}

void ResolverThread::runJob()
{
    while (!aborted()) {
        ASNDSType source;
        bool extended;
        QVector<ASNItem> batch;
        QVector<quint32> addresses;
        QVector<ASNItem> malformed;
        {
            QMutexLocker lock(&queueMutex);
            source = dataSource.load();
            extended = source == NedrikSource && getGeo.load() && geoDsToWhois.load();
            batchSessions.clear();
            while (!queue.empty() && batch.size() < BatchSize) {
                ASNItem request = queue.front();
                queue.pop_front();
                quint32 address;
                if (!parseIPv4(request.ip, &address)) {
                    malformed.append(request);
                    continue;
                }
                addresses.append(address);
                batchSessions.removeAll(request.session);
                batchSessions.append(request.session);
                batch.append(request);
            }
        }
        // Text that is no address gets the answer "unknown" without a lookup.
        for (const ASNItem &request : std::as_const(malformed)) {
            auto *answer = new ResolvedEvent(source);
            answer->item.ip = request.ip;
            answer->item.session = request.session;
            QCoreApplication::postEvent(owner, answer);
        }
        if (batch.isEmpty()) {
            if (malformed.isEmpty())
                return;
            continue;
        }

        QVector<Answer> answers(batch.size());
        bool anyGeo = false;
        if (!lookup(source, extended, addresses, answers, anyGeo))
            warnLookupFailed(source);
        if (extended && !anyGeo && owner->geoAvailable.exchange(false)) {
            auto *unavailable = new GeoUnavailableEvent;
            unavailable->sessId = batch.last().sessId;
            QCoreApplication::postEvent(owner, unavailable);
        }

        for (int i = 0; i < batch.size(); ++i) {
            auto *answer = new ResolvedEvent(source);
            answer->item.ip = batch[i].ip;
            answer->item.asn = answers[i].asn;
            answer->item.network = answers[i].network;
            answer->item.session = batch[i].session;
            QCoreApplication::postEvent(owner, answer);
            if (extended && answers[i].located) {
                auto *place = new GeoLocatedEvent(true);
                place->item = answers[i].place;
                place->item.ip = batch[i].ip;
                QCoreApplication::postEvent(owner, place);
            }
        }
        QMutexLocker lock(&queueMutex);
        batchSessions.clear();
    }
}

void ResolverThread::warnLookupFailed(ASNDSType source)
{
    QMutexLocker lock(&queueMutex);
    if (batchSessions.isEmpty())
        return; // every window of the batch has gone
    // The warning names the service by the session's AS-source flags; they
    // are set on our own record, since windows' records are shared with
    // other threads.
    messageSession->host = batchSessions.last()->host;
    messageSession->as_radb = 0;
    messageSession->as_cymru = source == CymruSource;
    messageSession->as_ris = source == RisSource;
    VeltErrHandler.load()(messageSession, ERR_AS_LOOKUP, nullptr);
    messageSession->host = nullptr;
}

bool ResolverThread::lookup(ASNDSType source, bool extended, const QVector<quint32> &addresses,
                            QVector<Answer> &answers, bool &anyGeo)
{
    // The registry client's bulk lookups are wired in here once it lands.
    Q_UNUSED(source);
    Q_UNUSED(extended);
    Q_UNUSED(addresses);
    Q_UNUSED(answers);
    anyGeo = false;
    ++exchangeCount;
    return true;
}
