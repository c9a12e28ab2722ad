#pragma once

#include <QString>

class QTextDocument;
class QTreeWidget;

// The rich-text documents that printing, the synopsis export and the mail
// hand-off share: the report and statistics tables and the synopsis. Every
// cell and header is escaped: host and network names come from the network.
class ReportHtmlWriter
{
public:
    // The report table: columns in their natural order, rows in the colour
    // of their first cell, silent runs as one spanning cell.
    static QString reportTable(const QTreeWidget &tree);
    // The "Session Statistics" table (its empty last column left out).
    static QString statisticsTable(const QTreeWidget &tree);

    // Appends the tables to the document's end.
    static void appendReport(QTextDocument &doc, const QTreeWidget *report, const QTreeWidget *statistics);
    // `synopsisHtml` is the synopsis as HTML, or empty when none is shown.
    static void composeSynopsis(QTextDocument &doc, const QString &synopsisHtml);
};
