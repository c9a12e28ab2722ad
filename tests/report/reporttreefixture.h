#pragma once

// A report tree as the report frame sets it up: twelve columns with their
// headers and default widths, the delegate installed.
#include "reporttreedelegate.h"
#include "reporttreevocabulary.h"

#include <QHeaderView>
#include <QTreeWidget>

inline void setUpReportTree(QTreeWidget &tree, ReportTreeDelegate &delegate)
{
    tree.setColumnCount(ReportColumnCount);
    tree.setHeaderLabels({"Hop", "IP Address", "Hostname", "ASN", "Network Name", "% Loss", "Min Latency",
                          "Latency", "Avg Latency", "Max Latency", "Std Dev", ""});
    const int widths[ReportColumnCount] = {60, 120, 153, 60, 90, 64, 70, 60, 70, 70, 50, 3};
    for (int c = 0; c < ReportColumnCount; ++c)
        tree.setColumnWidth(c, widths[c]);
    tree.setItemDelegate(&delegate);
    tree.setRootIsDecorated(true);
    tree.setUniformRowHeights(false);
}
