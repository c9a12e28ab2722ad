/*
 * Paints the report tree. Hop rows get a latency bar in the latency column. No-reply rows get a
 * text band across the visible width. Anomaly address rows get a band on the upper half and the
 * normal cell below it. All other cells are painted in the default way. Background colours per
 * anomaly kind come from the settings, and each text colour is picked from its background's
 * brightness. The tree, lastHop and the latency range are set from outside, and a horizontal
 * scroll repaints the whole viewport, because the bands depend on the scroll position.
 */
#include "reporttreedelegate.h"
#include "reporttreevocabulary.h"
#include "rvtlogger.h"
#include "settingskeys.h"

#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QSettings>
#include <QTreeWidget>

#include <cmath>

// Q_INIT_RESOURCE must be called outside any namespace, hence this file-level helper.
static void registerReportTreeResources()
{
    Q_INIT_RESOURCE(reporttree);
}

namespace
{

// The anomaly kinds' colours, in the delegate's order.
const SettingsKeys::ColorKey anomalyColorKeys[ReportTreeDelegate::AnomalyColorCount] = {
    SettingsKeys::NeglectedColor,
    SettingsKeys::InspectingFirewallColor,
    SettingsKeys::FilteringFirewallColor,
    SettingsKeys::BsdBugColor,
};

// NaN and infinities become 0, so the bar arithmetic stays finite.
double finiteOrZero(double v)
{
    return std::isfinite(v) ? v : 0.0;
}

} // namespace

ReportTreeDelegate::ReportTreeDelegate(QObject *parent) : QItemDelegate(parent)
{
    // A function-local static runs the registration once per process, before the first use of the
    // brush image below.
    static const bool registered = (registerReportTreeResources(), true);
    Q_UNUSED(registered);
    latencyFill = QBrush(QPixmap(":/ttreerep/TRResources/latencyfill.png"));
    ReReadAnomalyColors();
}

void ReportTreeDelegate::ReReadAnomalyColors()
{
    // Through the one colour reader: a hand-edited settings file must not
    // produce an invalid colour.
    const QSettings settings;
    // Each text colour is recomputed from its new background, so the two always agree.
    for (int i = 0; i < AnomalyColorCount; ++i) {
        backgrounds[i] = SettingsKeys::readColor(settings, anomalyColorKeys[i]);
        texts[i] = textColorFor(backgrounds[i]);
    }
}

QColor ReportTreeDelegate::backgroundColor(int index) const
{
    // Out-of-range indices are clamped: 7 uses index 3, and -1 uses index 0.
    return backgrounds[qBound(0, index, AnomalyColorCount - 1)];
}

QColor ReportTreeDelegate::textColor(int index) const
{
    return texts[qBound(0, index, AnomalyColorCount - 1)];
}

QColor ReportTreeDelegate::textColorFor(const QColor &background)
{
    // Weighted brightness from 0 to 255. Red (255,0,0) gives 76.5, so the text is white; yellow
    // (255,255,0) gives about 227, so the text is black.
    const double luminance = 0.3 * background.red() + 0.59 * background.green() + 0.11 * background.blue();
    return luminance > 127.5 ? QColor(0, 0, 0) : QColor(255, 255, 255);
}

QColor ReportTreeDelegate::fillColor(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // A selection is drawn in the current highlight only while the tree has focus; otherwise the
    // disabled group's highlight is used.
    if (option.state & QStyle::State_Selected) {
        const bool focused = tree && tree->hasFocus();
        return option.palette.color(focused ? option.palette.currentColorGroup() : QPalette::Disabled,
                                    QPalette::Highlight);
    }
    return reportRowColor(index, Qt::BackgroundRole);
}

QString ReportTreeDelegate::bandText(const QModelIndex &index) const
{
    // The row's type and data are stored on the hop column, so every cell reads them from there.
    const QModelIndex first = index.siblingAtColumn(HopColumn);
    switch (first.data(RowTypeRole).toInt()) {
    case NoReplyRowType: {
        const int last = first.data(LastTtlRole).toInt();
        const int firstTtl = first.data(Qt::DisplayRole).toString().toInt();
        // For example, with lastHop 12, a run from 8 to 12 reads "after TTL 8". A run from 5 to 5
        // reads "from TTL 5", and one from 5 to 7 reads "from TTLs 5 through 7".
        if (last == lastHop)
            return tr("No reply packets received after TTL ") + first.data(Qt::DisplayRole).toString() +
                   tr(".  You may try changing settings");
        if (firstTtl == last)
            return tr("No reply packets received from TTL %1").arg(last);
        return tr("No reply packets received from TTLs %1 through %2").arg(firstTtl).arg(last);
    }
    case AnomalyIPRowType:
        // Codes 1 to 3 get a text; any other code leaves the band empty.
        switch (first.data(AnomalyRole).toInt()) {
        case 1: return tr("    Firewall - The next gateway may statefully inspect packets");
        case 2: return tr("    Firewall - The next gateway may implement a flag-based state filter");
        case 3: return tr("    4.2-3 BSD bug - The next gateway may errantly reply with reused TTLs");
        default: return QString();
        }
    default: return QString();
    }
}

// Scales the range from min to max against maxLatency across the cell. For example, width 200,
// maxLatency 100, min 20 and max 50 give x1 40 and x2 100, so the bar is 60 wide. A zero range
// still shows 2 pixels, and with maxLatency 0 the bar sits at the left edge.
QRect ReportTreeDelegate::latencyBarRect(const QRect &cell, double min, double max) const
{
    const int w = cell.width();
    const double full = finiteOrZero(maxLatency);
    double x1 = 0.0, x2 = 0.0;
    if (full > 0.0) {
        // Latencies outside 0..full (or not numbers) stay inside the cell.
        x1 = qBound(0.0, w * finiteOrZero(min) / full, double(w));
        x2 = qBound(0.0, w * finiteOrZero(max) / full, double(w));
    }
    const int width = qMax(2, int(x2 - x1));
    // The bar leaves 2 pixels above and below inside the cell.
    const int top = cell.top() + 2;
    return QRect(int(cell.left() + x1), top, width, cell.bottom() - cell.top() - 4);
}

void ReportTreeDelegate::drawBand(QPainter *painter, const QRect &band, const QColor &fill,
                                  const QString &text) const
{
    // The fill has no outline; the text colour is then chosen against the fill.
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawRect(band);
    painter->setPen(textColorFor(fill));
    painter->drawText(band, Qt::AlignLeft | Qt::AlignTop, text);
}

void ReportTreeDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const
{
    painter->save();
    const int rowType = index.siblingAtColumn(HopColumn).data(RowTypeRole).toInt();
    // The horizontal scroll offset, used to keep bands fixed to the tree's left edge while it
    // scrolls.
    const int h = tree ? tree->horizontalScrollBar()->value() : 0;
    const QRect cell = option.rect;

    // The row colour is filled first, so the bar is drawn on top of it.
    if (rowType == HopRowType && index.column() == LatencyBarColumn) {
        const QColor fill = fillColor(option, index);
        if (fill.isValid())
            painter->fillRect(cell, fill);
        painter->setPen(Qt::NoPen);
        painter->setBrush(latencyFill);
        painter->drawRect(latencyBarRect(cell, index.data(MinLatencyRole).toDouble(),
                                         index.data(MaxLatencyRole).toDouble()));
        painter->restore();
        return;
    }
    if (rowType == NoReplyRowType) {
        const QModelIndex first = index.siblingAtColumn(HopColumn);
        RVTLogger::WriteToLog(
            7, QString("lasthop=%1, maxhop=%2").arg(first.data(LastTtlRole).toInt()).arg(lastHop));
        // Every cell draws the whole band, so it shows whatever columns are visible or moved.
        const QRect band(QPoint(-h - 1, cell.top()), QPoint(painter->viewport().width() - 1, cell.bottom()));
        drawBand(painter, band, fillColor(option, index), tr("   ") + bandText(index));
        painter->restore();
        return;
    }
    if (rowType == AnomalyIPRowType) {
        const int indent = tree ? tree->indentation() : 0;
        const int treeWidth = tree ? tree->width() : painter->viewport().width();
        // The band starts at twice the indentation, where child rows begin, and covers the upper
        // half of the cell.
        const QRect band(QPoint(2 * indent - h - 1, cell.top()),
                         QPoint(2 * indent + treeWidth - 2, cell.top() + cell.height() / 2 - 1));
        drawBand(painter, band, fillColor(option, index), bandText(index));
        painter->restore();
        // The painter is restored before the default painting, and the address is drawn in the
        // lower part, starting 14 pixels down.
        QStyleOptionViewItem lower = option;
        lower.rect = QRect(QPoint(cell.left() - 1, cell.top() + 14), cell.bottomRight());
        QItemDelegate::paint(painter, lower, index);
        return;
    }
    painter->restore();
    QItemDelegate::paint(painter, option, index);
}

QSize ReportTreeDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QItemDelegate::sizeHint(option, index);
    // Anomaly rows get twice the height, room for the band and the address.
    if (index.siblingAtColumn(HopColumn).data(RowTypeRole).toInt() == AnomalyIPRowType)
        size.setHeight(size.height() * 2);
    return size;
}

void ReportTreeDelegate::HorzScroll(int)
{
    RVTLogger::WriteToLog(7, "HorzScroll 1");
    if (!tree)
        return;
    RVTLogger::WriteToLog(7, "HorzScroll 2");
    // Bands are drawn at positions that depend on the scroll position, so the
    // whole visible tree is repainted, not just the cells that moved.
    tree->viewport()->update();
}
