#include "columnfitter.h"

#include <QEvent>
#include <QHeaderView>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTreeView>

#include <algorithm>

ColumnFitter::ColumnFitter(QTreeView *tree, std::vector<int> defaultWidths)
    : QObject(tree), tree(tree), viewport(tree->viewport()), headerViewport(tree->header()->viewport()),
      defaults(std::move(defaultWidths)), wishes(defaults), byUser(defaults.size(), false)
{
    viewport->installEventFilter(this);
    headerViewport->installEventFilter(this);
    connect(tree->header(), &QHeaderView::sectionResized, this, &ColumnFitter::sectionResized);
}

ColumnFitter *ColumnFitter::of(const QTreeView *tree)
{
    return tree->findChild<ColumnFitter *>(QString(), Qt::FindDirectChildrenOnly);
}

void ColumnFitter::adoptWidths()
{
    const QHeaderView *header = tree->header();
    for (size_t column = 0; column < defaults.size(); ++column) {
        const int width = header->sectionSize(int(column));
        wishes[column] = header->isSectionHidden(int(column)) || width <= 0 ? defaults[column] : width;
        byUser[column] = false;
    }
    fit();
}

template <typename CellWidth> void ColumnFitter::raiseWishes(CellWidth cellWidth)
{
    // A tree on a tab not shown yet has not taken its style sheet's font.
    tree->ensurePolished();
    const QHeaderView *header = tree->header();
    bool raised = false;
    for (size_t column = 0; column < defaults.size(); ++column) {
        if (header->isSectionHidden(int(column)))
            continue;
        const int wish = std::min(cellWidth(int(column)), int(MaxFitWidth));
        if (wish > wishes[column]) {
            wishes[column] = wish;
            raised = true;
        }
    }
    // Nothing else changes the widths between two fits (the fitter follows
    // resizes itself), so cells no wider than before leave them as they are.
    if (raised)
        fit();
}

void ColumnFitter::fitContents()
{
    raiseWishes(
        [this](int column) { return static_cast<QAbstractItemView *>(tree)->sizeHintForColumn(column); });
}

void ColumnFitter::fitContentsWhenShown()
{
    contentsDue = !tree->isVisible();
    if (!contentsDue)
        fitContents();
}

void ColumnFitter::fitRow(int row)
{
    raiseWishes([this, row](int column) {
        return tree->sizeHintForIndex(tree->model()->index(row, column)).width();
    });
}

int ColumnFitter::headerWidth(int column) const
{
    QHeaderView *header = tree->header();
    // The tree's style sheet may give the header its own font.
    tree->ensurePolished();
    header->ensurePolished();
    QStyleOptionHeader option;
    option.initFrom(header);
    option.state |= QStyle::State_Horizontal;
    option.orientation = Qt::Horizontal;
    option.section = column;
    option.text = tree->model()->headerData(column, Qt::Horizontal).toString();
    // On a tree that sorts, a click puts the indicator on any column.
    if (header->isSortIndicatorShown())
        option.sortIndicator = QStyleOptionHeader::SortDown;
    // What the margins and the indicator take from the title's room is the
    // same at any width: measure it at one that holds every title.
    constexpr int probe = 1000;
    option.rect = QRect(0, 0, probe, std::max(header->height(), header->sizeHint().height()));
    QStyle *style = header->style();
    const QRect label = style->subElementRect(QStyle::SE_HeaderLabel, &option, header);
    // And a margin's worth of air on each side, so that no title touches the
    // line between two columns.
    const int air = 2 * style->pixelMetric(QStyle::PM_HeaderMargin, &option, header);
    return option.fontMetrics.horizontalAdvance(option.text) + probe - label.width() + air;
}

void ColumnFitter::fit()
{
    QHeaderView *header = tree->header();
    const int fitted = std::min(int(defaults.size()), header->count());
    // The last shown section stretches over what the others leave.
    int stretching = -1;
    for (int visual = header->count() - 1; visual >= 0 && stretching < 0; --visual) {
        if (!header->isSectionHidden(header->logicalIndex(visual)))
            stretching = header->logicalIndex(visual);
    }

    struct Growth {
        int column;
        int wanted;
    };
    std::vector<Growth> growing;
    std::vector<int> widths(size_t(fitted), -1);
    int room = tree->viewport()->width() - header->minimumSectionSize();
    for (int column = 0; column < header->count(); ++column) {
        if (header->isSectionHidden(column) || column == stretching)
            continue;
        if (column >= fitted) {
            room -= header->sectionSize(column);
            continue;
        }
        const int title = headerWidth(column);
        int &width = widths[size_t(column)];
        if (byUser[size_t(column)]) {
            width = std::max(header->sectionSize(column), title);
        } else {
            width = std::max(defaults[size_t(column)], title);
            if (wishes[size_t(column)] > width)
                growing.push_back({column, wishes[size_t(column)] - width});
        }
        room -= width;
    }

    // The columns that want least get it whole first, and the one that
    // wants most what is left: as few cells as can be are cut short.
    std::stable_sort(growing.begin(), growing.end(),
                     [](const Growth &a, const Growth &b) { return a.wanted < b.wanted; });
    for (const Growth &g : growing) {
        const int grown = std::min(g.wanted, std::max(room, 0));
        widths[size_t(g.column)] += grown;
        room -= grown;
    }

    fitting = true;
    for (int column = 0; column < fitted; ++column) {
        const int width = widths[size_t(column)];
        if (width >= 0 && header->sectionSize(column) != width)
            header->resizeSection(column, width);
    }
    fitting = false;
}

void ColumnFitter::queueFit()
{
    if (fitQueued)
        return;
    fitQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            fitQueued = false;
            fit();
        },
        Qt::QueuedConnection);
}

void ColumnFitter::sectionResized(int column, int oldSize, int newSize)
{
    if (fitting)
        return;
    // A column shown or hidden changes the room of all the others.
    if (oldSize == 0 || newSize == 0) {
        queueFit();
        return;
    }
    if (dragging && column < int(defaults.size())) {
        byUser[size_t(column)] = true;
        wishes[size_t(column)] = newSize;
    }
}

bool ColumnFitter::eventFilter(QObject *watched, QEvent *e)
{
    // Also called while the tree is being destroyed: the tree is not asked
    // unless its viewport changes width.
    if (watched == viewport) {
        // At once, before the tree is painted at its new width: a tab shown
        // for the first time shows its columns fitted.
        if (e->type() == QEvent::Resize) {
            const auto *resize = static_cast<QResizeEvent *>(e);
            if (resize->size().width() != resize->oldSize().width())
                fit();
        } else if (e->type() == QEvent::Show && contentsDue) {
            contentsDue = false;
            fitContents();
        }
    } else if (watched == headerViewport) {
        if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick)
            dragging = true;
        else if (e->type() == QEvent::MouseButtonRelease)
            dragging = false;
    }
    return false;
}
