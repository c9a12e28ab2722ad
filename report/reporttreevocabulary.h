#pragma once

// What every reader of the report tree shares: its columns, the item-data
// roles its rows carry and the kinds of rows. The charts, the delegate, the
// exports and the resolver reactions read rows only through these.

#include <QBrush>
#include <QColor>
#include <QModelIndex>
#include <QVariant>

enum ReportColumns {
    HopColumn = 0,
    AddressColumn = 1,
    HostnameColumn = 2,
    AsnColumn = 3,
    NetworkColumn = 4,
    LossColumn = 5,
    MinLatencyColumn = 6,
    LatencyBarColumn = 7,
    AvgLatencyColumn = 8,
    MaxLatencyColumn = 9,
    StdDevColumn = 10,
    FillerColumn = 11,
    ReportColumnCount = 12
};

// The statistics trees' columns "Source" to "Filters"; an empty column follows.
inline constexpr int StatisticsColumns = 8;

enum ReportItemRole {
    RowTypeRole = Qt::UserRole + 1,        // column 0, every row: QTreeReportRowType
    MinLatencyRole = Qt::UserRole + 2,     // column 7, hop rows: ms
    MaxLatencyRole = Qt::UserRole + 3,     // column 7, hop rows: ms
    AnomalyRole = Qt::UserRole + 4,        // column 0, address rows: HopAnomaly
    LastTtlRole = Qt::UserRole + 5,        // column 0, silent-run rows
    HopAddressRole = Qt::UserRole + 6,     // column 0, hop rows: current address
    GenerationRole = Qt::UserRole + 7,     // column 0, every row: model generation
    SpecialAddressRole = Qt::UserRole + 8, // column 4, hop and address rows: bool
};

enum QTreeReportRowType {
    HopRowType = 0,       // a hop with at least one reply
    NoReplyRowType = 1,   // a run of consecutive hops without replies
    IPRowType = 2,        // a replying address of a hop
    AnomalyIPRowType = 3, // a replying address with an anomaly
};

// Rows store their colours as brushes under Qt::BackgroundRole and
// Qt::ForegroundRole; this reads them back, whether a model holds a brush or
// a plain colour. An unset colour comes back invalid.
inline QColor reportRowColor(const QModelIndex &index, int role)
{
    const QVariant value = index.data(role);
    if (value.userType() == QMetaType::QBrush) {
        const QBrush brush = value.value<QBrush>();
        return brush.style() == Qt::NoBrush ? QColor() : brush.color();
    }
    if (value.userType() == QMetaType::QColor)
        return value.value<QColor>();
    return QColor();
}
