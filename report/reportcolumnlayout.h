#pragma once

// The report tree's column layout as data: for each of the columns that a
// user can move, hide and resize (HopColumn to StdDevColumn) its visual
// position, whether it is shown and its width, kept under "reportcols/".
// The filler column is never stored: it always stands last at 3 pixels.

#include "reporttreevocabulary.h"

#include <QList>

#include <array>

class QAction;
class QHeaderView;

struct ReportColumnLayout {
    static constexpr int StoredColumns = StdDevColumn + 1;
    static constexpr int FillerWidth = 3;
    // Widths beyond this are taken for damage in the store, not a choice.
    static constexpr int MaxWidth = 10000;

    struct Column {
        int pos;
        bool visible;
        int width;
    };
    std::array<Column, StoredColumns> columns;

    static int defaultWidth(int column);
    static bool defaultVisible(int column);
    // The column actions' texts, untranslated (the frame translates them).
    static const char *actionText(int column);

    // Every column shown at its default width in natural order: what a store
    // without a layout of this version gives.
    static ReportColumnLayout natural();
    // The stored layout when "reportcols/version" is "2.1", else natural().
    // A shown column whose stored width is 0, negative, not a number or
    // absurdly large comes back at its default width.
    static ReportColumnLayout load();
    // Writes the version and every stored column's keys.
    void save() const;

    static ReportColumnLayout capture(const QHeaderView *header);
    // Sizes and moves the header's sections column by column, then checks
    // each column's action (whose slot hides or shows the section); the
    // filler goes last. actions holds the actions of the stored columns.
    void apply(QHeaderView *header, const QList<QAction *> &actions) const;
};
