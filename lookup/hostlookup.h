// Forward and reverse IPv4 host lookups through the system's name service
// (hosts file, then DNS), with the official name and the aliases that the
// synopsis shows. Reentrant: any thread may call these at any time.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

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

// A lookup given `stop` is abandoned as soon as `stop` answers true, which
// it is asked every few milliseconds; it then returns false at once (see
// AbandonableCall).

// The IPv4 addresses, official name and aliases of a host name; false when
// the name does not resolve.
bool byName(const QString &name, HostAnswer *answer, const std::function<bool()> &stop = {});

// The names of a dotted IPv4 address; false when it has none.
bool byAddress(const QString &address, HostAnswer *answer, const std::function<bool()> &stop = {});

// The first name of a dotted IPv4 address through getnameinfo; false when
// it has none.
bool nameOf(const QString &address, QString *name, const std::function<bool()> &stop = {});

// The first IPv4 address of a host name, or of an address in dotted form.
bool firstAddressOf(const QString &host, QString *dotted, const std::function<bool()> &stop = {});

} // namespace HostLookup
