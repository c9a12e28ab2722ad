// Report frame: the synopsis page, its sections and its in-page script links.
#include "reporttabsframe.h"

void ReportTabsFrame::ExecScript(QString, QList<QPair<QString, QString>>) {}

void ReportTabsFrame::RecomposeSynopsisPage(int) {}

QTextTable *ReportTabsFrame::CreateTable(QTextDocument *, QString, QString, QString)
{
    return nullptr;
}

QString ReportTabsFrame::PrepareSynopsisForExport()
{
    return QString();
}
