/*
 * Turns queued IPv4 addresses into bulk whois lookups on the worker thread and posts each answer
 * to the owning resolver as an event. Callers queue work with AddNewASNItem or AddNewGeoItem;
 * runJob takes up to BatchSize requests under queueMutex, asks one registry in a single exchange,
 * and posts the results outside the lock. The set of pending addresses keeps an address from being
 * queued twice until Answered clears it, and otherAskers and batchSessions track which windows
 * still wait. DropSession and warnLookupFailed both hold queueMutex, so a window that has been
 * dropped is never warned afterwards.
 */
#include "resolverthread.h"

#include "asnresolver.h"
#include "rvtcallbacks.h"
#include "velt.h"
#include "whois.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QStringDecoder>
#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{

// The handler that warnLookupFailed reads on the worker thread while setWarningHandler may replace
// it from another thread, hence atomic; it starts as the GUI's handler.
std::atomic<ResolverThread::WarningHandler> warningHandler{RVTErrorHandler};

} // namespace

namespace
{

// Bytes at the end of `bytes` that begin a UTF-8 sequence without finishing it.
qsizetype cutSequence(QByteArrayView bytes)
{
    // At most three bytes are examined, because a lead byte of a four-byte sequence that is still
    // missing bytes can stand at most three places from the end.
    for (qsizetype back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((byte & 0xC0) == 0x80)
            continue; // a continuation byte: its lead is further back
        // The byte is a lead byte: it starts a sequence of four, three or two bytes, or it is a
        // plain one-byte character.
        const qsizetype needed = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        // The sequence is cut when it needs more bytes than remain. For example, a text ending in
        // E2 82 skips 82 as a continuation, finds E2 at back 2, which needs 3, and so returns 2; a
        // text ending in an ASCII byte returns 0.
        return needed > back ? back : 0;
    }
    // Three continuation bytes in a row end the loop with nothing to cut: either their lead is a
    // complete four-byte sequence, or the text is malformed and the decoder reports it.
    return 0;
}

} // namespace

QString registryText(const char *field, size_t size)
{
    // The field need not hold a terminator, so the length is capped at the field size.
    const auto length = static_cast<qsizetype>(strnlen(field, size));
    QByteArrayView bytes(field, length);
    // The engine cuts a name to its field by bytes, which may split a character.
    if (static_cast<size_t>(length) + 1 >= size)
        bytes.chop(cutSequence(bytes));
    // A stateless decoder treats the bytes as one whole text and reports bad bytes through
    // hasError.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    // The Latin-1 fallback decodes the whole unchopped length, because every byte is a valid
    // Latin-1 character.
    return utf8.hasError() ? QString::fromLatin1(field, length) : text;
}

void ResolverThread::setWarningHandler(WarningHandler handler)
{
    warningHandler.store(handler ? handler : RVTErrorHandler);
}

ResolverThread::ResolverThread(ASNResolver *owner, ASNDSType source)
    : dataSource(source), owner(owner), bulk(new _whois_bulk), bulkExt(new _whois_bulk_ext),
      messageSession(new _velt_session_params{})
{
}

ResolverThread::~ResolverThread()
{
    // The worker is stopped first, so that no batch is still using the registry context or
    // messageSession when they are released.
    stopWorker();
    if (registry)
        w_close(registry);
    delete messageSession;
}

void ResolverThread::AddNewASNItem(const QString &ip, _velt_session_params *session, int sessId)
{
    // Without a session there is nobody to name in the answer or to warn.
    if (!session)
        return;
    {
        QMutexLocker lock(&queueMutex);
        // The address is queued, in flight, or waiting to be stored. Only a request that is still
        // queued can gain a window; otherwise the call changes nothing.
        if (pending.contains(ip)) {
            const auto queued = std::find_if(queue.begin(), queue.end(),
                                             [&](const ASNItem &request) { return request.ip == ip; });
            if (queued != queue.end() && !queued->session) {
                queued->session = session; // a place-only request becomes this window's
            } else if (queued != queue.end() && queued->session != session) {
                QList<_velt_session_params *> &others = otherAskers[ip];
                // Each window is listed once, so that DropSession can hand the request to each of
                // them in turn.
                if (!others.contains(session))
                    others.append(session);
            }
            return;
        }
        pending.insert(ip);
        ASNItem request;
        request.ip = ip;
        request.session = session;
        request.sessId = sessId;
        queue.push_back(request);
    }
    // The worker is woken only after the lock is released, and only for a new request.
    doWork();
}

void ResolverThread::AddNewGeoItem(const QString &ip, int sessId)
{
    {
        QMutexLocker lock(&queueMutex);
        // A request of this kind has no session, so an ASN request of a window can later adopt it
        // in AddNewASNItem.
        if (pending.contains(ip))
            return;
        pending.insert(ip);
        ASNItem request;
        request.ip = ip;
        request.sessId = sessId;
        queue.push_back(request);
    }
    doWork();
}

void ResolverThread::Answered(const QString &ip)
{
    QMutexLocker lock(&queueMutex);
    // Until this point, repeated requests for the address are swallowed by the pending check.
    pending.remove(ip);
}

void ResolverThread::DropSession(_velt_session_params *session)
{
    // The failure warning is sent under queueMutex, so once this returns no
    // call into that window is running or can start.
    QMutexLocker lock(&queueMutex);
    for (auto others = otherAskers.begin(); others != otherAskers.end();) {
        others->removeAll(session);
        // Lists that become empty are erased, so that the contains() check below means another
        // window is really still waiting.
        others = others->isEmpty() ? otherAskers.erase(others) : std::next(others);
    }
    for (auto it = queue.begin(); it != queue.end();) {
        if (it->session != session) {
            ++it;
        } else if (otherAskers.contains(it->ip)) {
            // Another window asked too: the request is now that window's.
            it->session = otherAskers[it->ip].takeFirst();
            if (otherAskers[it->ip].isEmpty())
                otherAskers.remove(it->ip);
            ++it;
        } else {
            pending.remove(it->ip);
            it = queue.erase(it);
        }
    }
    // A failure of the running batch then no longer names this window.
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
            // Place data comes only from Nedrik's extended bulk lookup, and only when both
            // geolocation settings are on.
            extended = source == NedrikSource && getGeo.load() && geoDsToWhois.load();
            batchSessions.clear();
            while (!queue.empty() && batch.size() < BatchSize) {
                ASNItem request = queue.front();
                queue.pop_front();
                // Once a request leaves the queue, only its own session is carried in the answer,
                // so the other waiting windows are forgotten here.
                otherAskers.remove(request.ip);
                quint32 address;
                if (!parseIPv4(request.ip, &address)) {
                    malformed.append(request);
                    continue;
                }
                addresses.append(address);
                if (request.session) {
                    // Moving the session to the end keeps the list free of duplicates, with the
                    // most recently taken session last, which is the one warnLookupFailed names.
                    batchSessions.removeAll(request.session);
                    batchSessions.append(request.session);
                }
                batch.append(request);
            }
        }
        // Text that is no address gets the answer "unknown" without a lookup.
        for (const ASNItem &request : std::as_const(malformed)) {
            auto *answer = new ResolvedEvent(source);
            answer->item.ip = request.ip;
            answer->item.session = request.session;
            postHandedOver(owner, answer);
        }
        if (batch.isEmpty()) {
            // The queue was empty: the job ends. When some malformed requests were answered, the
            // loop runs again, because more requests may still be queued.
            if (malformed.isEmpty())
                return;
            continue;
        }

        QVector<Answer> answers(batch.size());
        bool anyGeo = false;
        const bool answered = lookup(source, extended, addresses, answers, anyGeo);
        if (!answered)
            warnLookupFailed(source);
        // The exchange sets the flag to false, so this notice is posted only while the owner still
        // counts geolocation as available.
        if (extended && !anyGeo && owner->geoAvailable.exchange(false)) {
            auto *unavailable = new GeoUnavailableEvent;
            // The notice carries the sessId of the batch's last request.
            unavailable->sessId = batch.last().sessId;
            postHandedOver(owner, unavailable);
        }

        for (int i = 0; i < batch.size(); ++i) {
            auto *answer = new ResolvedEvent(source);
            answer->item.ip = batch[i].ip;
            answer->item.asn = answers[i].asn;
            answer->item.network = answers[i].network;
            answer->item.session = batch[i].session;
            // Each address in the batch is answered, even when the exchange failed, so every one
            // of them reaches the resolver, which lets it call Answered.
            postHandedOver(owner, answer);
            // An answered exchange settles every address it was asked for,
            // with or without a position; a failed one settles only the
            // positions that came through.
            const bool settled = answered || answers[i].place.hasPosition();
            if (extended && settled) {
                auto *place = new GeoLocatedEvent(true);
                place->item = answers[i].place;
                place->item.ip = batch[i].ip;
                postHandedOver(owner, place);
            }
        }
        QMutexLocker lock(&queueMutex);
        // The batch is over, and a later failure warning must not name its windows.
        batchSessions.clear();
    }
}

void ResolverThread::warnLookupFailed(ASNDSType source)
{
    QMutexLocker lock(&queueMutex);
    // DropSession removes a window's session under this same lock, so a window dropped before this
    // point is never warned.
    if (batchSessions.isEmpty())
        return; // every window of the batch has gone
    // The warning names the service by the session's AS-source flags; they
    // are set on our own record, since windows' records are shared with
    // other threads.
    messageSession->host = batchSessions.last()->host;
    messageSession->as_radb = 0;
    messageSession->as_cymru = source == CymruSource;
    messageSession->as_ris = source == RisSource;
    // The handler runs with queueMutex still held, which is what lets DropSession return only
    // after any warning to its window has finished.
    warningHandler.load()(messageSession, ERR_AS_LOOKUP, nullptr);
    // The record does not keep the window's host after the call.
    messageSession->host = nullptr;
}

namespace
{

// Identifies the application in Nedrik's bulk requests.
const char nedrikAppText[] = "Ruvix 2.1";

template <typename Bulk> void fillRequest(Bulk &bulk, const QVector<quint32> &addresses)
{
    // The batch never holds more than BatchSize addresses, which matches the entries of the bulk
    // record.
    bulk.count = addresses.size();
    for (int i = 0; i < addresses.size(); ++i)
        bulk.address[i].s_addr = addresses[i];
    // snprintf truncates the text to the field and always terminates it.
    std::snprintf(bulk.app, sizeof bulk.app, "%s", nedrikAppText);
}

template <typename Bulk> void readAnswers(const Bulk &bulk, QVector<ResolverThread::Answer> &answers)
{
    for (int i = 0; i < answers.size(); ++i) {
        // Entry i of the answer belongs to the address in position i of the request, so the
        // answers stay in batch order.
        answers[i].asn = bulk.asn[i];
        answers[i].network = registryText(bulk.netname[i], sizeof bulk.netname[i]);
    }
}

} // namespace

bool ResolverThread::lookup(ASNDSType source, bool extended, const QVector<quint32> &addresses,
                            QVector<Answer> &answers, bool &anyGeo)
{
    // The context is created on first use; when this fails, the batch is reported as failed, and
    // the next batch tries again.
    if (!registry)
        registry = w_init();
    if (!registry)
        return false;
    // Messages of the client (only with a verbosity, which nothing sets)
    // would go to our own record, never to a window's.
    registry->session = messageSession;
    // The registry client is given the thread's abort flag, so a lookup still running can see a
    // stop request.
    registry->limits.cancel = &abort;
    anyGeo = false;

    if (extended) {
        // Zeroing the record means entries from an earlier batch cannot show up in this one's
        // answers.
        std::memset(bulkExt.get(), 0, sizeof *bulkExt);
        fillRequest(*bulkExt, addresses);
        const int result = w_lookup_all_nedrik_bulk_ext(registry, bulkExt.get());
        // The answers are read even when the exchange failed, so that the positions that did come
        // through reach runJob.
        readAnswers(*bulkExt, answers);
        anyGeo = bulkExt->geo_fields > 0;
        for (int i = 0; i < answers.size(); ++i) {
            GeoItem &place = answers[i].place;
            place.latitude = bulkExt->latitude[i];
            place.longitude = bulkExt->longitude[i];
            place.country = registryText(bulkExt->country[i], sizeof bulkExt->country[i]);
            place.region = registryText(bulkExt->region[i], sizeof bulkExt->region[i]);
            place.city = registryText(bulkExt->city[i], sizeof bulkExt->city[i]);
            // A position that hasPosition does not accept (per Answer, 0/0) is cleared, so that
            // runJob does not count it as settled.
            if (!place.hasPosition())
                place.dropPosition();
        }
        return result == 0;
    }

    std::memset(bulk.get(), 0, sizeof *bulk);
    fillRequest(*bulk, addresses);
    int result;
    switch (source) {
    case NedrikSource: result = w_lookup_all_nedrik_bulk(registry, bulk.get()); break;
    case CymruSource: result = w_lookup_as_cymru_bulk(registry, bulk.get()); break;
    case RisSource:
    // RisSource, and any value this switch does not list, uses the RIS bulk lookup.
    default: result = w_lookup_all_riswhois_bulk(registry, bulk.get()); break;
    }
    readAnswers(*bulk, answers);
    return result == 0;
}
