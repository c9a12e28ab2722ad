#pragma once

#include <QObject>

#include <vector>

class QTreeView;
class QWidget;

// Keeps the titled columns of a tree readable in whatever width its window
// gives it. Every shown column is at least as wide as its header's title
// needs (with room for the sort indicator on a tree that sorts); one that the
// user has not resized is also at least its default width, and grows from
// there toward the width it wants (its widest cell, at most MaxFitWidth, or
// the width a stored layout gave it) as far as the viewport has room beside
// all the others. The last column stretches over what is left. So a wide
// window shows every header whole, and a narrow one shows the first columns
// whole and scrolls to the rest, rather than giving the width to long names.
// A width the user set by dragging stays as set (only raised to its title).
// The fitter is a child of the tree; it fits again when the tree's viewport
// changes size and when a column is shown or hidden.
class ColumnFitter : public QObject
{
    Q_OBJECT

public:
    // A column widened to its cells never grows past this: a long network
    // name would take the room of the others.
    static constexpr int MaxFitWidth = 400;

    // Fits columns 0 .. defaultWidths.size() - 1 of `tree`; the columns after
    // them are not fitted (the last of them stretches).
    ColumnFitter(QTreeView *tree, std::vector<int> defaultWidths);
    // The fitter of `tree`, or null.
    static ColumnFitter *of(const QTreeView *tree);

    // Takes the present widths of the columns (a layout just restored) for
    // the widths they want, none of them set by the user, and fits.
    void adoptWidths();
    // Raises what each column wants to its widest cell (every row, or the
    // cells of one top-level row), then fits.
    void fitContents();
    void fitRow(int row);
    // fitContents() now while the tree is shown, else when it is next shown:
    // a report rebuilt at every trace of a Run on another tab is measured
    // once, when its tab comes back, not at every trace.
    void fitContentsWhenShown();
    // The narrowest width at which the column's header shows its whole title.
    int headerWidth(int column) const;

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void fit();
    void queueFit();
    void sectionResized(int column, int oldSize, int newSize);
    template <typename CellWidth> void raiseWishes(CellWidth cellWidth);

    QTreeView *tree;
    QWidget *viewport;       // the tree's, whose resizes change the room
    QWidget *headerViewport; // the header's, where the user drags
    std::vector<int> defaults;
    std::vector<int> wishes;  // width each column wants, grown into as room allows
    std::vector<bool> byUser; // the user dragged the column to its width
    bool fitting = false;     // our own resizes are under way
    bool dragging = false;    // a mouse button is down on the header
    bool fitQueued = false;
    bool contentsDue = false; // fitContents() waits for the tree to be shown
};
