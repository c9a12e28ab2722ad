#include "windowplacement.h"

namespace
{

// The full map's proportions, in the units of the fitting rule.
const qint64 mapWidth = 2549;
const qint64 mapHeight = 1654;

qint64 overlap(const QRect &a, const QRect &b)
{
    const QRect common = a.intersected(b);
    return common.isEmpty() ? 0 : qint64(common.width()) * common.height();
}

} // namespace

QRect clampToScreens(const QRect &frame, const QList<QRect> &screens)
{
    if (screens.isEmpty() || !frame.isValid())
        return frame;
    QRect best = screens.first();
    qint64 bestOverlap = -1;
    for (const QRect &screen : screens) {
        const qint64 area = overlap(frame, screen);
        if (area > bestOverlap) {
            best = screen;
            bestOverlap = area;
        }
    }
    QRect placed = frame;
    placed.setWidth(qMin(frame.width(), best.width()));
    placed.setHeight(qMin(frame.height(), best.height()));
    if (placed.right() > best.right())
        placed.moveRight(best.right());
    if (placed.bottom() > best.bottom())
        placed.moveBottom(best.bottom());
    if (placed.left() < best.left())
        placed.moveLeft(best.left());
    if (placed.top() < best.top())
        placed.moveTop(best.top());
    return placed;
}

std::optional<QRect> firstMapZoomRect(const QRect &treeGeometry)
{
    QRect r = treeGeometry;
    r.setBottom(r.bottom() - 80);
    const qint64 w = r.width();
    const qint64 h = r.height();
    if (w <= 0 || h <= 0)
        return std::nullopt;
    // mapHeight / h against mapWidth / w, compared without dividing.
    if (mapHeight * w > mapWidth * h)
        r.setRight(r.right() - 25);
    else if (mapWidth * h > mapHeight * w)
        r.setBottom(r.bottom() - 25);
    if (r.width() <= 0 || r.height() <= 0)
        return std::nullopt;
    return r;
}
