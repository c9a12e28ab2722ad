/*
 * Keeps the hops of one report sorted by hop number. AddInfoItem finds the hop or inserts a new
 * one at its ordered place, stamps it with the current generation and passes the probe on. Only
 * replied latencies widen the model-wide range. Generations come from one counter shared by every
 * model, so renewGeneration yields a number no existing row carries.
 */
#include "rvtrepmodel.h"

std::atomic<int> RVTRepModel::UniqueRepId{0};

RVTRepModel::RVTRepModel(QObject *parent, _velt_session_params *lookupSession)
    : QObject(parent), lookupSession(lookupSession), generation(++UniqueRepId)
{
    hops.reserve(40);
}

RVTRepModel::~RVTRepModel() = default;

void RVTRepModel::renewGeneration()
{
    generation = ++UniqueRepId;
}

// A linear scan that stops at the first larger hop number, relying on ascending order. On a miss
// *index gets the insertion point: hops 1, 2, 5 and hopNumber 3 give 2. On a hit *index is left
// untouched.
RVTRepModelHopItem *RVTRepModel::find_hop(int hopNumber, int *index) const
{
    int i = 0;
    for (; i < hopsCount(); ++i) {
        RVTRepModelHopItem *h = hops[size_t(i)].get();
        if (h->hopNumber == hopNumber)
            return h;
        if (h->hopNumber > hopNumber)
            break;
    }
    if (index)
        *index = i;
    return nullptr;
}

int RVTRepModel::insertHop(std::unique_ptr<RVTRepModelHopItem> hop, int index)
{
    hops.insert(hops.begin() + index, std::move(hop));
    return hopsCount();
}

int RVTRepModel::RemoveTail(int from)
{
    if (from < 0)
        return -1;
    if (from < hopsCount())
        hops.erase(hops.begin() + from, hops.end());
    return hopsCount();
}

void RVTRepModel::Clear()
{
    RemoveTail(0);
    minLatency = 1.0;
    maxLatency = 0.0;
}

void RVTRepModel::AddInfoItem(int hopNumber, const QString &address, bool replied, double latencyMs,
                              int anomaly)
{
    int index = 0;
    RVTRepModelHopItem *h = find_hop(hopNumber, &index);
    if (!h) {
        auto created = std::make_unique<RVTRepModelHopItem>(this, hopNumber);
        h = created.get();
        insertHop(std::move(created), index);
    }
    h->generation = generation;
    h->AddInfoItem(address, replied, latencyMs, anomaly);
    if (!replied)
        return;
    // The first reply after Clear sets both ends, since 1 > 0 marks the range empty.
    if (latencyRangeEmpty()) {
        minLatency = maxLatency = latencyMs;
    } else {
        minLatency = qMin(minLatency, latencyMs);
        maxLatency = qMax(maxLatency, latencyMs);
    }
}
