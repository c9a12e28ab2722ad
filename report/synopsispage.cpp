/*
 * Builds the synopsis page from one record of a synopsis generator. sections picks the entries of
 * that record and adds the routing sentence when the counts allow it. createTable draws each
 * section into a text document as a 3×3 table with image corners and tiled edges. Composed records
 * which document, revision, record and sections were drawn last, so an identical redraw can be
 * skipped. exportHtml writes the same sections as plain bordered tables.
 */
#include "synopsispage.h"

#include "synopsisbyemail.h"
#include "synopsisgenerator.h"

#include <QBrush>
#include <QCoreApplication>
#include <QPixmap>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>

namespace
{

QString tr(const char *text)
{
    // Uses the "ReportTabsFrame" context, so these strings are translated together with the report
    // frame's own strings.
    return QCoreApplication::translate("ReportTabsFrame", text);
}

// Entry i of a list of pages; a record whose lists disagree in length gives
// an empty body rather than reading past one of them.
QString entry(const QStringList &list, int i)
{
    return i >= 0 && i < list.size() ? list.at(i) : QString();
}

QString image(const QString &name)
{
    return QStringLiteral(":/SynRes/") + name;
}

// One format is reused across calls. Each call overwrites its background before applying it, and
// the cell keeps the format it was given at that moment.
void setBackground(QTextTableCell cell, QTextCharFormat &format, const QString &name)
{
    format.setBackground(QBrush(QPixmap(image(name))));
    cell.setFormat(format);
}

} // namespace

namespace SynopsisPage
{

QList<Section> sections(const SynopsisGenerator &generator, int record, const RouteCounts &counts,
                        Target target)
{
    QList<Section> result;
    // An out-of-range record yields an empty list instead of indexing past the records.
    if (record < 0 || record >= int(generator.records.size()))
        return result;
    const SynopsisByEmail &shown = *generator.records[record];
    // d picks one entry in each per-record list (DNS pages, routing, registries, intercept). The
    // e-mail page is picked by the record index instead.
    const int d = shown.selectedDns;

    if (generator.emailResult)
        result.append({tr("E-MAIL"), "eml", entry(generator.emailPages, record)});
    if (shown.resolved)
        result.append({tr("DNS"), "dns", entry(shown.dnsPages, d)});

    QString routing = entry(shown.routing, d);
    // With 5 hops and 6 networks counted, the page adds the sentence but the export does not; with
    // 5 and 5 both add it; with 0 hops neither does. The sentence quotes the distinct network
    // count, not the counted one.
    const bool sentence = counts.hops != 0 && (target == OnPage ? counts.networks >= counts.hops
                                                                : counts.networks == counts.hops);
    if (sentence)
        routing += tr(" The target is <b>%1</b> hops away and packets must cross <b>%2</b> networks to "
                      "reach it.")
                       .arg(counts.hops)
                       .arg(counts.distinctNetworks);
    result.append({tr("ROUTING"), "rou", routing});
    result.append({tr("REGISTRIES"), "reg", entry(shown.registries, d)});
    result.append({tr("INTERCEPT"), "int", entry(shown.intercept, d)});
    return result;
}

QTextTable *createTable(QTextDocument *document, const QString &title, const QString &stem,
                        const QString &body)
{
    // Starting at the end puts each new section after the ones drawn before it.
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);

    QTextTableFormat format;
    format.setAlignment(Qt::AlignLeft);
    format.setCellPadding(0);
    format.setCellSpacing(0);
    format.setBorder(0);
    format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    // The two outer columns are 10 wide to hold the corner and edge images, and the middle column
    // takes the remaining width.
    format.setColumnWidthConstraints({QTextLength(QTextLength::FixedLength, 10),
                                      QTextLength(QTextLength::VariableLength, 0),
                                      QTextLength(QTextLength::FixedLength, 10)});
    QTextTable *table = cursor.insertTable(3, 3, format);

    QTextCharFormat background;
    // Corners are inline images, while the edges are pixmap brushes that tile along the cell. The
    // top row uses the section's own stem; the side and bottom pieces are shared by all sections.
    table->cellAt(0, 0).firstCursorPosition().insertImage(image(stem + "_lt.png"));
    setBackground(table->cellAt(0, 1), background, stem + "_t.png");
    table->cellAt(0, 1).firstCursorPosition().insertHtml(
        "<table border=\"0\" cellpadding=\"0\" cellspacing=\"5\" width=\"100%\" height=\"100%\"><tr><td><b>" +
        title + "</b></td></tr></table>");
    table->cellAt(0, 2).firstCursorPosition().insertImage(image(stem + "_rt.png"));

    setBackground(table->cellAt(1, 0), background, "left.png");
    table->cellAt(1, 1).firstCursorPosition().insertHtml(body);
    setBackground(table->cellAt(1, 2), background, "right.png");

    table->cellAt(2, 0).firstCursorPosition().insertImage(image("lb.png"));
    setBackground(table->cellAt(2, 1), background, "bottom.png");
    table->cellAt(2, 2).firstCursorPosition().insertImage(image("rb.png"));

    cursor.movePosition(QTextCursor::End);
    // A 3-high empty table separates this section from the next one.
    cursor.insertHtml(
        "<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\" height=\"3\"><tr><td></td></tr>"
        "</table>");
    return table;
}

bool Composed::holds(const QTextDocument *page, int shownRecord, const QList<Section> &shownSections) const
{
    // A match needs the same document object, an unchanged revision (any edit since composing
    // raises it), the same record and equal sections.
    return page == document && page->revision() == revision && shownRecord == record &&
           shownSections == sections;
}

void Composed::remember(const QTextDocument *page, int shownRecord, const QList<Section> &shownSections)
{
    document = page;
    // The revision has to be read after drawing, so remember must be called once composing is
    // done; page must not be null.
    revision = page->revision();
    record = shownRecord;
    sections = shownSections;
}

QString exportHtml(const QList<Section> &sections)
{
    QString html;
    // Each section becomes one bordered table with a title row and a body row, followed by a line
    // break.
    for (const Section &section : sections)
        html += "<table border=\"1\" cellpadding=\"3\" cellspacing=\"0\" width=\"100%\"><tr><td "
                "width=\"100%\"><b>" +
                section.title + "</b></td></tr><tr><td>" + section.body + "</td></tr></table><br>";
    return html;
}

} // namespace SynopsisPage
