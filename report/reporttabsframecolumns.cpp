// Report frame: the report tree's columns, its header and cell context menus and the stored column layout.
#include "reporttabsframe.h"

void ReportTabsFrame::CreateMenuActions() {}

void ReportTabsFrame::LoadColumnsSettings() {}

void ReportTabsFrame::SaveColumnsSettings() {}

void ReportTabsFrame::ReportHeaderContextMenuHandler(QPoint) {}

void ReportTabsFrame::ReportCellCopyHandler() {}

void ReportTabsFrame::ReportTableContextMenuHandler(QPoint) {}

void ReportTabsFrame::ToggleCol0(bool) {}

void ReportTabsFrame::ToggleCol1(bool) {}

void ReportTabsFrame::ToggleCol2(bool) {}

void ReportTabsFrame::ToggleCol3(bool) {}

void ReportTabsFrame::ToggleCol4(bool) {}

void ReportTabsFrame::ToggleCol5(bool) {}

void ReportTabsFrame::ToggleCol6(bool) {}

void ReportTabsFrame::ToggleCol7(bool) {}

void ReportTabsFrame::ToggleCol8(bool) {}

void ReportTabsFrame::ToggleCol9(bool) {}

void ReportTabsFrame::ToggleCol10(bool) {}

void ReportTabsFrame::ShowAllColumns() {}
