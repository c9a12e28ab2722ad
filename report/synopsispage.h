#pragma once

#include <QList>
#include <QString>

class QTextDocument;
class QTextTable;
class SynopsisGenerator;

// The synopsis page of the report frame: its framed sections, taken from a
// finished synopsis job and the record on show, drawn into the "Synopsis"
// tab's document or written as plain HTML for exports.
namespace SynopsisPage
{

struct Section {
    QString title; // "E-MAIL", "DNS", "ROUTING", "REGISTRIES", "INTERCEPT"
    QString stem;  // image stem of the frame: "eml", "dns", "rou", "reg", "int"
    QString body;  // HTML
};

// The counts behind the routing sentence.
struct RouteCounts {
    int hops = 0;             // rows with an address
    int networks = 0;         // network names counted, repeats included
    int distinctNetworks = 0; // entries of the network list
};

enum Target { OnPage, ForExport };

// The sections for record `record` of the generator's last job (a valid
// index), in page order. The page adds the routing sentence once every hop
// has a network counted; the export only when the counts are equal.
QList<Section> sections(const SynopsisGenerator &generator, int record, const RouteCounts &counts,
                        Target target);

// Appends one framed section at the end of the document.
QTextTable *createTable(QTextDocument *document, const QString &title, const QString &stem,
                        const QString &body);

QString exportHtml(const QList<Section> &sections);

} // namespace SynopsisPage
