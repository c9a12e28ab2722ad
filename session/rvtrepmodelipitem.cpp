/*
 * Holds what the report's resolver knows of one replying address. The constructor asks at once for
 * the host name and for the AS number and network. checkIfIsResolved repeats only the look-ups
 * that have not yet succeeded. Without a resolver neither succeeds, except that a special-use
 * address is flagged and counted as resolved.
 */
#include "rvtrepmodelipitem.h"
#include "reportresolver.h"
#include "rvtrepmodel.h"
#include "rvtrepmodelhopitem.h"
#include "specialaddress.h"

RVTRepModelIPItem::RVTRepModelIPItem(RVTRepModelHopItem *hop, const QString &address)
    : hop(hop), address(address), generation(hop->generation)
{
    hostResolved = getHost();
    asnResolved = getASNNet();
}

bool RVTRepModelIPItem::getHost()
{
    ReportResolver *resolver = hop->model->lookupResolver();
    return resolver && resolver->GetHost(address, host);
}

bool RVTRepModelIPItem::getASNNet()
{
    if (address.isEmpty())
        return false;
    RVTRepModel *model = hop->model;
    ReportResolver *resolver = model->lookupResolver();
    if (isSpecialIP(address)) {
        // Registries know nothing useful of these; the cache entry keeps
        // everyone else from asking.
        if (resolver)
            resolver->GetAsnNetwork(model->sessionId, address, model->lookupSession, asn, network, true);
        special = true;
        return true;
    }
    // A false result leaves asnResolved false, so the next reply from this address asks again.
    return resolver &&
           resolver->GetAsnNetwork(model->sessionId, address, model->lookupSession, asn, network, false);
}

void RVTRepModelIPItem::checkIfIsResolved()
{
    if (!hostResolved)
        hostResolved = getHost();
    if (!asnResolved)
        asnResolved = getASNNet();
}
