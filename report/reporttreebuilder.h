#pragma once

class QTreeWidget;
class RVTRepModel;
class RVTRepModelHopItem;
class RVTRepModelIPItem;
class ReportTreeDelegate;
class ReportTreeRowItem;

// Turns a report model into the rows of the report tree: one row per replying
// hop, one per run of silent hops, and address rows under hops with several
// repliers or an anomaly. The walk stops at the target.
class ReportTreeBuilder
{
public:
    static void GenerateDisplayTree(RVTRepModel *model, QTreeWidget *tree, ReportTreeDelegate *delegate,
                                    bool keepExpanded);
    static void GenerateDisplayHop(RVTRepModelHopItem *hop, QTreeWidget *tree, int lastTtl,
                                   ReportTreeDelegate *delegate);
    static void GenerateDisplayIP(RVTRepModelIPItem *ip, ReportTreeRowItem *parentRow,
                                  ReportTreeDelegate *delegate);
};
