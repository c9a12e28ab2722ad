// Report frame: the report tree's columns, its header and cell context menus and the stored column layout.
#include "reporttabsframe.h"

#include "columnfitter.h"
#include "reportcolumnlayout.h"
#include "ui_reporttabsframe.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QMenu>
#include <QTreeWidget>

// Builds one checkable action per stored report column, all checked, and wires each action's
// toggled signal to the ToggleCol slot of the same index. LoadColumnsSettings, both menu handlers
// and ShowAllColumns read columnActions and showAllAction, so this must run before any of them.
void ReportTabsFrame::CreateMenuActions()
{
    using Toggle = void (ReportTabsFrame::*)(bool);
    // Indexed by column number: entry N must be ToggleColN, because each slot hides one fixed
    // column.
    static const Toggle toggles[ReportColumnLayout::StoredColumns] = {
        &ReportTabsFrame::ToggleCol0, &ReportTabsFrame::ToggleCol1, &ReportTabsFrame::ToggleCol2,
        &ReportTabsFrame::ToggleCol3, &ReportTabsFrame::ToggleCol4, &ReportTabsFrame::ToggleCol5,
        &ReportTabsFrame::ToggleCol6, &ReportTabsFrame::ToggleCol7, &ReportTabsFrame::ToggleCol8,
        &ReportTabsFrame::ToggleCol9, &ReportTabsFrame::ToggleCol10};
    for (int column = 0; column < ReportColumnLayout::StoredColumns; ++column) {
        auto *action = new QAction(tr(ReportColumnLayout::actionText(column)), this);
        action->setCheckable(true);
        action->setChecked(true);
        connect(action, &QAction::toggled, this, toggles[column]);
        columnActions[column] = action;
    }
    showAllAction = new QAction(tr("Show All"), this);
    connect(showAllAction, &QAction::triggered, this, &ReportTabsFrame::ShowAllColumns);
}

void ReportTabsFrame::LoadColumnsSettings()
{
    // The layout receives the eleven actions in column order, next to the header whose sections it
    // sets.
    const QList<QAction *> actions(std::begin(columnActions), std::end(columnActions));
    ReportColumnLayout::load().apply(ui->TraceReportTree->header(), actions);
    // The stored widths are what the columns want; the window's width
    // decides how much of it they get.
    ColumnFitter::of(ui->TraceReportTree)->adoptWidths();
}

void ReportTabsFrame::SaveColumnsSettings()
{
    // Records the header as it stands now and stores it, so LoadColumnsSettings can bring the same
    // layout back.
    ReportColumnLayout::capture(ui->TraceReportTree->header()).save();
}

void ReportTabsFrame::ReportHeaderContextMenuHandler(QPoint pos)
{
    QMenu menu(this);
    // The loop starts at AddressColumn, so this menu offers only the columns from AddressColumn
    // through StdDevColumn.
    for (int column = AddressColumn; column <= StdDevColumn; ++column)
        menu.addAction(columnActions[column]);
    menu.addSeparator();
    menu.addAction(showAllAction);
    // pos arrives in header coordinates; the menu needs global ones.
    menu.exec(ui->TraceReportTree->header()->mapToGlobal(pos));
}

void ReportTabsFrame::ReportCellCopyHandler()
{
    QApplication::clipboard()->setText(copiedCellText, QClipboard::Clipboard);
}

void ReportTabsFrame::ReportTableContextMenuHandler(QPoint pos)
{
    QTreeWidget *tree = ui->TraceReportTree;
    // columnAt gives -1 outside every column, and the range check turns that down along with any
    // column past StdDevColumn.
    const int column = tree->columnAt(pos.x());
    if (column < HopColumn || column > StdDevColumn)
        return;
    QTreeWidgetItem *item = tree->itemAt(pos);
    if (!item)
        return;
    // Kept in a member because the Copy slot takes no arguments and reads it later.
    copiedCellText = item->text(column);

    QMenu menu(tree);
    // The column's header text names the Copy action; it is empty when the tree has no header
    // item.
    const QString header =
        tree->headerItem() ? tree->headerItem()->data(column, Qt::DisplayRole).toString() : QString();
    connect(menu.addAction(QStringLiteral("Copy ") + header), &QAction::triggered, this,
            &ReportTabsFrame::ReportCellCopyHandler);
    menu.addSeparator();
    connect(menu.addAction(QStringLiteral("Expand All")), &QAction::triggered, tree, &QTreeView::expandAll);
    connect(menu.addAction(QStringLiteral("Collapse All")), &QAction::triggered, tree,
            &QTreeView::collapseAll);
    // For the cell menu, pos is in viewport coordinates rather than header ones.
    menu.exec(tree->viewport()->mapToGlobal(pos));
}

void ReportTabsFrame::ToggleCol0(bool ch)
{
    // A checked action shows the column and an unchecked one hides it; every ToggleCol slot
    // follows this rule.
    ui->TraceReportTree->header()->setSectionHidden(HopColumn, !ch);
}

void ReportTabsFrame::ToggleCol1(bool ch)
{
    ui->TraceReportTree->header()->setSectionHidden(AddressColumn, !ch);
}

void ReportTabsFrame::ToggleCol2(bool ch)
{
    ui->TraceReportTree->header()->setSectionHidden(HostnameColumn, !ch);
}

void ReportTabsFrame::ToggleCol3(bool ch)
{
    ui->TraceReportTree->header()->setSectionHidden(AsnColumn, !ch);
}

void ReportTabsFrame::ToggleCol4(bool ch)
{
    ui->TraceReportTree->header()->setSectionHidden(NetworkColumn, !ch);
}

void ReportTabsFrame::ToggleCol5(bool ch)
{
    ui->TraceReportTree->header()->setSectionHidden(LossColumn, !ch);
}

void ReportTabsFrame::ToggleCol6(bool ch)
{
    ui->TraceReportTree->header()->setSectionHidden(MinLatencyColumn, !ch);
}

void ReportTabsFrame::ToggleCol7(bool ch)
{
    ui->TraceReportTree->header()->setSectionHidden(LatencyBarColumn, !ch);
}

void ReportTabsFrame::ToggleCol8(bool ch)
{
    ui->TraceReportTree->header()->setSectionHidden(AvgLatencyColumn, !ch);
}

void ReportTabsFrame::ToggleCol9(bool ch)
{
    ui->TraceReportTree->header()->setSectionHidden(MaxLatencyColumn, !ch);
}

void ReportTabsFrame::ToggleCol10(bool ch)
{
    ui->TraceReportTree->header()->setSectionHidden(StdDevColumn, !ch);
}

void ReportTabsFrame::ShowAllColumns()
{
    // setChecked emits toggled only on a real change, so only unchecked actions fire their
    // ToggleCol slot and show their column again.
    for (QAction *action : columnActions)
        action->setChecked(true);
}
