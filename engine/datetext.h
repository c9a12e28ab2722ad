// Dates in the engine's texts: the start and finish times of a trace (in
// its log, and through the window's copies of them in the statistics, chart
// titles and exports) and the registry's cache date.
#pragma once

#include <cstddef>
#include <ctime>

// strftime with the C locale's (English) names of months and days, whatever
// locale the process has set: the probe helper runs in the C locale and the
// window in the user's, and one trace's times read the same in both.
size_t velt_strftime(char *buffer, size_t size, const char *format, const struct tm &parts);
