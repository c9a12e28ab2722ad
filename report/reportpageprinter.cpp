/*
 * Prints pages for the report tabs on one QPainter that the constructor opens on the printer.
 * Every print method returns at once if that painter is not active. Each one calls beginPage
 * first, which starts a new sheet for every page except the very first, since begin() already
 * opened that one. The destructor ends the painter, and ending it sends the job.
 */
#include "reportpageprinter.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QTextDocument>
#include <QTextFrame>
#include <memory>

ReportPagePrinter::ReportPagePrinter(QPrinter &printer) : printer(printer), painter(new QPainter)
{
    // If begin() fails, the painter stays inactive and every later print call does nothing.
    painter->begin(&printer);
}

ReportPagePrinter::~ReportPagePrinter()
{
    // Ending the painter sends the job.
    if (painter->isActive())
        painter->end();
    delete painter;
}

bool ReportPagePrinter::isActive() const
{
    return painter->isActive();
}

QRect ReportPagePrinter::pageRect() const
{
    // The rectangle starts at (0,0) because the painter's origin already sits at the margins. Its
    // size is the paint rectangle in printer pixels.
    return QRect(QPoint(0, 0), printer.pageLayout().paintRectPixels(printer.resolution()).size());
}

void ReportPagePrinter::beginPage()
{
    // A page layout changed since the last page (the orientation) takes
    // effect with the next page.
    if (pageUsed)
        printer.newPage();
    pageUsed = true;
}

void ReportPagePrinter::printPicturePage(const QString &title1, const QString &title2,
                                         const std::function<void(QImage &)> &draw)
{
    if (!isActive())
        return;
    beginPage();
    const QRect page = pageRect();
    const QFontMetrics fm = painter->fontMetrics();
    const int h1 = fm.boundingRect(title1).height();
    const int h2 = fm.boundingRect(title2).height();
    const int H = h1 + h2 + 5;
    // Example: a 4000×3000 page with H=100 gives a 3800×2800 picture, drawn at y=200. qMax keeps
    // the image from being empty on tiny pages.
    QImage picture(qMax(1, page.width() - 2 * H), qMax(1, page.height() - 2 * H),
                   QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::white);
    draw(picture);
    // The titles stand inside the page: a baseline at its very top would
    // leave the letters above the printable area.
    painter->drawText(page.left(), page.top() + h1, title1);
    painter->drawText(page.left(), page.top() + h1 + h2 + 3, title2);
    painter->drawImage(page.left(), page.top() + 2 * H, picture);
}

void ReportPagePrinter::printTextPage(const QString &text)
{
    if (!isActive())
        return;
    beginPage();
    const QRect page = pageRect();
    painter->drawText(page.left(), page.top() + painter->fontMetrics().ascent(), text);
}

void ReportPagePrinter::printDocument(const QTextDocument &doc)
{
    if (!isActive())
        return;
    const QRect page = pageRect();
    // A clone is laid out to the printer's resolution and page size, so the caller's document
    // keeps its own layout. An empty document still prints one page.
    std::unique_ptr<QTextDocument> copy(doc.clone());
    copy->documentLayout()->setPaintDevice(&printer);
    copy->setPageSize(page.size());
    const int pages = qMax(1, copy->pageCount());
    for (int i = 0; i < pages; ++i) {
        beginPage();
        painter->save();
        // For page i the slice starting at i×height is shifted up to the page's top. Example: with
        // a height of 3000, page 1 draws document y 3000–6000, clipped by the rectangle.
        painter->translate(page.left(), page.top() - i * page.height());
        copy->drawContents(painter, QRectF(0, i * page.height(), page.width(), page.height()));
        painter->restore();
    }
}
