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
    static QString headerLine(const QTreeWidget &tree, int columns);
    // A row's fields in the order the user sees the columns.
    static QString rowLine(const QTreeWidget &tree, const QTreeWidgetItem &item, int columns,
                           const QList<int> &networkColumns);
};
