#pragma once

// The picture of a status light ("redled.png", "greenled.png") as the
// window shows it, for comparing with its status bar.
#include <QImage>
#include <QPixmap>
#include <QString>

inline QImage ledImage(const char *name)
{
    return QPixmap(QStringLiteral(":/new/leds/Resources/") + QLatin1String(name)).toImage();
}
