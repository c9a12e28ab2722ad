/*
 * Reads and writes the kept values through a QSettings that the caller passes in. The keys come
 * from the IntKey and ColorKey constants. The two-argument readers use the key's own default, and
 * the three-argument ones use the caller's default. Flags are ints written as 1 or 0. The log
 * level and each colour component are clamped on read, so an out-of-range stored value never
 * leaves its range.
 */
#include "settingskeys.h"

#include <QSettings>

namespace SettingsKeys
{

int readInt(const QSettings &settings, const IntKey &key)
{
    // Delegates so that both overloads share one lookup, differing only in which default is
    // passed.
    return readInt(settings, key, key.fallback);
}

int readInt(const QSettings &settings, const IntKey &key, int fallback)
{
    return settings.value(QLatin1String(key.name), fallback).toInt();
}

bool readFlag(const QSettings &settings, const IntKey &key)
{
    return readInt(settings, key) != 0;
}

bool readFlag(const QSettings &settings, const IntKey &key, int fallback)
{
    return readInt(settings, key, fallback) != 0;
}

void writeInt(QSettings &settings, const IntKey &key, int value)
{
    settings.setValue(QLatin1String(key.name), value);
}

void writeFlag(QSettings &settings, const IntKey &key, bool on)
{
    // Writes 1 or 0 rather than a bool, so readFlag's toInt reads it back as non-zero or zero.
    writeInt(settings, key, on ? 1 : 0);
}

int readLogLevel(const QSettings &settings)
{
    // Clamps on read, so a stored 12 reads as 10 and a stored -3 reads as 0.
    return qBound(LogLevelMin, readInt(settings, LogLevel), LogLevelMax);
}

static int component(const QSettings &settings, const ColorKey &key, const char *suffix, int fallback)
{
    const QString name = QLatin1String(key.name) + QLatin1String(suffix);
    // The default is the key's own component, so a missing "/b" for BsdBugColor reads as 100. A
    // stored -5 reads as 0.
    return qBound(0, settings.value(name, fallback).toInt(), 255);
}

QColor readColor(const QSettings &settings, const ColorKey &key)
{
    return QColor(component(settings, key, "/r", key.r), component(settings, key, "/g", key.g),
                  component(settings, key, "/b", key.b));
}

void writeColor(QSettings &settings, const ColorKey &key, const QColor &color)
{
    const QString name = QLatin1String(key.name);
    settings.setValue(name + QLatin1String("/r"), color.red());
    settings.setValue(name + QLatin1String("/g"), color.green());
    settings.setValue(name + QLatin1String("/b"), color.blue());
}

QByteArray readBytes(const QSettings &settings, const char *key)
{
    // Passes no default, so a missing key reads as an empty QByteArray.
    return settings.value(QLatin1String(key)).toByteArray();
}

} // namespace SettingsKeys
