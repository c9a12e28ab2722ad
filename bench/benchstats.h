// Small helpers every benchmark program shares.
#pragma once

#include <QStringList>

#include <algorithm>
#include <vector>

// The middle value (the upper one of an even count); 0 for no values.
inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// The number after `name` on the command line ("--runs 9"), or `fallback`.
inline int argument(const QStringList &arguments, const char *name, int fallback)
{
    const int at = int(arguments.indexOf(QLatin1String(name)));
    return at >= 0 && at + 1 < arguments.size() ? arguments[at + 1].toInt() : fallback;
}
