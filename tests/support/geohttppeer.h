// A loopback HTTP server answering geolocation queries the way NetGeo or
// Nedrik's web query do.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>

class QTcpSocket;

// Lives on the thread that runs the test's event loop. Each connection gets
// one HTTP/1.0 reply built from the fixtures (addresses without a fixture
// get no record), then the peer closes it.
class GeoHttpPeer : public QObject
{
    Q_OBJECT

public:
    enum Format { NetGeoFormat, NedrikFormat };

    struct Place {
        double latitude;
        double longitude;
        QString city;
        QString region;
        QString country;
    };

    explicit GeoHttpPeer(Format format, QObject *parent = nullptr);

    // Listens on 127.0.0.1 at a free port.
    bool listen();
    quint16 port() const;
    // A port on 127.0.0.1 where nothing listens (connections are refused).
    static quint16 refusedPort();

    void addPlace(const QString &ip, const Place &place);
    // Extra text appended to every reply body (foreign records and the like).
    void setExtraBody(const QByteArray &text) { extraBody = text; }
    // Extra text at the start of every reply body, before the records.
    void setLeadingBody(const QByteArray &text) { leadingBody = text; }
    // Writes the reply in pieces of this many bytes, one event-loop turn
    // apart, so that pieces end in the middle of lines.
    void setPieceSize(int bytes) { pieceSize = bytes; }
    // Reads requests but never answers them.
    void setSilent(bool silent) { this->silent = silent; }
    // Holds replies back until release().
    void setHold(bool hold);
    void release() { setHold(false); }

    // Scripted replies by request path (query left out), for servers that are
    // not geolocation services, such as the update server: the raw reply is
    // written as it stands, status line and header included.
    void setRawReply(const QByteArray &path, const QByteArray &reply) { rawReplies.insert(path, reply); }
    // A reply to this path whose body never ends while the client reads:
    // `head` (status line, header and the body's start), then filler.
    void setEndlessReply(const QByteArray &path,
                         const QByteArray &head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n2.8\n")
    {
        endlessReplies.insert(path, head);
    }

    // The addresses of each request received, in order.
    QList<QStringList> requests() const { return received; }
    QList<QByteArray> rawRequests() const { return rawReceived; }

signals:
    void requestReceived();

private:
    void accept();
    void readRequest(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const QStringList &addresses);
    void writeNextPiece(QTcpSocket *socket, QByteArray rest);
    QByteArray body(const QStringList &addresses) const;
    bool answerScripted(QTcpSocket *socket, const QByteArray &target);
    void writeEndless(QTcpSocket *socket);

    Format format;
    QTcpServer server;
    QHash<QString, Place> places;
    QByteArray extraBody;
    QByteArray leadingBody;
    int pieceSize = 0;
    bool silent = false;
    bool hold = false;
    QList<QPair<QPointer<QTcpSocket>, QStringList>> held;
    QHash<QTcpSocket *, QByteArray> partial;
    QList<QStringList> received;
    QList<QByteArray> rawReceived;
    QHash<QByteArray, QByteArray> rawReplies;
    QHash<QByteArray, QByteArray> endlessReplies;
};
