// Report frame: hand-off of the current tab's export to the mail client.
#include "reporttabsframe.h"

void ReportTabsFrame::emailexportactionhandler() {}
