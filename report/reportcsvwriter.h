#pragma once

#include <QCoreApplication>
#include <QList>
#include <QString>

class QTreeWidget;
class QTreeWidgetItem;

// The report and the session statistics as CSV: one line per top-level row,
// fields in the order the user sees the columns, hidden columns included.
// Ordinary fields are written as they are; a field holding a comma, a quote
// or a line break is quoted (RFC 4180), and names that came from the network
// are kept from being read as spreadsheet formulas.
class ReportCsvWriter
{
    Q_DECLARE_TR_FUNCTIONS(ReportTabsFrame)
public:
    static QString reportCsv(const QTreeWidget &tree);
    static QString statisticsCsv(const QTreeWidget &tree);

    // The text standing for a silent run of hops first to last; `isLastRow`
    // when the run ends the report.
    static QString noReplyText(int first, int last, bool isLastRow);

    // One CSV field. `networkText`: a name from the network or the user,
    // which a spreadsheet must never evaluate.
    static QString field(const QString &text, bool networkText);

private:
    // The logical columns below `exported`, in the order the user sees
    // them: the empty filler column after them is never written, wherever
    // it was moved.
    static QList<int> exportedColumns(const QTreeWidget &tree, int exported);
    static QString headerLine(const QTreeWidget &tree, const QList<int> &columns);
    static QString rowLine(const QTreeWidgetItem &item, const QList<int> &columns,
                           const QList<int> &networkColumns);
};
