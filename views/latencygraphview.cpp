/*
 * Implements the chart view's model side, layout, hit tests and settings, while DrawOn does the
 * painting. Measurements taken from the model (row count, widths of the latency axis and hop
 * labels, range of values) are rebuilt in full by fullMeasurement and extended row by row on
 * insertion. After data changes they are deferred by setting measureDue and starting a
 * zero-interval timer; readers call measurePending first. geometryFor turns a rectangle plus these
 * measurements into the shared layout. visualRect and indexAt apply that layout to the viewport,
 * while exports apply it to other rectangles. Setters store a value and schedule a repaint, and
 * selection, editing and scrolling are disabled.
 */
#include "latencygraphview.h"
#include "reporttreevocabulary.h"

#include <QFontMetrics>
#include <QPainter>
#include <QScrollBar>

#include <cmath>

LatencyGraphView::LatencyGraphView(QWidget *parent)
    : QAbstractItemView(parent), barColor("green"),
      levelColors{QColor(0, 255, 0), QColor(255, 255, 0), QColor(255, 0, 0)}, levelBounds{50.0, 80.0}
{
    // The margin is the width of six dashes in the widget's font. The space width and font height
    // pad the value labels and hop labels.
    const QFontMetrics fm(font());
    marginWidth = fm.horizontalAdvance("------");
    spaceWidth = fm.horizontalAdvance(" ");
    fontHeight = fm.height();
    // Columns are pointed at, never selected.
    setSelectionMode(NoSelection);
    // Zero ranges keep the chart unscrollable, so both offsets stay 0 and viewport and item
    // coordinates coincide.
    horizontalScrollBar()->setRange(0, 0);
    verticalScrollBar()->setRange(0, 0);
    // A single-shot timer with interval 0 fires on the next turn of the event loop. Each restart
    // in measureLater pushes it back, so a burst of changes is measured once.
    measureTimer.setSingleShot(true);
    measureTimer.setInterval(0);
    connect(&measureTimer, &QTimer::timeout, this, [this]() { measurePending(); });
}

// ---- settings -------------------------------------------------------------

void LatencyGraphView::setGraphStyle(int newStyle)
{
    if (newStyle == style)
        return;
    // Leaving bars stores the current mirroring, and returning to bars restores it; other styles
    // are never mirrored.
    if (style == BarStyle)
        mirroredForBars = mirrored;
    style = newStyle;
    // Mirroring exists only for bars.
    mirrored = style == BarStyle ? mirroredForBars : false;
    // valueColumn depends on the style, so the axis width and value range must be measured again.
    rowsRemoved();
    viewport()->update();
}

void LatencyGraphView::setMirrored(bool on)
{
    // Outside bar style the choice is only stored, and it takes effect on the next switch to bars.
    if (style != BarStyle) {
        mirroredForBars = on;
        return;
    }
    if (on == mirrored)
        return;
    mirrored = on;
    viewport()->update();
}

void LatencyGraphView::setLabelsVisible(bool on)
{
    if (on == valueLabels)
        return;
    valueLabels = on;
    viewport()->update();
}

void LatencyGraphView::setIpVisible(bool on)
{
    if (on == hopLabels)
        return;
    hopLabels = on;
    viewport()->update();
}

void LatencyGraphView::setLatencyVisible(bool on)
{
    if (on == latencyAxis)
        return;
    latencyAxis = on;
    viewport()->update();
}

void LatencyGraphView::setMargin(int margin)
{
    marginWidth = margin;
    viewport()->update();
}

void LatencyGraphView::setBarsColor(const QColor &color)
{
    barColor = color;
    viewport()->update();
}

void LatencyGraphView::setLevelColor(int index, const QColor &color)
{
    // Out-of-range indexes are clamped rather than rejected: 5 sets level 2 and -1 sets level 0.
    levelColors[qBound(0, index, 2)] = color;
    viewport()->update();
}

void LatencyGraphView::setLevelBound(int index, double bound)
{
    levelBounds[qBound(0, index, 1)] = bound;
    viewport()->update();
}

void LatencyGraphView::setLevelBounds(double first, double second)
{
    levelBounds[0] = first;
    levelBounds[1] = second;
    viewport()->update();
}

void LatencyGraphView::turnonBarStyle(bool on)
{
    // A false argument is ignored, so a style is left only by turning another one on.
    if (on)
        setGraphStyle(BarStyle);
}

void LatencyGraphView::turnonStairsStyle(bool on)
{
    if (on)
        setGraphStyle(StairsStyle);
}

void LatencyGraphView::turnonCandlesStyle(bool on)
{
    if (on)
        setGraphStyle(CandlesStyle);
}

void LatencyGraphView::turnonLabels(bool on)
{
    setLabelsVisible(on);
}

void LatencyGraphView::turnonMirrored(bool on)
{
    setMirrored(on);
}

// ---- reading the model ----------------------------------------------------

QModelIndex LatencyGraphView::rowIndex(int row, int column) const
{
    return model() ? model()->index(row, column, rootIndex()) : QModelIndex();
}

double LatencyGraphView::cellValue(int row, int column) const
{
    // A value that is not a finite latency (a damaged or hand-made model)
    // would poison the scale; it counts as no latency.
    const double v = rowIndex(row, column).data().toDouble();
    return std::isfinite(v) && v > 0.0 ? v : 0.0;
}

bool LatencyGraphView::rowHasAddress(int row) const
{
    // An empty address marks a row without reply. Such rows have no latency and are drawn as
    // anomaly strip columns.
    return !rowIndex(row, AddressColumn).data().toString().isEmpty();
}

void LatencyGraphView::silentRange(int row, int &first, int &last) const
{
    const QModelIndex index = rowIndex(row, HopColumn);
    first = index.data().toInt();
    // A no-reply row can stand for several consecutive TTLs, and its last one comes from
    // LastTtlRole. Any other row is a range of one hop.
    last = index.data(RowTypeRole).toInt() == NoReplyRowType ? index.data(LastTtlRole).toInt() : first;
}

QString LatencyGraphView::paddedNumber(int n) const
{
    // Right-aligned in two characters: 7 becomes " 7", 12 stays as it is, and 123 is not cut.
    return QString("%1").arg(n, 2, 10, QChar(' '));
}

int LatencyGraphView::valueColumn() const
{
    // Bars rise to the average, while stairs and candles reach up to the maximum.
    return style == BarStyle ? AvgLatencyColumn : MaxLatencyColumn;
}

// ---- measurement ----------------------------------------------------------

void LatencyGraphView::CheckRowForUpdatingOfData(int row)
{
    // A due full measurement runs first and measures every row, this one included. Measuring this
    // row again afterwards only repeats maxima and minima, so it changes nothing.
    measurePending();
    const QFontMetrics fm(font());
    int candidate;
    const bool hasAddress = rowHasAddress(row);
    if (hasAddress) {
        const QString label = QString("%1 - ").arg(paddedNumber(rowIndex(row, HopColumn).data().toInt())) +
                              rowIndex(row, AddressColumn).data().toString() + " ";
        // The label width plus one margin; no-reply labels below are measured without the margin.
        candidate = fm.horizontalAdvance(label) + marginWidth;
    } else {
        int first, last;
        silentRange(row, first, last);
        candidate =
            fm.horizontalAdvance(QString("%1 - %2 - No reply").arg(paddedNumber(first), paddedNumber(last)));
    }
    labelWidth = qMax(labelWidth, candidate);
    // Rows without reply neither widen the axis nor enter the value range.
    if (!hasAddress)
        return;

    const double v = cellValue(row, valueColumn());
    const QString text = QString(" %1 ").arg(v, 0, 'f', 0);
    axisWidth =
        qMax(axisWidth, qMax(fm.horizontalAdvance(" Anomaly "), fm.horizontalAdvance(text) + marginWidth));
    // The first value fills an empty range, and later ones widen it: 30, then 12, then 45 give 12
    // to 45.
    if (rangeMin > rangeMax) {
        rangeMin = rangeMax = v;
    } else {
        rangeMin = qMin(rangeMin, v);
        rangeMax = qMax(rangeMax, v);
    }
}

void LatencyGraphView::fullMeasurement()
{
    // These are cleared first because CheckRowForUpdatingOfData calls measurePending, which would
    // otherwise restart this measurement inside itself.
    measureDue = false;
    measureTimer.stop();
    axisWidth = 0;
    labelWidth = 0;
    rowCount = model() ? model()->rowCount(rootIndex()) : 0;
    // Min 1 above max 0 is the empty-range mark that drawGrid and CheckRowForUpdatingOfData test
    // for.
    rangeMin = 1.0;
    rangeMax = 0.0;
    for (int row = 0; model() && row < model()->rowCount(rootIndex()); ++row)
        CheckRowForUpdatingOfData(row);
}

void LatencyGraphView::measureLater()
{
    measureDue = true;
    measureTimer.start();
}

void LatencyGraphView::measurePending() const
{
    // The measurements are a cache of the model; bringing them up to date
    // does not change what the view shows.
    if (measureDue)
        const_cast<LatencyGraphView *>(this)->fullMeasurement();
}

void LatencyGraphView::rowsRemoved()
{
    fullMeasurement();
}

void LatencyGraphView::setModel(QAbstractItemModel *m)
{
    QAbstractItemView::setModel(m);
    fullMeasurement();
    viewport()->update();
}

void LatencyGraphView::reset()
{
    // Clearing the report tree resets its model; a rebuild that adds no rows
    // must not leave the columns of the previous trace measured.
    QAbstractItemView::reset();
    fullMeasurement();
    viewport()->update();
}

void LatencyGraphView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                   const QList<int> &roles)
{
    // Once a measurement is due the whole chart is repainted anyway; the
    // base would only measure the changed row's rectangle again.
    if (!measureDue)
        QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
    measureLater();
    viewport()->update();
}

void LatencyGraphView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    // Address rows inserted under a hop are not chart columns. A measurement
    // already due measures the new rows with all the others.
    if (parent == rootIndex() && !measureDue)
        for (int row = start; row <= end; ++row)
            CheckRowForUpdatingOfData(row);
    QAbstractItemView::rowsInserted(parent, start, end);
}

// ---- geometry and hit tests ----------------------------------------------

LatencyGraphView::Geometry LatencyGraphView::geometryFor(const QRect &r) const
{
    measurePending();
    Geometry g;
    g.W = r.width();
    g.H = r.height();
    g.A = latencyAxis ? axisWidth : 0;
    g.L = hopLabels ? labelWidth : 0;
    g.m = marginWidth;
    g.N = rowCount;
    // Integer division: W 800, A 60, m 20 and 32 rows give 22-pixel columns, and the 16 pixels
    // left over stay blank.
    g.C = g.N > 0 ? (g.W - g.A - g.m) / g.N : 0;
    g.P = g.H - g.L - 2 * g.m;
    // When mirrored, each half gets P / 2, truncated: P 401 gives 200.
    g.Pp = mirrored ? g.P / 2 : g.P;
    return g;
}

int LatencyGraphView::lgv_LatencyToDeviceCoord(const QRect &r, double v) const
{
    const Geometry g = geometryFor(r);
    // Linear from scaleMax at row m down to 0 ms at row m + Pp. With scaleMax 250, Pp 400 and m
    // 20, 50 ms lands on 20 + 320 = 340. Latencies above scaleMax land above m.
    return g.m + int(g.Pp * (scaleMax - v) / scaleMax);
}

QRect LatencyGraphView::lgv_internal_visualRect(const QRect &r, const QModelIndex &index) const
{
    const Geometry g = geometryFor(r);
    if (g.N == 0)
        return r;
    const int row = index.row();
    const int left = g.A + row * g.C;
    const int right = left + g.C - 1;
    if (!rowHasAddress(row)) {
        // Rows without an address span the anomaly band below the plot, one pixel taller when
        // mirrored.
        const int bottom = g.Pp + 2 * g.m + (mirrored ? 1 : 0);
        return QRect(QPoint(left, g.m + g.Pp), QPoint(right, bottom));
    }
    // off is how far below the top margin the value lies, by the same mapping as
    // lgv_LatencyToDeviceCoord.
    const double off = (scaleMax - cellValue(row, valueColumn())) * g.Pp / scaleMax;
    const int top = g.m + int(off);
    int bottom;
    if (mirrored)
        bottom = int(2 * (g.Pp + g.m) - off); // symmetric about the central band
    else if (style == BarStyle)
        bottom = g.Pp + g.m;
    else
        bottom = g.m + int((scaleMax - cellValue(row, MinLatencyColumn)) * g.Pp / scaleMax);
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

QModelIndex LatencyGraphView::lgv_internal_indexAt(const QRect &r, const QPoint &point) const
{
    const Geometry g = geometryFor(r);
    // Columns narrower than a pixel cannot be told apart.
    if (g.N == 0 || g.C < 1)
        return QModelIndex();
    // Points in the margins, on the latency axis or in the hop label strip belong to no column.
    // The right edge W - m and the bottom edge H - L still count.
    if (point.x() < g.A || point.x() > g.W - g.m || point.y() < g.m || point.y() > g.H - g.L)
        return QModelIndex();
    const int column = (point.x() - g.A) / g.C;
    // rowCount is cached from the last full measurement, so the column is also checked against the
    // model's current row count.
    if (!model() || column >= model()->rowCount(rootIndex()))
        return QModelIndex();
    return rowIndex(column, HopColumn);
}

QRect LatencyGraphView::visualRect(const QModelIndex &index) const
{
    return lgv_internal_visualRect(viewport()->rect(), index);
}

QModelIndex LatencyGraphView::indexAt(const QPoint &point) const
{
    return lgv_internal_indexAt(viewport()->rect(), point);
}

void LatencyGraphView::scrollTo(const QModelIndex &, ScrollHint)
{
    // Every column is always in view, so there is nothing to scroll and the view is only
    // repainted.
    update();
}

int LatencyGraphView::horizontalOffset() const
{
    return horizontalScrollBar()->value();
}

int LatencyGraphView::verticalOffset() const
{
    return verticalScrollBar()->value();
}

bool LatencyGraphView::isIndexHidden(const QModelIndex &) const
{
    return false;
}

void LatencyGraphView::setSelection(const QRect &, QItemSelectionModel::SelectionFlags) {}

bool LatencyGraphView::edit(const QModelIndex &, EditTrigger, QEvent *)
{
    return false;
}

QModelIndex LatencyGraphView::moveCursor(CursorAction action, Qt::KeyboardModifiers)
{
    const QModelIndex current = currentIndex();
    const int count = model() ? model()->rowCount(rootIndex()) : 0;
    const int column = qMax(0, current.column());
    int row = current.row();
    QModelIndex result = current;
    switch (action) {
    case MoveUp:
    case MoveLeft:
        // Left and up step back a row, right and down step forward, clamped at both ends. With no
        // current index (row -1), either direction lands on row 0, and an empty model gives an
        // invalid index.
        row = row < 1 ? 0 : row - 1;
        result = rowIndex(row, column);
        break;
    case MoveDown:
    case MoveRight:
        row = row < count - 1 ? row + 1 : count - 1;
        result = rowIndex(row, column);
        break;
    default: break;
    }
    viewport()->update();
    return result;
}

QRegion LatencyGraphView::visualRegionForSelection(const QItemSelection &selection) const
{
    if (selection.isEmpty())
        return QRegion(QRect());
    // The region is the bounding rectangle of the columns of the first and last selected rows, so
    // it covers everything between them.
    int lowest = selection.first().top();
    int highest = selection.first().top();
    for (const QItemSelectionRange &range : selection) {
        lowest = qMin(lowest, range.top());
        highest = qMax(highest, range.bottom());
    }
    const QRect a = visualRect(rowIndex(qMin(lowest, highest), HopColumn));
    const QRect b = visualRect(rowIndex(qMax(lowest, highest), HopColumn));
    return QRegion(a | b);
}

// ---- events ---------------------------------------------------------------

void LatencyGraphView::paintEvent(QPaintEvent *)
{
    QPainter p(viewport());
    // Drawing on the viewport counts as drawing on the widget, so DrawOn keeps the scale and
    // markers it sets for later hit tests.
    DrawOn(p);
}

void LatencyGraphView::resizeEvent(QResizeEvent *event)
{
    QAbstractItemView::resizeEvent(event);
    // The geometry depends on the viewport size, so the whole chart is repainted.
    viewport()->update();
}
