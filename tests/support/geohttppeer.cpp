/*
 * Serves HTTP on loopback for tests. accept() wires each new socket to readRequest(). That buffers
 * bytes until the header ends, records the request and its comma-separated addresses, then picks a
 * reply. Scripted raw or endless replies by path come first. Otherwise the reply is a geolocation
 * body built from the places table, which is sent at once, held until release(), or never sent
 * when silent. Finite replies all leave through writeNextPiece(), which may split them into timed
 * pieces and closes the socket after the last. QPointer guards cover sockets that go away while a
 * reply is held or pending.
 */
#include "geohttppeer.h"

#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

GeoHttpPeer::GeoHttpPeer(Format format, QObject *parent) : QObject(parent), format(format)
{
    connect(&server, &QTcpServer::newConnection, this, &GeoHttpPeer::accept);
}

bool GeoHttpPeer::listen()
{
    return server.listen(QHostAddress::LocalHost, 0);
}

quint16 GeoHttpPeer::port() const
{
    return server.serverPort();
}

quint16 GeoHttpPeer::refusedPort()
{
    // Binds a port the system picks and closes it at once, so nothing listens there when the port
    // is returned.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

void GeoHttpPeer::addPlace(const QString &ip, const Place &place)
{
    places.insert(ip, place);
}

void GeoHttpPeer::setHold(bool on)
{
    hold = on;
    if (hold)
        return;
    // Works on a copy and empties the list first, so each held reply is sent once. Entries whose
    // socket has since been deleted are skipped.
    const auto waiting = held;
    held.clear();
    for (const auto &entry : waiting) {
        if (entry.first)
            answer(entry.first, entry.second);
    }
}

void GeoHttpPeer::accept()
{
    // Drains every pending connection, since one newConnection signal can stand for several.
    // Parenting to the peer makes sockets that never disconnect go with it.
    while (QTcpSocket *socket = server.nextPendingConnection()) {
        socket->setParent(this);
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequest(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Drops the socket's buffer when the socket is destroyed, so a later socket at the same
        // address cannot inherit stale bytes.
        connect(socket, &QObject::destroyed, this, [this, socket] { partial.remove(socket); });
    }
}

void GeoHttpPeer::readRequest(QTcpSocket *socket)
{
    // Bytes pile up per socket until the blank line that ends the header. A request split over
    // several reads is handled once, complete; any body after the header is not waited for.
    QByteArray &request = partial[socket];
    request += socket->readAll();
    if (!request.contains("\r\n\r\n"))
        return;
    // Copied and then cleared, so a further request on the same socket starts from nothing.
    const QByteArray whole = request;
    request.clear();
    rawReceived.append(whole);

    // "GET <path>?<key>=<a,b,c> HTTP/1.0"
    const QByteArray target = whole.split(' ').value(1);
    const QByteArray query = target.mid(target.indexOf('=') + 1);
    const QStringList addresses =
        QUrl::fromPercentEncoding(query).split(QLatin1Char(','), Qt::SkipEmptyParts);
    // The request is recorded and signalled before the reply is decided, so silent and held
    // requests still appear in requests().
    received.append(addresses);
    emit requestReceived();

    if (silent)
        return;
    if (answerScripted(socket, target))
        return;
    if (hold) {
        held.append({QPointer<QTcpSocket>(socket), addresses});
        return;
    }
    answer(socket, addresses);
}

// Records follow the request's order. Addresses without a place are skipped, so an unknown address
// leaves only the fixed HTML head and tail around the extra texts. Coordinates get four decimals:
// 37.5 becomes "37.5000".
QByteArray GeoHttpPeer::body(const QStringList &addresses) const
{
    QByteArray text = "<HTML><HEAD><TITLE>Results</TITLE></HEAD><BODY>\n";
    text += leadingBody;
    for (const QString &ip : addresses) {
        const auto place = places.constFind(ip);
        if (place == places.constEnd())
            continue;
        const QByteArray lat = QByteArray::number(place->latitude, 'f', 4);
        const QByteArray lon = QByteArray::number(place->longitude, 'f', 4);
        // The NetGeo layout upper-cases city and state but not country. The other layout keeps
        // their case and gives the address itself as a /32 prefix.
        if (format == NetGeoFormat) {
            text += "VERSION:       1.0<br>\n"
                    "TARGET:        " +
                    ip.toLatin1() +
                    "<br>\n"
                    "NAME:          TESTNET<br>\n"
                    "NUMBER:        " +
                    ip.toLatin1() + " - " + ip.toLatin1() +
                    "<br>\n"
                    "CITY:          " +
                    place->city.toUtf8().toUpper() +
                    "<br>\n"
                    "STATE:         " +
                    place->region.toUtf8().toUpper() +
                    "<br>\n"
                    "COUNTRY:       " +
                    place->country.toUtf8() +
                    "<br>\n"
                    "LAT:           " +
                    lat +
                    "<br>\n"
                    "LONG:          " +
                    lon +
                    "<br>\n"
                    "LAT_LONG_GRAN: City<br>\n"
                    "LAST_UPDATED:  16-May-2001<br>\n"
                    "NIC:           ARIN<br>\n"
                    "LOOKUP_TYPE:   Block Allocation<br>\n"
                    "STATUS:        OK<br>\n<br>\n";
        } else {
            text += "IP: " + ip.toLatin1() +
                    "<BR>\n"
                    "Origin-AS: 64500<BR>\n"
                    "Prefix: " +
                    ip.toLatin1() +
                    "/32<BR>\n"
                    "Org-Name: Test Network<BR>\n"
                    "Net-Name: TESTNET<BR>\n"
                    "City: " +
                    place->city.toUtf8() +
                    "<BR>\n"
                    "Region: " +
                    place->region.toUtf8() +
                    "<BR>\n"
                    "Country: " +
                    place->country.toUtf8() +
                    "<BR>\n"
                    "Latitude: " +
                    lat +
                    "<BR>\n"
                    "Longitude: " +
                    lon + "<BR>\n<BR>\n";
        }
    }
    text += extraBody;
    text += "</BODY></HTML>\n";
    return text;
}

void GeoHttpPeer::answer(QTcpSocket *socket, const QStringList &addresses)
{
    const QByteArray content = body(addresses);
    // Content-Length counts only the body, whatever size the pieces are sent in.
    const QByteArray reply = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                             QByteArray::number(content.size()) + "\r\n\r\n" + content;
    writeNextPiece(socket, reply);
}

void GeoHttpPeer::writeNextPiece(QTcpSocket *socket, QByteArray rest)
{
    // With no piece size, or when what remains fits in one piece, this is the last write.
    // disconnectFromHost() closes only after the queued bytes are written.
    if (pieceSize <= 0 || rest.size() <= pieceSize) {
        socket->write(rest);
        socket->disconnectFromHost();
        return;
    }
    // Each piece is flushed so it leaves as its own write, and the rest follows a millisecond
    // later. For example, with 10-byte pieces a 25-byte reply goes out as 10, 10, then 5 followed
    // by the close.
    socket->write(rest.left(pieceSize));
    socket->flush();
    // The guard keeps the timer from touching a socket that was deleted after disconnecting.
    QPointer<QTcpSocket> guard(socket);
    QTimer::singleShot(1, this, [this, guard, rest = rest.mid(pieceSize)] {
        if (guard)
            writeNextPiece(guard, rest);
    });
}

bool GeoHttpPeer::answerScripted(QTcpSocket *socket, const QByteArray &target)
{
    // The path is the target up to '?', or the whole target when there is none. A raw reply for a
    // path wins over an endless one.
    const QByteArray path = target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?'));
    const auto scripted = rawReplies.constFind(path);
    if (scripted != rawReplies.constEnd()) {
        writeNextPiece(socket, *scripted);
        return true;
    }
    const auto endless = endlessReplies.constFind(path);
    if (endless == endlessReplies.constEnd())
        return false;
    // The head is written once and the timer adds the filler. Endless replies never close the
    // socket themselves.
    socket->write(*endless);
    writeEndless(socket);
    return true;
}

void GeoHttpPeer::writeEndless(QTcpSocket *socket)
{
    // Keeps a bounded amount queued, so the peer never outruns a client
    // that has stopped reading.
    if (socket->bytesToWrite() < 64 * 1024)
        socket->write(QByteArray(4096, 'x'));
    // The chain stops once the socket leaves the connected state or is deleted.
    QPointer<QTcpSocket> guard(socket);
    QTimer::singleShot(1, this, [this, guard] {
        if (guard && guard->state() == QAbstractSocket::ConnectedState)
            writeEndless(guard);
    });
}
