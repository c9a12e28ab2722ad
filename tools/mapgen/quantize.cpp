/*
 * Reduces an image to an 8-bit palette: every distinct premultiplied colour is counted, the 256
 * most frequent become the palette, and each pixel gets its exact entry or else the nearest by a
 * weighted distance, cached per colour. The stored table is unpremultiplied, since the palette
 * entries were collected premultiplied.
 */
#include "quantize.h"

#include <QHash>
#include <algorithm>
#include <vector>

namespace
{

int distance(QRgb a, QRgb b)
{
    const int da = qAlpha(a) - qAlpha(b), dr = qRed(a) - qRed(b);
    const int dg = qGreen(a) - qGreen(b), db = qBlue(a) - qBlue(b);
    // Alpha differences count double, e.g. alpha off by 10 costs 200 where red off by 10 costs
    // 100, so transparency is matched before hue.
    return 2 * da * da + dr * dr + dg * dg + db * db;
}

} // namespace

QImage toPaletteImage(const QImage &source)
{
    // Premultiplied values make all fully transparent pixels one colour.
    const QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QHash<QRgb, qint64> counts;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            ++counts[line[x]];
    }
    std::vector<std::pair<qint64, QRgb>> byCount;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        byCount.emplace_back(it.value(), it.key());
    std::sort(byCount.begin(), byCount.end(), [](const auto &a, const auto &b) {
        // Equal counts fall back to colour value so the palette order does not depend on hash
        // order.
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    if (byCount.size() > 256)
        byCount.resize(256);

    QVector<QRgb> palette;
    for (const auto &entry : byCount)
        palette.append(entry.second);
    QHash<QRgb, uchar> nearest;
    for (int i = 0; i < palette.size(); ++i)
        nearest.insert(palette[i], uchar(i));

    QImage out(image.size(), QImage::Format_Indexed8);
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        uchar *target = out.scanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            auto it = nearest.constFind(line[x]);
            if (it == nearest.constEnd()) {
                int best = 0;
                // Strict comparison keeps the lower index on ties, the more frequent colour.
                for (int i = 1; i < palette.size(); ++i)
                    if (distance(line[x], palette[i]) < distance(line[x], palette[best]))
                        best = i;
                it = nearest.insert(line[x], uchar(best));
            }
            target[x] = *it;
        }
    }
    QVector<QRgb> table;
    for (QRgb c : palette)
        table.append(qUnpremultiply(c));
    out.setColorTable(table);
    return out;
}
