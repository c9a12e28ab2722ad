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

    bool operator==(const Section &other) const
    {
        return title == other.title && stem == other.stem && body == other.body;
    }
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

// What a page was last composed of. A continuous Run recomposes the page at
// every trace end, nearly always with the same sections, and a page on show
// is laid out and painted anew each time (and scrolled back to its top):
// composing the same record's same sections into a document that nothing
// changed since is skipped.
struct Composed {
    const QTextDocument *document = nullptr;
    int revision = -1; // the document's revision right after composing
    int record = -1;
    QList<Section> sections;

    bool holds(const QTextDocument *page, int shownRecord, const QList<Section> &shownSections) const;
    void remember(const QTextDocument *page, int shownRecord, const QList<Section> &shownSections);
};

} // namespace SynopsisPage
