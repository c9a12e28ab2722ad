#pragma once

#include <QRect>
#include <QString>
#include <functional>

class QImage;
class QPainter;
class QPrinter;
class QTextDocument;

// Draws the pages of every tab on one painter opened on the printer, so a
// tab that needs several kinds of pages (the report: a landscape chart page,
// then its table) prints as one job. Positions are in the painter's
// coordinates, whose origin the printer already puts at the page margins.
class ReportPagePrinter
{
public:
    explicit ReportPagePrinter(QPrinter &printer);
    ~ReportPagePrinter();

    bool isActive() const;

    // A page holding a picture under the two chart title lines; `draw`
    // paints the picture, sized to fit the page, on white.
    void printPicturePage(const QString &title1, const QString &title2,
                          const std::function<void(QImage &)> &draw);
    // A page holding one line of text at its top-left corner.
    void printTextPage(const QString &text);
    // The document, laid out to the page width, on as many pages as it takes.
    void printDocument(const QTextDocument &doc);

    // The printable area of the current page in painter coordinates.
    QRect pageRect() const;

private:
    void beginPage();

    QPrinter &printer;
    QPainter *painter;
    bool pageUsed = false;
};
