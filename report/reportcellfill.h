#pragma once

#include <QHash>
#include <QSet>
#include <QString>

class QTreeWidget;

// Writing late lookup answers into the rows of a report tree. Rows hold no
// link to the report model; an answer finds its rows by their address text.
namespace ReportCellFill
{

struct AsnAnswer {
    int asn = 0;
    QString network; // already through networkCellText()
};

// A network name as the "Network Name" cell shows it: "NULL" in any letter
// case reads as no name (blanks around it are kept, so " null " stays).
QString networkCellText(const QString &network);
// The name an answer counts as for the synopsis: the network name, or "AS"
// and the number when there is none.
QString countedNetwork(const AsnAnswer &answer);

// Writes the answers into every top-level row and direct child whose
// address matches: "ASN" unless the number is 0, then "Network Name".
// Returns the answered addresses found on a top-level row.
QSet<QString> fillAsnNetwork(QTreeWidget *tree, const QHash<QString, AsnAnswer> &answers);

// Writes host names into the "Hostname" cells of the matching rows.
void fillHostNames(QTreeWidget *tree, const QHash<QString, QString> &names);

} // namespace ReportCellFill
