#pragma once

class QTreeView;

namespace ColumnFit
{

// A column widened to its cells never grows past this: a long network name
// would push the others out of sight.
inline constexpr int MaxFitWidth = 400;

// Widens each shown column of `tree` below `columns` to its header's text
// and, with `contents`, to its widest cell; a column is never narrowed, so a
// width the user chose stays unless it cuts its own header off.
void widen(QTreeView *tree, int columns, bool contents);
// The same for the cells of one top-level row only: a tree that gains a row
// at a time and whose columns never narrow need measure no other row.
void widenToRow(QTreeView *tree, int columns, int row);

} // namespace ColumnFit
