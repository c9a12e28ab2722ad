#pragma once

#include <QImage>
#include <QString>

class LatencyGraphView;
class QFontMetrics;
class QPainter;

// The pictures of the Charts and Geo tabs as they are exported and mailed:
// the content under the two chart title lines, on white.
class ReportImageWriter
{
public:
    static constexpr int ChartWidth = 800;
    static constexpr int ChartHeight = 600;

    // `content` placed under the two title lines, measured with `fm`.
    static QImage withTitleBlock(const QImage &content, const QString &title1, const QString &title2,
                                 const QFontMetrics &fm);

    // The chart in its current style, labels and mirroring, 800 x 600.
    static QImage chartImage(LatencyGraphView &chart, const QString &title1, const QString &title2);

    // The Geo tab while geolocation is off: its message on white.
    static QImage disabledMapImage(const QString &message);

    // The full-size map with its route; `credit` (empty for none) names the
    // geolocation source in its top-left corner.
    static QImage mapImage(const QImage &map, const QString &credit, const QString &title1,
                           const QString &title2);

    // The credit line for the geolocation source the map names.
    static QString creditText(bool nedrik);
    // Draws the credit line on a painter of the map picture.
    static void drawCredit(QPainter &painter, const QString &credit);
};
