#include "targetdecoder.h"

#include <QCoreApplication>
#include <QHostAddress>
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
// clamped or wrapped number would trace a port the user never typed, and
// port 0 reaches no service at all.
bool isPortNumber(const QString &text)
{
    return isUnsignedDecimal(text) && text.size() <= 5 && text.toInt() >= 1 && text.toInt() <= 65535;
}

QString badPort(const QString &port)
{
    return tr("The port \"%1\" is not a number from 1 to 65535.").arg(port);
}

// The text before the first of the `stops` characters; all of it without one.
QString upTo(const QString &text, QLatin1String stops)
{
    for (int i = 0; i < text.size(); ++i)
        if (QString(stops).contains(text[i]))
            return text.left(i);
    return text;
}

QString ipv6Refusal(const QString &text)
{
    return tr("\"%1\" is an IPv6 address.\nRuvanta traces IPv4 targets only.").arg(text);
}

bool isIPv6(const QString &text, const QString &host)
{
    QHostAddress literal;
    return host.startsWith('[') || host.count(':') >= 2 ||
           (literal.setAddress(text) && literal.protocol() == QAbstractSocket::IPv6Protocol);
}

// "scheme://[user@]host[:port][/path]": read by QUrl, so that a colon in the
// path, query or fragment is never taken for a port.
DecodedTarget decodeUrl(const QString &text, int separator)
{
    DecodedTarget d;
    QString authority = upTo(text.mid(separator + 3), QLatin1String("/?#"));
    authority.remove(0, authority.lastIndexOf('@') + 1);
    if (isIPv6(text, authority)) {
        d.refusal = ipv6Refusal(text);
        return d;
    }
    // QUrl drops a port it cannot read: check the text as typed.
    const int colon = authority.indexOf(':');
    const QString port = colon >= 0 ? authority.mid(colon + 1) : QString();
    if (!port.isEmpty() && !isPortNumber(port)) {
        d.refusal = badPort(port);
        return d;
    }
    const QUrl url(text, QUrl::TolerantMode);
    d.target = url.host();
    d.scheme = url.scheme();
    d.port = url.port(-1);
    return d;
}

// Without a scheme: "host", "host:port", "a.b.c.d:port", "name@domain" and
// "name@domain:port"; anything from the first "/" on is a path.
DecodedTarget decodePlain(const QString &text)
{
    DecodedTarget d;
    const bool mailto = text.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive) && text.contains('@');
    QString authority = upTo(mailto ? text.mid(7) : text, QLatin1String("/"));
    if (isIPv6(text, authority)) {
        d.refusal = ipv6Refusal(text);
        return d;
    }
    const int at = authority.indexOf('@');
    const int colon = authority.indexOf(':', at + 1);
    if (colon >= 0) {
        const QString port = authority.mid(colon + 1);
        if (!isPortNumber(port)) {
            d.refusal = badPort(port);
            return d;
        }
        d.port = port.toInt();
        authority.truncate(colon);
    }
    d.target = authority;
    return d;
}

} // namespace

DecodedTarget decodeTarget(const QString &input)
{
    const QString text = input.trimmed();
    const int separator = text.indexOf(QLatin1String("://"));
    DecodedTarget d = separator > 0 ? decodeUrl(text, separator) : decodePlain(text);
    if (!d.refusal.isEmpty())
        return d;
    if (d.target.isEmpty()) {
        d = DecodedTarget();
        d.refusal = tr("There is no host name or address in\n\"%1\".").arg(input);
    }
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
