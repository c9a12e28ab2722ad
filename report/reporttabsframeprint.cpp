// Report frame: printing of the current tab on the window's printer.
#include "reporttabsframe.h"

void ReportTabsFrame::printactionhandler() {}

void ReportTabsFrame::PrintTraceReport() {}

void ReportTabsFrame::PrintSynopsis() {}

void ReportTabsFrame::PrintLatencyGraph() {}

void ReportTabsFrame::PrintGeo() {}

void ReportTabsFrame::PrintLog() {}

void ReportTabsFrame::PrintStatistics() {}
