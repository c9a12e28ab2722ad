#include "vitalstatisticsrows.h"

#include "statisticsrowitem.h"

#include <QBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>

#include <algorithm>

namespace
{

// Every row of the tree is one of ours: add() is the only way in.
const StatisticsRowItem *rowAt(const QTreeWidget *tree, int index)
{
    return static_cast<const StatisticsRowItem *>(tree->topLevelItem(index));
}

} // namespace

VitalStatisticsRows::VitalStatisticsRows(QTreeWidget *tree, int limit)
    : QObject(tree), rows(tree), maxRows(qMax(1, limit))
{
    QHeaderView *header = tree->header();
    const int column = header->sortIndicatorSection();
    const Qt::SortOrder order = header->sortIndicatorOrder();
    tree->setSortingEnabled(false);
    header->setSortIndicatorShown(true);
    header->setSectionsClickable(true);
    header->setSortIndicator(column, order);
    // A click on a header sorts once, as a sorting tree would; new rows then
    // keep that order through add().
    connect(header, &QHeaderView::sortIndicatorChanged, tree,
            [tree](int section, Qt::SortOrder sectionOrder) { tree->sortItems(section, sectionOrder); });
    connect(tree->model(), &QAbstractItemModel::modelReset, this, &VitalStatisticsRows::forgetDropped);
    connect(tree->model(), &QAbstractItemModel::rowsAboutToBeRemoved, this,
            &VitalStatisticsRows::forgetRemoved);
    // Every row is one line in the tree's one font. Without this the view
    // measures the text of every row each time it lays the rows out.
    tree->setUniformRowHeights(true);

    QWidget *holder = tree->parentWidget() ? tree->parentWidget() : tree;
    droppedNote = new QLabel(holder);
    droppedNote->setObjectName(QStringLiteral("VitalStatisticsNote"));
    droppedNote->setWordWrap(true);
    droppedNote->setTextFormat(Qt::PlainText);
    droppedNote->hide();
    if (auto *box = qobject_cast<QBoxLayout *>(holder->layout()))
        box->insertWidget(box->indexOf(tree) + 1, droppedNote);
}

QString VitalStatisticsRows::noteText(int limit)
{
    return tr("Only the newest %1 traces of this Run are listed; older ones were dropped. "
              "Session Statistics counts every trace.")
        .arg(limit);
}

QString VitalStatisticsRows::droppingBeganText(int limit)
{
    return tr("Vital Statistics lists only the newest %1 traces of a Run: from now on each trace "
              "drops the oldest row. Session Statistics counts every trace.")
        .arg(limit);
}

void VitalStatisticsRows::add(StatisticsRowItem *row)
{
    rows->insertTopLevelItem(insertionIndex(row), row);
    byAge.push_back(row);
    if (rows->topLevelItemCount() <= maxRows)
        return;
    dropOldest();
    // The note is written once: a text that changed with every trace would
    // lay the whole tab out again each time.
    if (++droppedRows == 1) {
        droppedNote->setText(noteText(maxRows));
        droppedNote->show();
        emit droppingBegan(droppingBeganText(maxRows));
    }
}

int VitalStatisticsRows::insertionIndex(const StatisticsRowItem *row) const
{
    const int column = rows->sortColumn();
    const bool descending = rows->header()->sortIndicatorOrder() == Qt::DescendingOrder;
    int low = 0;
    int high = rows->topLevelItemCount();
    while (low < high) {
        const int middle = low + (high - low) / 2;
        const StatisticsRowItem *item = rowAt(rows, middle);
        const bool itemFirst = descending ? row->lessThan(*item, column) : item->lessThan(*row, column);
        if (itemFirst)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

void VitalStatisticsRows::dropOldest()
{
    // Where the oldest row stands depends on the column the user sorts by;
    // finding a pointer is cheap next to comparing rows.
    QTreeWidgetItem *oldest = byAge.front();
    byAge.pop_front();
    dropping = true;
    delete rows->takeTopLevelItem(rows->indexOfTopLevelItem(oldest));
    dropping = false;
}

// Rows taken out by anyone else (not expected: a new Run clears the tree).
void VitalStatisticsRows::forgetRemoved(const QModelIndex &parent, int first, int last)
{
    if (dropping || parent.isValid())
        return;
    for (int i = first; i <= last; ++i) {
        const QTreeWidgetItem *row = rows->topLevelItem(i);
        byAge.erase(std::remove(byAge.begin(), byAge.end(), row), byAge.end());
    }
}

void VitalStatisticsRows::forgetDropped()
{
    byAge.clear();
    droppedRows = 0;
    droppedNote->hide();
    droppedNote->clear();
}
