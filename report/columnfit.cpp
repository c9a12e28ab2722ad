#include "columnfit.h"

#include <QHeaderView>
#include <QTreeView>

#include <algorithm>

namespace ColumnFit
{

void widen(QTreeView *tree, int columns, bool contents)
{
    QHeaderView *header = tree->header();
    const int count = std::min(columns, header->count());
    for (int column = 0; column < count; ++column) {
        if (header->isSectionHidden(column))
            continue;
        // The size hint role of a section may hold a fixed height: measure
        // the text itself, with room for the sort indicator and margins.
        const QString title = tree->model()->headerData(column, Qt::Horizontal).toString();
        int wanted = header->fontMetrics().horizontalAdvance(title) + 24;
        if (contents)
            wanted = std::max(
                wanted, std::min(static_cast<const QAbstractItemView *>(tree)->sizeHintForColumn(column),
                                 MaxFitWidth));
        if (header->sectionSize(column) < wanted)
            header->resizeSection(column, wanted);
    }
}

} // namespace ColumnFit
