/*
 * Builds HTML tables from the report and statistics trees and inserts them into a QTextDocument
 * for printing and export. reportTable walks the columns in logical order and colours each row
 * after the background of its hop cell. It switches the row's text to white when isDark judges
 * that colour dark. Every cell goes through toHtmlEscaped. appendReport puts the tables after the
 * document's current end. composeSynopsis inserts the synopsis at a fresh cursor, which starts at
 * the beginning of the document.
 */
#include "reporthtmlwriter.h"

#include "reportcsvwriter.h"
#include "reporttreevocabulary.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTreeWidget>

namespace
{

// Only the table's top and left borders are drawn here; each cell draws its own bottom and right
// border, so neighbouring cells never double a line.
const QLatin1String
    TableStart("<table border=\"1\" cellSpacing=\"0\" cellPadding=\"0\" style=\"border-top: solid "
               "black 1px;border-left: solid black 1px\" width=\"100%\">\n");
const QLatin1String CellStart("<td style=\"border-bottom: solid black 1px;border-right: solid black 1px\">");
// Spans all 11 report columns (ReportTableColumns), so a silent run's sentence fills the row by
// itself.
const QLatin1String SilentRunCellStart(
    "<td colspan=\"11\" style=\"border-bottom: solid black 1px;border-right: solid black 1px\">");
const QLatin1String CellEnd("</td>\n");
const QLatin1String WhiteRowStart("<tr bgcolor=\"white\">\n");
const QLatin1String RowEnd("</tr>\n");
const QLatin1String TableEnd("</table>\n");

constexpr int ReportTableColumns = 11;
constexpr int StatisticsTableColumns = 8;

QString rowStart(const QString &colour)
{
    return QStringLiteral("<tr bgcolor=\"%1\">\n").arg(colour);
}

// `lightText`: the row's colour is dark, so its text is white to stay readable.
QString cellText(const QString &text, bool lightText)
{
    const QString escaped = text.toHtmlEscaped();
    return lightText ? QStringLiteral("<font color=\"white\">") + escaped + QStringLiteral("</font>")
                     : escaped;
}

QString cell(const QString &text, bool lightText = false)
{
    return CellStart + cellText(text, lightText) + CellEnd;
}

bool isDark(const QColor &colour)
{
    // Perceived brightness: pure red or blue is dark, pure green is not.
    return colour.red() * 299 + colour.green() * 587 + colour.blue() * 114 < 140 * 1000;
}

QString headerRow(const QTreeWidget &tree, int columns)
{
    QString html = rowStart(QStringLiteral("#cccccc"));
    for (int c = 0; c < columns; ++c)
        html += cell(tree.headerItem()->text(c));
    return html + RowEnd;
}

QString colourText(const QTreeWidgetItem *item)
{
    // Only the hop cell's brush counts for the row colour. No brush, or an invalid colour, gives
    // "white", and QColor reads that name back as not dark.
    const QBrush brush = item->background(HopColumn);
    if (brush.style() == Qt::NoBrush || !brush.color().isValid())
        return QStringLiteral("white");
    const QColor colour = brush.color();
    // Each channel is written as two hex digits with zero padding. Example: (255, 10, 0) gives
    // "#ff0a00".
    return QStringLiteral("#%1%2%3")
        .arg(colour.red(), 2, 16, QLatin1Char('0'))
        .arg(colour.green(), 2, 16, QLatin1Char('0'))
        .arg(colour.blue(), 2, 16, QLatin1Char('0'));
}

void insertAtEnd(QTextDocument &doc, const QString &html)
{
    // Each call makes its own cursor and moves it to End, so a second call lands after the first
    // table.
    QTextCursor cursor(&doc);
    cursor.movePosition(QTextCursor::End);
    cursor.insertFragment(QTextDocumentFragment::fromHtml(html));
}

} // namespace

QString ReportHtmlWriter::reportTable(const QTreeWidget &tree)
{
    // The columns go in logical order 0 to 10, so the user's moves and hidden columns in the
    // header play no part here, unlike in the CSV.
    QString html = TableStart + headerRow(tree, ReportTableColumns);
    const int rows = tree.topLevelItemCount();
    for (int row = 0; row < rows; ++row) {
        const QTreeWidgetItem *item = tree.topLevelItem(row);
        const QString colour = colourText(item);
        const bool lightText = isDark(QColor(colour));
        html += rowStart(colour);
        if (item->text(AddressColumn).isEmpty()) {
            const int first = item->text(HopColumn).toInt();
            const int last = item->data(HopColumn, LastTtlRole).toInt();
            html += SilentRunCellStart +
                    cellText(ReportCsvWriter::noReplyText(first, last, row == rows - 1), lightText) + CellEnd;
        } else {
            for (int c = 0; c < ReportTableColumns; ++c)
                html += cell(item->text(c), lightText);
        }
        html += RowEnd;
    }
    return html + TableEnd;
}

QString ReportHtmlWriter::statisticsTable(const QTreeWidget &tree)
{
    QString html = TableStart + headerRow(tree, StatisticsTableColumns);
    for (int row = 0; row < tree.topLevelItemCount(); ++row) {
        const QTreeWidgetItem *item = tree.topLevelItem(row);
        // Statistics rows are always white with dark text, and only the first eight columns are
        // written.
        html += WhiteRowStart;
        for (int c = 0; c < StatisticsTableColumns; ++c)
            html += cell(item->text(c));
        html += RowEnd;
    }
    return html + TableEnd;
}

void ReportHtmlWriter::appendReport(QTextDocument &doc, const QTreeWidget *report,
                                    const QTreeWidget *statistics)
{
    // A null tree means its table is left out; when both are null the document stays as it was.
    if (report)
        insertAtEnd(doc, reportTable(*report));
    if (statistics)
        insertAtEnd(doc, statisticsTable(*statistics));
}

void ReportHtmlWriter::composeSynopsis(QTextDocument &doc, const QString &synopsisHtml)
{
    // The default style sheet only affects HTML parsed afterwards. The span repeats the font so
    // the inserted text carries it explicitly.
    doc.setDefaultStyleSheet(QStringLiteral("font-family:'Verdana';\nfont-size:8pt;"));
    // An empty synopsis becomes a fixed English sentence; it is not passed through tr.
    const QString body = synopsisHtml.isEmpty() ? QStringLiteral("There is no synopsis data.") : synopsisHtml;
    QTextCursor cursor(&doc);
    cursor.insertHtml(QStringLiteral("<span style=\"font-family:'Verdana';font-size:8pt;\">") + body +
                      QStringLiteral("</span>"));
}
