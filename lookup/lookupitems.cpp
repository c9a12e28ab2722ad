#include "lookupitems.h"

#include <arpa/inet.h>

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
