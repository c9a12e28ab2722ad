// libFuzzer target for the target decoder. Any text: refused with a reason,
// or a target and a port from 1 to 65535 (or none). "host:port" and
// "scheme://host:port/path" written from the input's values: read back.
#include "targetdecoder.h"

#include <QString>
#include <QUrl>
#include <cstdint>
#include <cstdlib>

namespace
{

void check(bool condition)
{
    if (!condition)
        abort();
}

void anyText(const QString &text)
{
    const DecodedTarget d = decodeTarget(text);
    check(d.refusal.isEmpty() != d.target.isEmpty());
    check(d.port == -1 || (d.port >= 1 && d.port <= 65535));
    if (!d.refusal.isEmpty())
        check(d.port == -1 && d.scheme.isEmpty());
}

// A host name of the input's letters, digits, dots and dashes.
QString hostName(const uint8_t *data, size_t size)
{
    QString host;
    for (size_t i = 0; i < size; ++i) {
        const char c = char(data[i]);
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-')
            host += QLatin1Char(c);
    }
    return host;
}

void roundTrip(const uint8_t *data, size_t size)
{
    if (size < 3)
        return;
    const int port = 1 + (data[0] << 8 | data[1]) % 65535;
    const QString host = hostName(data + 2, size - 2);
    if (host.isEmpty())
        return;
    DecodedTarget d = decodeTarget(QStringLiteral("%1:%2").arg(host).arg(port));
    check(d.target == host && d.port == port && d.scheme.isEmpty());
    // A colon in the path is never a port.
    d = decodeTarget(QStringLiteral("http://%1:%2/%1:%2?q=a:1").arg(host).arg(port));
    if (d.refusal.isEmpty())
        check(d.target == QUrl(QStringLiteral("http://") + host).host() && d.port == port);
    d = decodeTarget(QStringLiteral("http://%1/a:%2").arg(host).arg(port));
    if (d.refusal.isEmpty())
        check(d.port == -1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    anyText(QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size)));
    roundTrip(data, size);
    return 0;
}
