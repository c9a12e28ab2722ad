/*
 * Indexes rectangles by the 64-pixel grid cells they touch: take files one under each such cell,
 * and isFree tests only those filed under the query's cells.
 */
#include "labelplacer.h"

#include <cmath>

template <typename F> void LabelPlacer::forCells(const QRectF &r, F f) const
{
    const int x0 = int(std::floor(r.left() / Cell)), x1 = int(std::floor(r.right() / Cell));
    const int y0 = int(std::floor(r.top() / Cell)), y1 = int(std::floor(r.bottom() / Cell));
    // Key: row in the high half, column zero-extended in the low half, so negative columns leave
    // the row bits alone.
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            f((qint64(y) << 32) ^ qint64(quint32(x)));
}

bool LabelPlacer::isFree(const QRectF &r) const
{
    bool free = true;
    forCells(r, [&](qint64 key) {
        const auto it = cells.constFind(key);
        if (it == cells.constEnd())
            return;
        for (const QRectF &taken : *it)
            if (taken.intersects(r))
                free = false;
    });
    return free;
}

void LabelPlacer::take(const QRectF &r)
{
    forCells(r, [&](qint64 key) { cells[key].append(r); });
}
