#pragma once

// A resolver for report-model tests: answers from the caches the test fills
// and records every address it would have queued for a lookup.
#include "reportresolver.h"

#include <QHash>
#include <QPair>
#include <QStringList>

class RecordingResolver : public ReportResolver
{
public:
    QHash<QString, QPair<int, QString>> asnCache;
    QHash<QString, QString> hostCache;
    QStringList queuedAsn, queuedHost, inserted;

    bool GetAsnNetwork(int, const QString &ip, _velt_session_params *, int &asn, QString &network,
                       bool insert) override
    {
        if (insert) {
            inserted.append(ip);
            if (!asnCache.contains(ip))
                asnCache.insert(ip, {asn, network});
            return true;
        }
        const auto hit = asnCache.constFind(ip);
        if (hit == asnCache.constEnd()) {
            queuedAsn.append(ip);
            return false;
        }
        asn = hit->first;
        network = hit->second;
        return true;
    }

    bool GetHost(const QString &ip, QString &name) override
    {
        const auto hit = hostCache.constFind(ip);
        if (hit == hostCache.constEnd()) {
            queuedHost.append(ip);
            return false;
        }
        name = *hit;
        return true;
    }
};
