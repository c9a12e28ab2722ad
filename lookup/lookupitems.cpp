#include "lookupitems.h"

#include <arpa/inet.h>

QString boundedText(const QString &text, int max)
{
    if (text.size() <= max)
        return text;
    const int end = text.at(max - 1).isHighSurrogate() ? max - 1 : max;
    return QString(text.constData(), end); // a copy of its own: the long text is freed
}

void boundFields(ASNItem &item)
{
    item.network = boundedText(item.network, NetworkNameMax);
}

void boundFields(HostNameItem &item)
{
    item.hostName = boundedText(item.hostName, HostNameMax);
}

void boundFields(GeoItem &item)
{
    item.country = boundedText(item.country, PlaceNameMax);
    item.region = boundedText(item.region, PlaceNameMax);
    item.city = boundedText(item.city, PlaceNameMax);
}

bool parseIPv4(const QString &text, quint32 *networkOrder)
{
    const QByteArray ascii = text.toLatin1();
    if (ascii.size() != text.size())
        return false;
    in_addr address;
    // inet_pton accepts only the strict dotted quad (no octal, no short
    // forms), so what reaches a query line or a URL is plain digits and dots.
    if (inet_pton(AF_INET, ascii.constData(), &address) != 1)
        return false;
    if (networkOrder)
        *networkOrder = address.s_addr;
    return true;
}
