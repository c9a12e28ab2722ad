// Report frame: exports of the current tab to files, and the documents that printing and mail reuse.
#include "reporttabsframe.h"

void ReportTabsFrame::exportactionhandler() {}

void ReportTabsFrame::kmlexporthandler() {}

void ReportTabsFrame::GenerateSynopsisReport(QTextDocument &) {}

void ReportTabsFrame::GenerateReport(QTextDocument &, bool, bool) {}
