#pragma once

#include <QString>

class RVTRepModelHopItem;

// One replying address of a hop with what the lookups know about it.
class RVTRepModelIPItem
{
public:
    RVTRepModelIPItem(RVTRepModelHopItem *hop, const QString &address);

    bool getHost();
    bool getASNNet();
    // Asks the resolver again for whatever is still unknown.
    void checkIfIsResolved();

    RVTRepModelHopItem *hop;
    QString address;
    bool hostResolved = false;
    QString host; // the address itself when the reverse lookup failed
    bool asnResolved = false;
    int asn = 0; // 0: unknown
    QString network;
    int anomaly = 0;      // HopAnomaly of the latest reply from this address
    bool special = false; // special-use address, never looked up
    int generation;
};
