#pragma once

#include <QString>

struct _velt_session_params;

// The two questions the report model asks of the shared resolver. Both answer
// at once: true with the cached answer, or false after queuing the address
// (its answer arrives later by the resolver's signals). The shared resolver
// implements this; the report model knows no more of it, so the session
// library does not depend on the lookup library.
class ReportResolver
{
public:
    virtual ~ReportResolver() = default;

    // insert true stores the given asn and network without a lookup and answers true.
    virtual bool GetAsnNetwork(int sessId, const QString &ip, _velt_session_params *session, int &asn,
                               QString &network, bool insert) = 0;
    virtual bool GetHost(const QString &ip, QString &name) = 0;
};
