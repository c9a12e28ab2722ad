/*
 * Builds the report tree from a report model. It walks the hops in order from firstTtl, merges
 * each run of consecutive silent hops into one no-reply row, adds a row for each replying hop with
 * address rows under it when needed, and stops after the hop whose current address is the target.
 * It also gives the delegate what it paints with: the tree, the last hop number and the latency
 * range. The rows' expanded state can be carried across the rebuild.
 */
#include "reporttreebuilder.h"
#include "reporttreedelegate.h"
#include "reporttreerowitem.h"
#include "rvtrepmodel.h"

#include <QScrollBar>
#include <QSet>
#include <QTreeWidget>

// Silent means no replies or no current address. Such a hop has no address to show.
static bool isSilent(const RVTRepModelHopItem *hop)
{
    return hop->replies == 0 || !hop->currentIP;
}

void ReportTreeBuilder::GenerateDisplayTree(RVTRepModel *model, QTreeWidget *tree,
                                            ReportTreeDelegate *delegate, bool keepExpanded)
{
    // Expanded rows are remembered by their hop text, because clear() deletes every row. A row
    // whose hop text changes comes back collapsed.
    QSet<QString> expanded;
    if (keepExpanded) {
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            if (tree->topLevelItem(i)->isExpanded())
                expanded.insert(tree->topLevelItem(i)->text(HopColumn));
    }
    tree->clear();

    // runFirst is the first hop of the silent run still open, and runLast is the number of its
    // last hop. For example, hops 4 to 6 silent and hop 7 replying give one row for 4 through 6,
    // then a row for 7.
    RVTRepModelHopItem *runFirst = nullptr;
    int runLast = 0;
    int stopIndex = -1;
    const QString target = model->targetAddress.trimmed();
    for (int i = 0; i < model->hopsCount(); ++i) {
        RVTRepModelHopItem *hop = model->hop(i);
        // Hops below firstTtl are skipped without closing an open silent run.
        if (hop->hopNumber < model->firstTtl)
            continue;
        if (isSilent(hop)) {
            if (!runFirst)
                runFirst = hop;
            runLast = hop->hopNumber;
            continue;
        }
        if (runFirst) {
            GenerateDisplayHop(runFirst, tree, runLast, delegate);
            runFirst = nullptr;
        }
        GenerateDisplayHop(hop, tree, hop->hopNumber, delegate);
        // The trimmed addresses are compared, and hops after the target get no rows.
        if (hop->currentIP->address.trimmed() == target) {
            stopIndex = i;
            break;
        }
    }
    // A silent run still open at the end becomes the last row.
    if (runFirst)
        GenerateDisplayHop(runFirst, tree, runLast, delegate);

    // lastHop is the number of the target's hop, or the model's last hop when the target was not
    // met. The delegate words a silent run ending there as trailing.
    if (stopIndex > 0)
        delegate->lastHop = model->hop(stopIndex)->hopNumber;
    else if (stopIndex < 0 && model->hopsCount() > 0)
        delegate->lastHop = model->hop(model->hopsCount() - 1)->hopNumber;

    if (keepExpanded) {
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            if (expanded.contains(tree->topLevelItem(i)->text(HopColumn)))
                tree->topLevelItem(i)->setExpanded(true);
    }

    // The latency range the delegate uses to scale the latency bars.
    delegate->minLatency = model->minLatency;
    delegate->maxLatency = model->maxLatency;
    delegate->tree = tree;
    // UniqueConnection keeps each rebuild from adding another connection to the same delegate.
    QObject::connect(tree->horizontalScrollBar(), &QScrollBar::valueChanged, delegate,
                     &ReportTreeDelegate::HorzScroll, Qt::UniqueConnection);
    model->renewGeneration();
}

void ReportTreeBuilder::GenerateDisplayHop(RVTRepModelHopItem *hop, QTreeWidget *tree, int lastTtl,
                                           ReportTreeDelegate *delegate)
{
    // A silent hop gives one no-reply row covering hop numbers from its own up to lastTtl, in the
    // colours for index 0.
    if (isSilent(hop)) {
        auto *row = new ReportTreeRowItem(tree, NoReplyRowType, hop->generation);
        row->SetupNoReplyHop(hop->hopNumber, lastTtl, delegate->backgroundColor(0), delegate->textColor(0));
        return;
    }
    auto *row = new ReportTreeRowItem(tree, HopRowType, hop->generation);
    RVTRepModelIPItem *current = hop->currentIP;
    current->checkIfIsResolved();
    const int k = current->anomaly;
    row->SetupHop(hop->hopNumber, current->address, current->host, current->special, current->asn,
                  current->network, hop->loss, hop->minRtt, hop->avgRtt, hop->maxRtt, hop->stdDev, k,
                  delegate->backgroundColor(k), delegate->textColor(k));
    // Address rows appear only when there is more than one address or an anomaly. For example, a
    // single address with anomaly 2 gets one child row that carries its band.
    if (hop->ipsCount() > 1 || k != 0) {
        for (int i = 0; i < hop->ipsCount(); ++i)
            GenerateDisplayIP(hop->ip(i), row, delegate);
    }
}

void ReportTreeBuilder::GenerateDisplayIP(RVTRepModelIPItem *ip, ReportTreeRowItem *parentRow,
                                          ReportTreeDelegate *delegate)
{
    const int k = ip->anomaly;
    // An anomaly child gets its own row type, which the delegate paints at double height with a
    // band above the address.
    auto *row = new ReportTreeRowItem(parentRow, k != 0 ? AnomalyIPRowType : IPRowType, ip->generation);
    ip->checkIfIsResolved();
    row->SetupIP(ip->address, ip->host, ip->special, ip->asn, ip->network, k, delegate->backgroundColor(k),
                 delegate->textColor(k));
}
