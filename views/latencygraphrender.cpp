// Drawing of the latency chart on any painter: grid and scale, the three
// styles, anomaly strip and labels. Every position comes from the painter's
// viewport, so the chart fills whatever device it is drawn on.
#include "latencygraphview.h"
#include "reporttreevocabulary.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyleOptionViewItem>

#include <climits>
#include <cmath>

namespace
{

// Both corners lie inside the result: corners(0, 0, 9, 4) is 10 pixels wide and 5 high.
QRect corners(int x1, int y1, int x2, int y2)
{
    return QRect(QPoint(x1, y1), QPoint(x2, y2));
}

// Fills a rectangle given by its corners and outlines exactly those pixels.
void fillAndOutline(QPainter &p, const QRect &r, const QColor &fill, const QPen &outline)
{
    p.fillRect(r, fill);
    p.setPen(outline);
    p.setBrush(Qt::NoBrush);
    // A stroked rectangle covers its size plus the pen width, so shrinking it by one keeps the
    // one-pixel outline on the pixels just filled. NoBrush stops drawRect from filling again with
    // a leftover brush.
    p.drawRect(r.adjusted(0, 0, -1, -1));
}

// Pixel spacing of a tick step, clamped so that a huge ratio cannot overflow.
int tickSpacing(double step, int E, double F)
{
    // E pixels stand for F milliseconds: step 2 with E 400 and F 250 gives 3.2, truncated to 3.
    // Converting a double beyond int range is undefined, hence the clamp.
    const double g = step * E / F;
    return g >= double(INT_MAX) ? INT_MAX : int(g);
}

} // namespace

void LatencyGraphView::drawGrid(QPainter &p)
{
    const QRect vp = p.viewport();
    const Geometry g = geometryFor(vp);
    const int frameRight = g.W - 1 - g.m;
    const int frameBottom = g.H - 1 - g.L;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QPalette &palette = option.palette;
    const QPen axisPen(palette.color(QPalette::WindowText), 1);
    const QPen textPen(palette.color(QPalette::Text));
    const QPen gridPen(palette.color(QPalette::Shadow), 1, Qt::DashLine);

    if (latencyAxis) {
        p.save();
        p.setPen(textPen);
        // After moving the origin to the frame's bottom-left and rotating by -90 degrees, x runs
        // upward and y rightward. The box therefore spans the frame's height within the leftmost m
        // pixels, and the caption reads bottom to top.
        p.translate(0, frameBottom + 1);
        p.rotate(-90);
        p.drawText(QRect(0, 0, frameBottom - g.m + 1, g.m), Qt::AlignHCenter | Qt::AlignVCenter,
                   tr("Latency in milliseconds"));
        p.restore();
    }
    if (hopLabels) {
        p.setPen(textPen);
        p.drawText(corners(g.A, g.H - g.m, frameRight, g.H - 1), Qt::AlignHCenter | Qt::AlignVCenter,
                   tr("Hops"));
    }

    p.fillRect(corners(g.A, g.m, frameRight, frameBottom), palette.brush(QPalette::Base));
    p.setPen(axisPen);
    p.drawLine(g.A, g.m, g.A, frameBottom);
    if (!mirrored) {
        p.drawLine(g.A, frameBottom, frameRight, frameBottom);
    } else {
        // Mirrored bars grow both ways from a central band, and these two lines bracket it. With P
        // 400 and m 20, frameBottom is 439 and the lines fall at 219 and 239.
        p.drawLine(g.A, frameBottom - g.m - g.P / 2, frameRight, frameBottom - g.m - g.P / 2);
        p.drawLine(g.A, frameBottom - g.P / 2, frameRight, frameBottom - g.P / 2);
    }

    p.setPen(gridPen);
    if (g.C >= 1)
        for (int i = 0; i < g.N; ++i)
            p.drawLine(g.A + (i + 1) * g.C, g.m, g.A + (i + 1) * g.C, frameBottom);

    const int E = g.Pp;
    // Min above max means no address row was measured. F is then 0, one step spans the whole plot,
    // and only the 0 tick is drawn.
    const double F = rangeMin > rangeMax ? 0.0 : rangeMax;
    if (E <= 2 * g.m)
        return;
    // Tick step 1, 2, 5, 10, 20, 50 ... ms, the smallest whose spacing is at
    // least the margin (and at least a pixel, so the ticks always advance).
    int s = 1;
    double power = 1.0;
    // With E 400, F 250 and m 20, steps 1, 2, 5 and 10 give 1, 3, 8 and 16 pixels, all under 20.
    // Step 20 gives 32 and ends the search.
    int G = F == 0.0 ? E : tickSpacing(1.0, E, F);
    while (G < qMax(g.m, 1)) {
        if (s == 1) {
            s = 2;
        } else if (s == 2) {
            s = 5;
        } else {
            s = 1;
            power *= 10.0;
        }
        G = tickSpacing(s * power, E, F);
    }
    const double step = s * power;

    const int labelRight = g.A - spaceWidth - 1;
    auto drawTickLabel = [&](int y, const QString &text) {
        if (labelRight < 0)
            return; // no latency axis: no room for labels
        p.setPen(textPen);
        p.drawText(corners(0, y - G / 2, labelRight, y - G / 2 + G - 1), Qt::AlignRight | Qt::AlignVCenter,
                   text);
    };
    int j = 0;
    // Ticks start at 0 ms on the plot's bottom row m + E and climb G pixels while they stay below
    // the top margin. With the numbers above, rows 420, 388 ... 36 carry 0, 20 ... 240.
    for (int D = g.m + E; D > g.m; D -= G, ++j) {
        const QString label = QString(" %1 ").arg(j * step, 0, 'g', -1);
        p.setPen(gridPen);
        p.drawLine(g.A, D, frameRight, D);
        drawTickLabel(D, label);
        if (mirrored) {
            // Reflects the tick across the anomaly strip: with m 20 and E 200, row 220 maps to 240
            // and row 21 to 439. The lower half thus repeats the scale downward.
            const int mirroredY = 3 * g.m + 2 * E - D;
            p.setPen(gridPen);
            p.drawLine(g.A, mirroredY, frameRight, mirroredY);
            drawTickLabel(mirroredY, label);
        }
    }
    // Taken from the truncated spacing rather than from F, so latency j * step maps exactly onto
    // tick j. Here 400 * 20 / 32 is 250, and 20 ms then lands on 20 + 400 - 32 = 388.
    scaleMax = E * step / G;

    // The strip fills the m rows under the plot, where rows without reply are drawn; when mirrored
    // it is the central band instead, so its caption appears only unmirrored.
    p.fillRect(corners(g.A, g.m + E, frameRight, 2 * g.m + E - 1),
               QBrush(palette.color(QPalette::Shadow), Qt::Dense3Pattern));
    if (!mirrored && labelRight >= 0) {
        p.setPen(textPen);
        p.drawText(corners(0, g.m + E, labelRight, 2 * g.m + E - 1), Qt::AlignRight | Qt::AlignVCenter,
                   tr("Anomaly"));
    }
}

void LatencyGraphView::DrawPoint(QPainter &p, QPoint point, int bottom, int top, bool join)
{
    // The previous marker is drawn again over the connecting line that drawColumn has just drawn.
    // That inner call passes join false, so the recursion stops after one level.
    if (join)
        DrawPoint(p, previousMarker.point, previousMarker.bottom, previousMarker.top, false);
    previousMarker.point = point;
    previousMarker.bottom = bottom;
    previousMarker.top = top;
    const int x = point.x(), y = point.y();
    p.save();
    p.setPen(QPen(QColor(255, 0, 0), 2.0));
    p.drawLine(x + 1, bottom, x + 1, top);
    p.drawLine(x - 4, bottom, x + 6, bottom);
    p.drawLine(x - 4, top, x + 6, top);
    p.setPen(QPen(QColor(0, 0, 0), 1.0));
    p.setBrush(QColor(0, 255, 0));
    p.drawEllipse(x - 2, y - 3, 5, 5);
    p.restore();
}

void LatencyGraphView::DrawOn(QPainter &p)
{
    measurePending();
    // Hit tests use the scale and markers of the widget's own drawing; a
    // drawing on an export image or a printer must not change them.
    const bool onWidget = p.device() == viewport();
    const double savedScale = scaleMax;
    const Marker savedMarker = previousMarker;

    p.save();
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QRect vp = p.viewport();
    p.fillRect(QRect(QPoint(0, 0), vp.size()), option.palette.brush(QPalette::Base));
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    if (rowCount > 0 && model()) {
        // Columns map latencies through the scaleMax this call sets, so the grid has to be drawn
        // first.
        drawGrid(p);
        const Geometry g = geometryFor(vp);
        if (g.C >= 1) {
            bool lineBroken = false, anyMarker = false;
            QPoint previousPoint;
            for (int i = 0; i < g.N; ++i)
                drawColumn(p, g, i, lineBroken, anyMarker, previousPoint);
        }
    }
    p.restore();

    if (!onWidget) {
        scaleMax = savedScale;
        previousMarker = savedMarker;
    }
}

void LatencyGraphView::drawColumn(QPainter &p, const Geometry &g, int i, bool &lineBroken, bool &anyMarker,
                                  QPoint &previousPoint)
{
    const QRect vp(QPoint(0, 0), p.viewport().size());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QPalette &palette = option.palette;
    const QPen axisPen(palette.color(QPalette::WindowText), 1);

    // Finds the row by hit-testing the column's centre on the plot's bottom edge, the lowest row
    // lgv_internal_indexAt accepts. A column beyond the model's rows comes back invalid and draws
    // nothing.
    const QModelIndex index = lgv_internal_indexAt(vp, QPoint(g.A + i * g.C + g.C / 2, g.H - g.L));
    if (!index.isValid())
        return;
    const int row = index.row();
    const QRect R = lgv_internal_visualRect(vp, index);
    const int left = R.left(), right = R.right(), top = R.top(), bottom = R.bottom();

    const int y80 = lgv_LatencyToDeviceCoord(vp, levelBounds[1]);
    const int y50 = lgv_LatencyToDeviceCoord(vp, levelBounds[0]);
    const int y0 = lgv_LatencyToDeviceCoord(vp, 0.0);
    // Mirrored bars reach below the central band, so each level zone ends at the reflection of its
    // own boundary instead of at the zero row.
    const int zone50Bottom = mirrored ? g.m + 1 + 2 * y0 - y50 : y0;
    const int zone80Bottom = mirrored ? g.m + 1 + 2 * y0 - y80 : y0;

    const bool hasAddress = rowHasAddress(row);
    // The hop's background colour from the report tree may be invalid, which means no strip.
    QColor stripColor;
    if (!hasAddress)
        stripColor = noReplyColor;
    else
        stripColor = reportRowColor(rowIndex(row, HopColumn), Qt::BackgroundRole);

    bool stripColumn = false;
    const QRect narrowed = corners(left + 1, top, right, bottom - 2);
    if (!mirrored) {
        // A rectangle that reaches into the anomaly band, as one without an address does, becomes
        // a strip column and gets no latency drawing. Otherwise a valid colour paints only the
        // band under the column. When mirrored, any valid colour takes the whole column.
        if (bottom > g.H - g.L - g.m) {
            fillAndOutline(p, narrowed, stripColor, axisPen);
            stripColumn = true;
        } else if (stripColor.isValid()) {
            fillAndOutline(p, corners(left + 1, g.H - g.L - g.m, right, g.H - g.L - 2), stripColor, axisPen);
        }
    } else if (stripColor.isValid()) {
        fillAndOutline(p, narrowed, stripColor, axisPen);
        stripColumn = true;
    }

    const double maxV = cellValue(row, MaxLatencyColumn);
    const double minV = cellValue(row, MinLatencyColumn);
    const double avgV = cellValue(row, AvgLatencyColumn);
    // Share of the range from the maximum down to the average, in pixels.
    const double d = maxV != minV ? (bottom - top + 1) * (maxV - avgV) / (maxV - minV) : maxV - avgV;

    if (style == StairsStyle) {
        if (stripColumn) {
            lineBroken = true;
        } else {
            const QPoint point(left + (right - left + 1) / 2, int(top + d));
            if (i > 0 && !lineBroken && anyMarker) {
                p.setPen(QPen(QColor(0, 0, 128), 2.0));
                p.drawLine(previousPoint, point);
            }
            DrawPoint(p, point, bottom, top, anyMarker);
            anyMarker = true;
            previousPoint = point;
            lineBroken = false;
        }
    } else if (style == BarStyle && !stripColumn) {
        // The bar takes the colour of the highest zone its top reaches, then the lower zones are
        // painted over it down to their bottoms. A top above y80 therefore shows all three bands.
        const QColor &fill = top < y80 ? levelColors[2] : top < y50 ? levelColors[1] : levelColors[0];
        p.fillRect(R, fill);
        if (top < y80)
            p.fillRect(corners(left, y80, right, zone80Bottom), levelColors[1]);
        if (top < y50)
            p.fillRect(corners(left, y50, right, zone50Bottom), levelColors[0]);
        p.setPen(axisPen);
        p.setBrush(Qt::NoBrush);
        p.drawRect(R.adjusted(0, 0, -1, -1));
    } else if (style == CandlesStyle && !stripColumn) {
        fillAndOutline(p, R, barColor, axisPen);
        // The inner box outlines the part from the maximum down to the average; it is left out
        // when that part is under one pixel.
        if (int(d) >= 1)
            p.drawRect(corners(left, top, right, top + int(d) - 1).adjusted(0, 0, -1, -1));
    }

    if (valueLabels && !stripColumn) {
        const QFontMetrics fm(font());
        const QString text = QString(" %1 ").arg(cellValue(row, valueColumn()), 0, 'f', 0);
        const int tw = fm.horizontalAdvance(text);
        const QRect box =
            corners(left + spaceWidth, top - fontHeight - spaceWidth, left + spaceWidth + tw - 1, top - 1);
        fillAndOutline(p, box, palette.color(QPalette::Base), axisPen);
        p.drawText(box, Qt::AlignHCenter | Qt::AlignVCenter, text);
    }

    // Labels are rotated like the latency caption, so they read upward and end a space below the
    // plot. A strip no taller than a space gets no labels.
    if (g.L - spaceWidth > 0) {
        QString label;
        if (!hasAddress) {
            int first, last;
            silentRange(row, first, last);
            label = first == last ? tr("No reply - %1").arg(paddedNumber(first))
                                  : tr("No reply - %1 - %2").arg(paddedNumber(first), paddedNumber(last));
        } else {
            // The hop number fills %1 and the address fills %2, so the untranslated text reads
            // address first.
            label = tr("%2 - %1").arg(paddedNumber(rowIndex(row, HopColumn).data().toInt()),
                                      rowIndex(row, AddressColumn).data().toString());
        }
        p.save();
        p.translate(g.A + i * g.C, g.H);
        p.rotate(-90);
        p.setPen(axisPen);
        p.drawText(corners(0, 0, g.L - spaceWidth - 1, g.C - 1), Qt::AlignRight | Qt::AlignVCenter, label);
        p.restore();
    }
}
