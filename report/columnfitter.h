#pragma once

#include <QObject>

#include <vector>

class QTreeView;
class QWidget;

// Keeps the titled columns of a tree readable in whatever width its window
// gives it. Once its cells are measured, a column is as wide as its title
// and its widest cell need, narrower than its default width as well as
// wider, so the room one column does not use goes to those that need it;
// with room to spare its title gets some air.
// Only a column of names (free text of any length: host and network names)
// is cut short, to its default width, where the room is short, and grows
// from there toward its longest name as far as the viewport has room beside
// all the others. A tree whose cells are not measured yet shows its default
// widths. A width a stored layout gave a column is what it grows to with
// the room that is left after every cell is whole. The last column
// stretches over what is left. So a wide window shows every cell whole, and
// a narrow one shows the first columns whole and scrolls to the rest,
// rather than giving the width to long names or to room no cell uses.
// A width the user set by dragging stays as set (only raised to its title).
// The fitter is a child of the tree; it fits again when the tree's viewport
// changes width, when a column is shown or hidden and when the sort
// indicator moves to another column.
class ColumnFitter : public QObject
{
    Q_OBJECT

public:
    // A column widened to its cells never grows past this: a long network
    // name would take the room of the others.
    static constexpr int MaxFitWidth = 400;

    // Fits columns 0 .. defaultWidths.size() - 1 of `tree`; the columns after
    // them are not fitted (the last of them stretches). nameColumns are
    // those of names, cut short to their default width first.
    ColumnFitter(QTreeView *tree, std::vector<int> defaultWidths, const std::vector<int> &nameColumns = {});
    // The fitter of `tree`, or null.
    static ColumnFitter *of(const QTreeView *tree);

    // Takes the present widths of the columns (a layout just restored) for
    // the widths they grow to with room to spare, none of them set by the
    // user, and fits.
    void adoptWidths();
    // Measures the columns' cells (every row), or adds the cells of one
    // top-level row to what was measured, and fits when a column's need
    // changed. A row added after the tree was cleared is measured afresh.
    void fitContents();
    void fitRow(int row);
    // fitContents() now while the tree is shown, else when it is next shown:
    // a report rebuilt at every trace of a Run on another tab is measured
    // once, when its tab comes back, not at every trace.
    void fitContentsWhenShown();
    // The narrowest width at which the column's header shows its whole title
    // (and the sort indicator, on the column that has it).
    int headerWidth(int column) const;
    // The air a title gets beside it, both sides together, where the room
    // allows.
    int headerAir() const;

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void fit();
    void queueFit();
    void sectionResized(int column, int oldSize, int newSize);
    template <typename CellWidth> void measure(CellWidth cellWidth, bool afresh);

    QTreeView *tree;
    QWidget *viewport;       // the tree's, whose resizes change the room
    QWidget *headerViewport; // the header's, where the user drags
    std::vector<int> defaults;
    std::vector<bool> names;  // a column of names, cut short first
    std::vector<int> cells;   // widest cell of each column; -1 not measured
    std::vector<int> wishes;  // width a stored layout gave the column; 0 none
    std::vector<bool> byUser; // the user dragged the column to its width
    bool cellsStale = false;  // the tree was cleared since its cells were measured
    bool fitting = false;     // our own resizes are under way
    bool dragging = false;    // a mouse button is down on the header
    bool fitQueued = false;
    bool contentsDue = false; // fitContents() waits for the tree to be shown
};
