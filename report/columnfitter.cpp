#include "columnfitter.h"

#include <QEvent>
#include <QHeaderView>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTreeView>

#include <algorithm>

ColumnFitter::ColumnFitter(QTreeView *tree, std::vector<int> defaultWidths,
                           const std::vector<int> &nameColumns)
    : QObject(tree), tree(tree), viewport(tree->viewport()), headerViewport(tree->header()->viewport()),
      defaults(std::move(defaultWidths)), names(defaults.size(), false), cells(defaults.size(), -1),
      wishes(defaults.size(), 0), byUser(defaults.size(), false)
{
    for (int column : nameColumns)
        names.at(size_t(column)) = true;
    viewport->installEventFilter(this);
    headerViewport->installEventFilter(this);
    connect(tree->header(), &QHeaderView::sectionResized, this, &ColumnFitter::sectionResized);
    // The column that shows the indicator needs room for it, the others not.
    connect(tree->header(), &QHeaderView::sortIndicatorChanged, this, &ColumnFitter::queueFit);
    // Cleared, the tree keeps its widths until its next cells are measured.
    connect(tree->model(), &QAbstractItemModel::modelReset, this, [this] { cellsStale = true; });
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
        // The default width is no wish of the column's own.
        const bool own = !header->isSectionHidden(int(column)) && width > 0 && width != defaults[column];
        wishes[column] = own ? width : 0;
        byUser[column] = false;
    }
    fit();
}

template <typename CellWidth> void ColumnFitter::measure(CellWidth cellWidth, bool afresh)
{
    // A tree on a tab not shown yet has not taken its style sheet's font.
    tree->ensurePolished();
    const QHeaderView *header = tree->header();
    bool changed = false;
    for (size_t column = 0; column < defaults.size(); ++column) {
        if (header->isSectionHidden(int(column)))
            continue;
        int width = std::min(cellWidth(int(column)), int(MaxFitWidth));
        if (!afresh)
            width = std::max(width, cells[column]);
        if (width != cells[column]) {
            cells[column] = width;
            changed = true;
        }
    }
    // Nothing else changes the widths between two fits (the fitter follows
    // resizes itself), so cells that need what they needed before leave
    // them as they are.
    if (changed)
        fit();
}

void ColumnFitter::fitContents()
{
    cellsStale = false;
    const bool empty = tree->model()->rowCount() == 0;
    measure(
        [this, empty](int column) {
            return empty ? -1 : static_cast<QAbstractItemView *>(tree)->sizeHintForColumn(column);
        },
        true);
}

void ColumnFitter::fitContentsWhenShown()
{
    contentsDue = !tree->isVisible();
    if (!contentsDue)
        fitContents();
}

void ColumnFitter::fitRow(int row)
{
    const bool afresh = cellsStale;
    cellsStale = false;
    measure(
        [this, row](int column) { return tree->sizeHintForIndex(tree->model()->index(row, column)).width(); },
        afresh);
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
    // A click on another column moves the indicator there, and the columns
    // are fitted again.
    if (header->isSortIndicatorShown() && header->sortIndicatorSection() == column)
        option.sortIndicator = QStyleOptionHeader::SortDown;
    // What the margins and the indicator take from the title's room is the
    // same at any width: measure it at one that holds every title.
    constexpr int probe = 1000;
    option.rect = QRect(0, 0, probe, std::max(header->height(), header->sizeHint().height()));
    QStyle *style = header->style();
    const QRect label = style->subElementRect(QStyle::SE_HeaderLabel, &option, header);
    return option.fontMetrics.horizontalAdvance(option.text) + probe - label.width();
}

int ColumnFitter::headerAir() const
{
    QStyleOptionHeader option;
    option.initFrom(tree->header());
    return 2 * tree->header()->style()->pixelMetric(QStyle::PM_HeaderMargin, &option, tree->header());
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

    // What each column grows to, step by step, as far as the room allows:
    // its title with air, its widest cell, a stored width.
    struct Targets {
        int column;
        int aired, whole, wished;
    };
    std::vector<Targets> growing;
    std::vector<int> widths(size_t(fitted), -1);
    // A margin's worth of air on each side of a title, so that none touches
    // the line between two columns; before a value, it is what yields.
    const int air = headerAir();
    int room = tree->viewport()->width() - header->minimumSectionSize();
    for (int column = 0; column < header->count(); ++column) {
        if (header->isSectionHidden(column) || column == stretching)
            continue;
        if (column >= fitted) {
            room -= header->sectionSize(column);
            continue;
        }
        const size_t c = size_t(column);
        const int title = headerWidth(column);
        int &width = widths[c];
        if (byUser[c]) {
            width = std::max(header->sectionSize(column), title);
        } else {
            const int cell = cells[c];
            // Unmeasured: the default width. Measured: the cells, of names
            // no more than the default width before the room is shared.
            width = std::max(title, cell < 0 ? defaults[c] : names[c] ? std::min(cell, defaults[c]) : cell);
            const int aired = std::max(width, title + air);
            const int whole = std::max(aired, cell);
            growing.push_back({column, aired, whole, std::max(whole, wishes[c])});
        }
        room -= width;
    }

    // At each step the columns that want least get it whole first, and the
    // one that wants most what is left: as few as can be are cut short.
    for (int Targets::*step : {&Targets::aired, &Targets::whole, &Targets::wished}) {
        std::stable_sort(growing.begin(), growing.end(), [&](const Targets &a, const Targets &b) {
            return a.*step - widths[size_t(a.column)] < b.*step - widths[size_t(b.column)];
        });
        for (const Targets &t : growing) {
            int &width = widths[size_t(t.column)];
            const int grown = std::min(t.*step - width, std::max(room, 0));
            width += grown;
            room -= grown;
        }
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
    if (dragging && column < int(defaults.size()))
        byUser[size_t(column)] = true;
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
