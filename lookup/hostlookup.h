// Forward and reverse IPv4 host lookups through the system's name service
// (hosts file, then DNS), with the official name and the aliases that the
// synopsis shows. Reentrant: any thread may call these at any time.
#ifndef RUVANTA_LOOKUP_HOSTLOOKUP_H
#define RUVANTA_LOOKUP_HOSTLOOKUP_H

#include <QString>
#include <QStringList>

struct HostAnswer {
    QString officialName;  // the canonical name, or the reverse (PTR) name of an address
    QStringList aliases;   // further names (CNAME aliases, more PTR names)
    QStringList addresses; // dotted IPv4 addresses in the answer's order
};

namespace HostLookup
{

// True when the text is an IPv4 address in any form inet_aton accepts;
// `dotted` then holds it in dotted-quad form.
bool isAddress(const QString &text, QString *dotted = nullptr);

// The IPv4 addresses, official name and aliases of a host name; false when
// the name does not resolve.
bool byName(const QString &name, HostAnswer *answer);

// The names of a dotted IPv4 address; false when it has none.
bool byAddress(const QString &address, HostAnswer *answer);

} // namespace HostLookup

#endif
