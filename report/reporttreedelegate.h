#pragma once

#include <QBrush>
#include <QColor>
#include <QItemDelegate>

class QTreeWidget;

// Paints the report tree: the row-wide band of a silent run, the
// double-height anomaly rows with their explanation, and each hop's latency
// bar scaled to the trace's largest latency. Holds the anomaly colour tables
// the row builders colour rows from.
class ReportTreeDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    static constexpr int AnomalyColorCount = 4; // 0 silent runs, 1..3 the HopAnomaly kinds

    explicit ReportTreeDelegate(QObject *parent = nullptr);

    void ReReadAnomalyColors();
    QColor backgroundColor(int index) const;
    QColor textColor(int index) const;
    // Black on light colours, white on dark ones.
    static QColor textColorFor(const QColor &background);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Written by each rebuild of the tree.
    QTreeWidget *tree = nullptr;
    double minLatency = 0.0; // ms
    double maxLatency = 0.0; // ms: full scale of the latency bars
    int lastHop = 0;

    // The band text of a row (exposed for the exports and the tests).
    QString bandText(const QModelIndex &index) const;
    // The latency bar of a hop cell, in the cell's coordinates.
    QRect latencyBarRect(const QRect &cell, double min, double max) const;

public slots:
    void HorzScroll(int d);

private:
    QColor fillColor(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    void drawBand(QPainter *painter, const QRect &band, const QColor &fill, const QString &text) const;

    QBrush latencyFill;
    QColor backgrounds[AnomalyColorCount];
    QColor texts[AnomalyColorCount];
};
