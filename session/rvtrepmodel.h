#pragma once

#include "rvtrepmodelhopitem.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <vector>

struct _velt_session_params;
class ReportResolver;

// The report of one trace: hops in ascending hop order, each with its probe
// statistics and replying addresses. Filled on the engine thread at the end of
// a trace, read on the GUI thread after the end-of-trace event; no locks.
class RVTRepModel : public QObject
{
    Q_OBJECT
public:
    explicit RVTRepModel(QObject *parent = nullptr, _velt_session_params *lookupSession = nullptr);
    ~RVTRepModel() override;

    void AddInfoItem(int hopNumber, const QString &address, bool replied, double latencyMs, int anomaly);
    void Clear();
    int RemoveTail(int from);
    int insertHop(std::unique_ptr<RVTRepModelHopItem> hop, int index);
    RVTRepModelHopItem *find_hop(int hopNumber, int *index) const;

    int hopsCount() const { return int(hops.size()); }
    RVTRepModelHopItem *hop(int index) const { return hops[size_t(index)].get(); }
    bool latencyRangeEmpty() const { return minLatency > maxLatency; }

    // Marks the rows built so far as older than what comes next.
    void renewGeneration();

    // The resolver asked for host, AS and network names; without one nothing
    // is looked up (special-use addresses are still recognised).
    void setResolver(ReportResolver *r) { resolver = r; }
    ReportResolver *lookupResolver() const { return resolver; }

    static std::atomic<int> UniqueRepId;

    double minLatency = 1.0; // ms; the range is empty while min > max
    double maxLatency = 0.0;
    _velt_session_params *lookupSession;
    int generation;
    int lastHop = 0;
    int firstTtl = 0;
    QString targetAddress;
    int sessionId = 0;

private:
    ReportResolver *resolver = nullptr;
    std::vector<std::unique_ptr<RVTRepModelHopItem>> hops; // ascending hop numbers, no duplicates
};
