/*
 * Accumulates the probe statistics of one hop and the addresses that answered it. AddInfoItem
 * counts every probe. On a reply it points currentIP at the replying address, creating it at the
 * front when new or asking it to retry its look-ups. It then updates the running sum, sum of
 * squares, minimum, maximum and mean, from which loss and standard deviation follow.
 */
#include "rvtrepmodelhopitem.h"
#include "rvtrepmodel.h"

#include <cmath>

RVTRepModelHopItem::RVTRepModelHopItem(RVTRepModel *model, int hopNumber)
    : model(model), hopNumber(hopNumber), generation(model->generation)
{
    ips.reserve(20);
}

RVTRepModelIPItem *RVTRepModelHopItem::find_ip(const QString &address) const
{
    for (const auto &ip : ips)
        if (ip->address == address)
            return ip.get();
    return nullptr;
}

int RVTRepModelHopItem::insertIP(std::unique_ptr<RVTRepModelIPItem> ip, int index)
{
    ips.insert(ips.begin() + index, std::move(ip));
    return ipsCount();
}

int RVTRepModelHopItem::RemoveTail(int from)
{
    if (from < 0)
        return -1;
    if (from < ipsCount()) {
        // currentIP must never point at a deleted record.
        for (int i = from; i < ipsCount(); ++i)
            if (ips[size_t(i)].get() == currentIP)
                currentIP = nullptr;
        ips.erase(ips.begin() + from, ips.end());
    }
    return ipsCount();
}

void RVTRepModelHopItem::AddInfoItem(const QString &address, bool replied, double latencyMs, int anomaly)
{
    if (replied) {
        currentIP = find_ip(address);
        if (currentIP) {
            currentIP->checkIfIsResolved();
        } else {
            auto created = std::make_unique<RVTRepModelIPItem>(this, address);
            currentIP = created.get();
            insertIP(std::move(created), 0);
        }
        currentIP->generation = generation;
        currentIP->anomaly = anomaly;

        sum += latencyMs;
        sumSquares += latencyMs * latencyMs;
        // Running mean: with n earlier replies the new average is (n·avg + x)/(n+1); e.g. avg 10
        // over 2 replies and x 16 give (20+16)/3 = 12.
        const unsigned int n = replies;
        if (n == 0) {
            minRtt = maxRtt = avgRtt = latencyMs;
        } else {
            minRtt = qMin(minRtt, latencyMs);
            maxRtt = qMax(maxRtt, latencyMs);
            avgRtt = (n * avgRtt + latencyMs) / (n + 1);
        }
        ++replies;
    }
    ++probes;
    // probes is at least 1 here and replies never exceed it, so 3 replies in 4 probes give 25
    // percent.
    loss = double((probes - replies) * 100u) / probes;
    if (replied) {
        // Equal latencies can leave a variance a rounding step below zero.
        const double variance = (sumSquares - sum * sum / replies) / replies;
        stdDev = variance > 0.0 ? std::sqrt(variance) : 0.0;
    }
}
