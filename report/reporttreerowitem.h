#pragma once

#include "reporttreevocabulary.h"

#include <QColor>
#include <QString>
#include <QTreeWidgetItem>

// One row of the report tree. Rows are a snapshot of the report model: all
// they hold lives in the item's data, never a pointer into the model.
class ReportTreeRowItem : public QTreeWidgetItem
{
public:
    ReportTreeRowItem(QTreeWidget *parent, QTreeReportRowType rowType, int generation, int itemType = 0);
    ReportTreeRowItem(QTreeWidgetItem *parent, QTreeReportRowType rowType, int generation, int itemType = 0);

    void SetupNoReplyHop(int firstTtl, int lastTtl, const QColor &background, const QColor &text);
    void SetupHop(int hop, const QString &address, const QString &host, bool special, int asn,
                  const QString &network, double loss, double min, double avg, double max, double stddev,
                  int anomaly, const QColor &background, const QColor &text);
    void SetupIP(const QString &address, const QString &host, bool special, int asn, const QString &network,
                 int anomaly, const QColor &background, const QColor &text);

    bool operator<(const QTreeWidgetItem &other) const override;

    // The cell texts of the lookup columns, shared with the resolver reactions.
    static QString asnText(int asn);
    static QString networkText(const QString &network);
    static QString twoDecimals(double value);

private:
    void setRowType(QTreeReportRowType rowType, int generation);
    void setRowColors(const QColor &background, const QColor &text);
    void setLookupCells(const QString &host, bool special, int asn, const QString &network);
};
