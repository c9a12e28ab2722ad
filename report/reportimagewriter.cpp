/*
 * Renders pictures for export and mail. Each picture gets a block of two title lines on white
 * above it, laid out by withTitleBlock from the given font metrics. chartImage paints the chart
 * into an 800×600 pixmap. mapImage converts the map, draws an optional credit onto it, and then
 * adds the titles. disabledMapImage draws only a message.
 */
#include "reportimagewriter.h"

#include "latencygraphview.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>

namespace
{

int textHeight(const QFontMetrics &fm, const QString &text)
{
    return fm.boundingRect(text).height();
}

} // namespace

QImage ReportImageWriter::withTitleBlock(const QImage &content, const QString &title1, const QString &title2,
                                         const QFontMetrics &fm)
{
    // Example: titles 14 px high give H=33. The content then starts at y=49 (H plus H/2), title1's
    // baseline sits at (7, 14) and title2's at (7, 31).
    const int h1 = textHeight(fm, title1);
    const int h2 = textHeight(fm, title2);
    const int H = h1 + h2 + 5;
    QImage image(content.width(), content.height() + H + H / 2, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    painter.drawText(h1 / 2, h1, title1);
    painter.drawText(h2 / 2, h1 + h2 + 3, title2);
    painter.drawImage(0, H + H / 2, content);
    return image;
}

QImage ReportImageWriter::chartImage(LatencyGraphView &chart, const QString &title1, const QString &title2)
{
    QPixmap pixmap(ChartWidth, ChartHeight);
    QPainter painter(&pixmap);
    chart.DrawOn(painter);
    // The metrics are read while the painter is still active; it has to end before the pixmap is
    // converted to an image.
    const QFontMetrics fm = painter.fontMetrics();
    painter.end();
    return withTitleBlock(pixmap.toImage(), title1, title2, fm);
}

QImage ReportImageWriter::disabledMapImage(const QString &message)
{
    const QFontMetrics fm(QGuiApplication::font());
    const QRect r = fm.boundingRect(message);
    const int h = r.height();
    // Example: a message 200×16 px gets a 400×32 image, with its baseline at (8, 24).
    QImage image(2 * r.width(), 2 * h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    painter.drawText(h / 2, h + h / 2, message);
    return image;
}

QString ReportImageWriter::creditText(bool nedrik)
{
    return nedrik ? QStringLiteral("Geocoding courtesy of Nedrik")
                  : QStringLiteral("Geocoding courtesy of CAIDA");
}

void ReportImageWriter::drawCredit(QPainter &painter, const QString &credit)
{
    painter.drawText(10, 15, credit);
}

QImage ReportImageWriter::mapImage(const QImage &map, const QString &credit, const QString &title1,
                                   const QString &title2)
{
    // The composed layers may be a palette image, which a painter cannot
    // draw on.
    QImage picture = map.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QFontMetrics fm(QGuiApplication::font());
    // With no credit, or a null picture, nothing is painted and the application font measures the
    // titles.
    if (!credit.isEmpty() && !picture.isNull()) {
        QPainter painter(&picture);
        drawCredit(painter, credit);
        fm = painter.fontMetrics();
    }
    return withTitleBlock(picture, title1, title2, fm);
}
