// Report frame: the statistics trees, the synopsis counters and the reactions to resolver answers.
#include "reporttabsframe.h"

void ReportTabsFrame::IPResolved(QString) {}

void ReportTabsFrame::NameAcquired(QString) {}

void ReportTabsFrame::ClearReport() {}

void ReportTabsFrame::IncSynHopCount(QString) {}

void ReportTabsFrame::IncSynNetCount(QString) {}

void ReportTabsFrame::UpdateStatistics(int, QString, QString, int, QString, int, QString, QString, QString, QString) {}

bool ReportTabsFrame::isTraceBlocked()
{
    return true;
}
