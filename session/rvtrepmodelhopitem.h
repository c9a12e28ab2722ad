#pragma once

#include "rvtrepmodelipitem.h"

#include <QString>

#include <memory>
#include <vector>

class RVTRepModel;

// One hop (TTL) of a trace: probe statistics and the addresses that replied.
class RVTRepModelHopItem
{
public:
    RVTRepModelHopItem(RVTRepModel *model, int hopNumber);

    // One probe result; replied false counts a probe without answer.
    void AddInfoItem(const QString &address, bool replied, double latencyMs, int anomaly);

    RVTRepModelIPItem *find_ip(const QString &address) const;
    int insertIP(std::unique_ptr<RVTRepModelIPItem> ip, int index);
    int RemoveTail(int from);
    int ipsCount() const { return int(ips.size()); }
    RVTRepModelIPItem *ip(int index) const { return ips[size_t(index)].get(); }

    RVTRepModel *model;
    RVTRepModelIPItem *currentIP = nullptr; // address of the latest reply
    int hopNumber;                          // TTL of the hop
    double sum = 0.0;                       // ms
    double sumSquares = 0.0;                // ms²
    unsigned int replies = 0;
    unsigned int probes = 0;
    double loss = 0.0;                                             // percent
    double minRtt = 0.0, avgRtt = 0.0, maxRtt = 0.0, stdDev = 0.0; // ms
    int generation;

private:
    std::vector<std::unique_ptr<RVTRepModelIPItem>> ips; // newest first
};
