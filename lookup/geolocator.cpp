#include "geolocator.h"

#include "asnresolver.h"
#include "georeplyparser.h"
#include "hostlookup.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QTcpSocket>
#include <algorithm>

namespace
{

QMutex endpointMutex;
GeoLocator::Endpoint netGeo{QStringLiteral("netgeo.caida.org"), 80}; // guarded by endpointMutex
// The Nedrik service has no public host: our own name for it, as for its registry.
GeoLocator::Endpoint nedrik{QStringLiteral("nedrik.geo.ruvanta.net"), 80}; // guarded by endpointMutex
GeoLocator::Limits queryLimits;                                            // guarded by endpointMutex

// Blocking waits are cut into slices so that an abort (the resolver going
// away) is seen within a slice, not after a 30-second time-out.
constexpr int SliceMs = 100;

// The settings above are read and written whole under endpointMutex.
template <typename T> T readGuarded(const T &setting)
{
    QMutexLocker lock(&endpointMutex);
    return setting;
}

template <typename T> void writeGuarded(T &setting, const T &value)
{
    QMutexLocker lock(&endpointMutex);
    setting = value;
}

} // namespace

GeoLocator::GeoLocator(ASNResolver *owner) : owner(owner) {}

GeoLocator::~GeoLocator()
{
    stopWorker();
}

GeoLocator::Endpoint GeoLocator::netGeoEndpoint()
{
    return readGuarded(netGeo);
}

GeoLocator::Endpoint GeoLocator::nedrikEndpoint()
{
    return readGuarded(nedrik);
}

void GeoLocator::setNetGeoEndpoint(const Endpoint &endpoint)
{
    writeGuarded(netGeo, endpoint);
}

void GeoLocator::setNedrikEndpoint(const Endpoint &endpoint)
{
    writeGuarded(nedrik, endpoint);
}

GeoLocator::Limits GeoLocator::limits()
{
    return readGuarded(queryLimits);
}

void GeoLocator::setLimits(const Limits &limits)
{
    writeGuarded(queryLimits, limits);
}

void GeoLocator::AddNewGeoItem(const QString &ip, int sessId)
{
    // The address goes into a URL: only a plain dotted quad may.
    if (!parseIPv4(ip, nullptr))
        return;
    {
        QMutexLocker lock(&queueMutex);
        if (pending.contains(ip))
            return;
        pending.insert(ip);
        queue.push_back({ip, sessId});
    }
    doWork();
}

void GeoLocator::Answered(const QString &ip)
{
    QMutexLocker lock(&queueMutex);
    pending.remove(ip);
}

void GeoLocator::runJob()
{
    while (!aborted()) {
        QStringList batch;
        int lastSessId = 0;
        {
            QMutexLocker lock(&queueMutex);
            if (queue.empty())
                return;
            while (!queue.empty() && batch.size() < BatchSize) {
                batch.append(queue.front().ip);
                lastSessId = queue.front().sessId;
                queue.pop_front();
            }
        }

        const bool nedrikSource = geoDsToWhois.load();
        Reply reply = nedrikSource ? NedrikQuery(batch) : CaidaQuery(batch);
        if (aborted())
            return;

        if (reply.latitudeRecords == 0 && owner->geoAvailable.exchange(false)) {
            auto *unavailable = new GeoUnavailableEvent;
            unavailable->sessId = lastSessId;
            postHandedOver(owner, unavailable);
        }
        // A reply that failed or was cut short settles only the positions
        // that came through: a record without one may have lost its lines.
        if (!reply.complete) {
            reply.answers.erase(std::remove_if(reply.answers.begin(), reply.answers.end(),
                                               [](const GeoItem &item) { return !item.hasPosition(); }),
                                reply.answers.end());
        }
        QSet<QString> answered;
        for (const GeoItem &item : std::as_const(reply.answers))
            answered.insert(item.ip);
        // A service that answered the whole request and said nothing of an
        // address has no position for it.
        if (reply.complete) {
            for (const QString &ip : std::as_const(batch)) {
                if (answered.contains(ip))
                    continue;
                GeoItem none;
                none.ip = ip;
                reply.answers.append(none);
                answered.insert(ip);
            }
        }
        for (const GeoItem &item : std::as_const(reply.answers)) {
            auto *event = new GeoLocatedEvent(nedrikSource);
            event->item = item;
            postHandedOver(owner, event);
        }
        // Answered addresses stay pending until the resolver has stored them;
        // the others may be asked again at once.
        QMutexLocker lock(&queueMutex);
        for (const QString &ip : std::as_const(batch)) {
            if (!answered.contains(ip))
                pending.remove(ip);
        }
    }
}

GeoLocator::Reply GeoLocator::CaidaQuery(const QStringList &addresses)
{
    return query(netGeoEndpoint(), QByteArrayLiteral("/perl/netgeo.cgi?target="), false, addresses);
}

GeoLocator::Reply GeoLocator::NedrikQuery(const QStringList &addresses)
{
    return query(nedrikEndpoint(), QByteArrayLiteral("/rvtquery.who?q="), true, addresses);
}

GeoLocator::Reply GeoLocator::query(const Endpoint &endpoint, const QByteArray &path, bool nedrikService,
                                    const QStringList &addresses)
{
    const Limits bounds = limits();
    // Qt's socket would look the name up inside waitForConnected(), where no
    // abort can reach it while the name server hangs.
    QString address;
    if (!HostLookup::firstAddressOf(endpoint.host, &address, [this] { return aborted(); }))
        return {};
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(address), endpoint.port, QIODevice::ReadWrite);
    QDeadlineTimer connectDeadline(bounds.connectMs);
    while (socket.state() != QAbstractSocket::ConnectedState) {
        if (aborted() || connectDeadline.hasExpired() || socket.state() == QAbstractSocket::UnconnectedState)
            return {};
        socket.waitForConnected(SliceMs);
    }

    const QByteArray request = "GET " + path + addresses.join(QLatin1Char(',')).toLatin1() +
                               " HTTP/1.0\r\nHost: " + endpoint.host.toLatin1() + "\r\n\r\n";
    socket.write(request);
    QDeadlineTimer writeDeadline(bounds.connectMs);
    while (socket.bytesToWrite() > 0) {
        if (aborted() || writeDeadline.hasExpired() || socket.state() != QAbstractSocket::ConnectedState)
            return {};
        socket.waitForBytesWritten(SliceMs);
    }

    GeoReplyParser parser(nedrikService ? GeoReplyParser::Nedrik : GeoReplyParser::NetGeo, addresses);
    QByteArray pendingBytes; // the start of a line whose end has not arrived yet
    qint64 total = 0;
    bool sawData = false;
    bool closed = false;
    bool cut = false;
    bool sawStatus = false;
    bool statusOk = false;
    static const QRegularExpression okStatus(QStringLiteral("^HTTP/1\\.[01] 200\\b"));
    QDeadlineTimer firstData(bounds.firstDataMs);
    QDeadlineTimer replyDeadline(bounds.replyMs);
    QDeadlineTimer idle(bounds.idleMs);
    while (!aborted()) {
        if (socket.bytesAvailable() == 0) {
            if (socket.state() != QAbstractSocket::ConnectedState) {
                closed = true;
                break;
            }
            if (replyDeadline.hasExpired()) {
                cut = true;
                break;
            }
            if (sawData ? idle.hasExpired() : firstData.hasExpired())
                break;
            socket.waitForReadyRead(SliceMs);
            continue;
        }
        const QByteArray chunk = socket.readAll();
        sawData = true;
        idle.setRemainingTime(bounds.idleMs);
        total += chunk.size();
        if (total > bounds.maxBytes) {
            cut = true;
            break;
        }
        pendingBytes += chunk;
        qsizetype start = 0;
        for (qsizetype end; (end = pendingBytes.indexOf('\n', start)) >= 0; start = end + 1) {
            QByteArray line = pendingBytes.mid(start, end - start);
            if (line.endsWith('\r'))
                line.chop(1);
            if (!sawStatus) {
                sawStatus = true;
                statusOk = QString::fromLatin1(line).contains(okStatus);
            }
            parser.addLine(QString::fromUtf8(line));
        }
        pendingBytes.remove(0, start);
    }
    if (aborted())
        return {};
    // A last line without a line end is whole only when the server closed.
    if (closed && !pendingBytes.isEmpty())
        parser.addLine(QString::fromUtf8(pendingBytes));
    Reply reply;
    reply.answers = parser.answers();
    reply.latitudeRecords = parser.latitudeRecords();
    reply.complete = statusOk && !cut;
    return reply;
}
