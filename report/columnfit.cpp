#include "columnfit.h"

#include <QHeaderView>
#include <QTreeView>

#include <algorithm>

namespace ColumnFit
{

namespace
{

// Widens each shown column below `columns` to its header's text and to what
// `cellWidth` gives for it (0: nothing), never narrowing one.
template <typename CellWidth> void widenBy(QTreeView *tree, int columns, CellWidth cellWidth)
{
    QHeaderView *header = tree->header();
    const int count = std::min(columns, header->count());
    for (int column = 0; column < count; ++column) {
        if (header->isSectionHidden(column))
            continue;
        // The size hint role of a section may hold a fixed height: measure
        // the text itself, with room for the sort indicator and margins.
        const QString title = tree->model()->headerData(column, Qt::Horizontal).toString();
        const int wanted = std::max(header->fontMetrics().horizontalAdvance(title) + 24,
                                    std::min(cellWidth(column), MaxFitWidth));
        if (header->sectionSize(column) < wanted)
            header->resizeSection(column, wanted);
    }
}

} // namespace

void widen(QTreeView *tree, int columns, bool contents)
{
    widenBy(tree, columns, [tree, contents](int column) {
        return contents ? static_cast<const QAbstractItemView *>(tree)->sizeHintForColumn(column) : 0;
    });
}

void widenToRow(QTreeView *tree, int columns, int row)
{
    widenBy(tree, columns, [tree, row](int column) {
        return tree->sizeHintForIndex(tree->model()->index(row, column)).width();
    });
}

} // namespace ColumnFit
