/*
 * Produces the CSV text for the report and statistics trees. exportedColumns picks the logical
 * columns below a limit, in the order the header shows them. headerLine and rowLine then join one
 * field() per column, with a line feed after each line. reportCsv swaps each silent run of hops
 * for its noReplyText sentence, padded with empty fields. Each method only reads the trees, and
 * field() guards against formulas only in the columns listed as network text.
 */
#include "reportcsvwriter.h"

#include "reporttreevocabulary.h"

#include <QHeaderView>
#include <QStringList>
#include <QTreeWidget>

namespace
{

// Columns whose text comes from reverse DNS, the registries or the user.
const QList<int> ReportNetworkColumns = {HostnameColumn, NetworkColumn};
// Statistics logical columns whose cells get formula guarding; every other statistics cell only
// gets quoting where it needs it.
const QList<int> StatisticsNetworkColumns = {0, 1}; // "Source" (with its reverse name), "Target"

// Logical columns 0 to 10, which is 11 fields. A silent-run line matches this count with its
// sentence plus ten commas.
constexpr int ReportExportColumns = 11; // the filler column is never written

} // namespace

QString ReportCsvWriter::field(const QString &text, bool networkText)
{
    QString value = text;
    // Spreadsheets evaluate a cell starting with one of these, also after
    // white space or line breaks they skip; a leading apostrophe makes them
    // show it as text.
    static const QString formulaStarts = QStringLiteral("=+-@");
    static const QString controlStarts = QStringLiteral("\t\r");
    // Example: "  =x" in a network column skips two spaces to first=2, finds '=' and becomes "'
    // =x". A leading tab or CR is caught at index 0 even when no formula character follows it.
    if (networkText && !value.isEmpty()) {
        qsizetype first = 0;
        while (first < value.size() && value.at(first).isSpace())
            ++first;
        if (controlStarts.contains(value.at(0)) ||
            (first < value.size() && formulaStarts.contains(value.at(first))))
            value.prepend(QLatin1Char('\''));
    }
    // Quoting comes after the apostrophe so that the apostrophe lands inside the quotes. Example:
    // a"b,c becomes "a""b,c", with the inner quote doubled and the whole field wrapped.
    if (value.contains(QLatin1Char(',')) || value.contains(QLatin1Char('"')) ||
        value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r'))) {
        value.replace(QLatin1String("\""), QLatin1String("\"\""));
        value = QLatin1Char('"') + value + QLatin1Char('"');
    }
    return value;
}

QString ReportCsvWriter::noReplyText(int first, int last, bool isLastRow)
{
    if (isLastRow)
        return tr("No reply packets received after TTL %1.  You may try changing settings").arg(first);
    if (first == last)
        return tr("No reply packets received from TTL %1").arg(last);
    return tr("No reply packets received from TTLs %1 through %2").arg(first).arg(last);
}

QList<int> ReportCsvWriter::exportedColumns(const QTreeWidget &tree, int exported)
{
    QList<int> columns;
    // count() includes hidden sections, so hidden columns are written too. Going by visual index
    // leaves out the filler wherever it was dragged, as long as its logical index is at or above
    // `exported`.
    for (int visual = 0; visual < tree.header()->count(); ++visual) {
        const int logical = tree.header()->logicalIndex(visual);
        if (logical < exported)
            columns << logical;
    }
    return columns;
}

QString ReportCsvWriter::headerLine(const QTreeWidget &tree, const QList<int> &columns)
{
    QStringList fields;
    for (int logical : columns)
        fields << field(tree.headerItem()->text(logical), false);
    return fields.join(QLatin1Char(',')) + QLatin1Char('\n');
}

QString ReportCsvWriter::rowLine(const QTreeWidgetItem &item, const QList<int> &columns,
                                 const QList<int> &networkColumns)
{
    QStringList fields;
    for (int logical : columns)
        fields << field(item.text(logical), networkColumns.contains(logical));
    return fields.join(QLatin1Char(',')) + QLatin1Char('\n');
}

QString ReportCsvWriter::reportCsv(const QTreeWidget &tree)
{
    const QList<int> columns = exportedColumns(tree, ReportExportColumns);
    QString csv = headerLine(tree, columns);
    const int rows = tree.topLevelItemCount();
    for (int row = 0; row < rows; ++row) {
        const QTreeWidgetItem *item = tree.topLevelItem(row);
        // A row with no address stands for a silent run. Its first TTL is the hop text and its
        // last is kept in LastTtlRole. For the final row, the sentence speaks of "after TTL first"
        // instead.
        if (item->text(AddressColumn).isEmpty()) {
            const int first = item->text(HopColumn).toInt();
            const int last = item->data(HopColumn, LastTtlRole).toInt();
            csv += noReplyText(first, last, row == rows - 1) + QLatin1String(",,,,,,,,,,\n");
            continue;
        }
        csv += rowLine(*item, columns, ReportNetworkColumns);
    }
    return csv;
}

QString ReportCsvWriter::statisticsCsv(const QTreeWidget &tree)
{
    // Statistics columns at or above StatisticsColumns, such as the empty stretching one, are left
    // out.
    const QList<int> columns = exportedColumns(tree, StatisticsColumns);
    QString csv = headerLine(tree, columns);
    for (int row = 0; row < tree.topLevelItemCount(); ++row)
        csv += rowLine(*tree.topLevelItem(row), columns, StatisticsNetworkColumns);
    return csv;
}
