#pragma once

#include <QHash>
#include <QRectF>
#include <QVector>

// Remembers the areas taken by markers and labels of every layer so that no
// two labels drawn on the map overlap, whichever layers are switched on.
class LabelPlacer
{
public:
    bool isFree(const QRectF &r) const;
    void take(const QRectF &r);

private:
    static constexpr int Cell = 64;
    QHash<qint64, QVector<QRectF>> cells;

    template <typename F> void forCells(const QRectF &r, F f) const;
};
