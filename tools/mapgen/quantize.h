#pragma once

#include <QImage>

// Converts a 32-bit image to an 8-bit palette image without dithering: the
// 256 most frequent colours (the flat fills, the text cores) are kept exactly
// and every other pixel takes the nearest of them. Deterministic.
QImage toPaletteImage(const QImage &image);
