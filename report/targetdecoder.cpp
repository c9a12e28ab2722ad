#include "targetdecoder.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QRegularExpression>
#include <QUrl>

#include <arpa/inet.h>
#include <netdb.h>

namespace
{

QString tr(const char *text)
{
    return QCoreApplication::translate("ReportTabsFrame", text);
}

bool isUnsignedDecimal(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// A port text names a port only when it is a decimal number in range: a
// clamped or wrapped number would trace a port the user never typed.
bool isPortNumber(const QString &text)
{
    return isUnsignedDecimal(text) && text.size() <= 5 && text.toInt() <= 65535;
}

QString badPort(const QString &port)
{
    return tr("The port \"%1\" is not a number from 0 to 65535.").arg(port);
}

// The host and port part of the text, without user information.
QString authorityOf(const QString &text, bool &hasScheme)
{
    const int sep = text.indexOf("://");
    hasScheme = sep >= 0;
    QString authority = hasScheme ? text.mid(sep + 3) : text;
    if (hasScheme) {
        const int end = authority.indexOf(QRegularExpression("[/?#]"));
        if (end >= 0)
            authority.truncate(end);
        const int at = authority.lastIndexOf('@');
        if (at >= 0)
            authority.remove(0, at + 1);
    }
    return authority;
}

} // namespace

DecodedTarget decodeTarget(const QString &input)
{
    DecodedTarget d;
    const QString text = input.trimmed();

    bool hasScheme = false;
    const QString authority = authorityOf(text, hasScheme);
    const bool mail = !hasScheme && text.contains('@');
    if (!mail) {
        QHostAddress literal;
        if (authority.startsWith('[') || authority.count(':') >= 2 ||
            (literal.setAddress(text) && literal.protocol() == QAbstractSocket::IPv6Protocol)) {
            d.refusal = tr("%1 is an IPv6 address.\nRuvanta traces IPv4 targets only.").arg(text);
            return d;
        }
        const int colon = authority.indexOf(':');
        if (colon >= 0) {
            const QString port = authority.mid(colon + 1);
            // "http://host:/" names no port; a bare "host:" is a port left out.
            if ((hasScheme && !port.isEmpty() && !isPortNumber(port)) ||
                (!hasScheme && !isPortNumber(port))) {
                d.refusal = badPort(port);
                return d;
            }
        }
    }

    const QUrl url(text, QUrl::TolerantMode);
    QString scheme = url.scheme();
    int port = url.port();
    QString path = url.path();
    QString host = url.host();

    // "name:port" reads as a scheme and a path.
    if (!scheme.isEmpty() && isUnsignedDecimal(path)) {
        port = path.toInt();
        host = scheme;
        scheme.clear();
    }
    // "a.b.c.d:port" reads as a path.
    const int colon = path.indexOf(':');
    if (colon >= 0) {
        host = path.left(colon);
        port = path.mid(colon + 1).toInt();
        path.clear();
    }

    d.target = host.isEmpty() ? path : host;
    if (d.target.isEmpty()) {
        d.refusal = tr("There is no host name or address in\n\"%1\".").arg(input);
        return d;
    }
    d.port = port > 0 ? port : -1;
    d.scheme = scheme;
    return d;
}

int servicePort(const QString &service, const QString &protocol)
{
    const QByteArray name = service.toLatin1();
    const QByteArray proto = protocol.toLatin1();
    struct servent entry;
    struct servent *found = nullptr;
    char buffer[1024];
    if (getservbyname_r(name.constData(), proto.constData(), &entry, buffer, sizeof buffer, &found) != 0 ||
        !found)
        return -1;
    return ntohs(static_cast<uint16_t>(found->s_port));
}
