// Report frame: target entry, Trace and Stop, the running and stopped states and the trace styles.
#include "reporttabsframe.h"

void ReportTabsFrame::RunStopClick() {}

QString ReportTabsFrame::DecodeUrl(QString *)
{
    return QString();
}

void ReportTabsFrame::SetStateRunning() {}

void ReportTabsFrame::SetStateStopped() {}

bool ReportTabsFrame::IsNeedRepeatTrace()
{
    return false;
}

bool ReportTabsFrame::GetStopTime(QDateTime &)
{
    return false;
}

void ReportTabsFrame::on_TargetPortSpinBox_valueChanged(int) {}
