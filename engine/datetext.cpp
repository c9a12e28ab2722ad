#include "datetext.h"

#include <clocale>

size_t velt_strftime(char *buffer, size_t size, const char *format, const struct tm &parts)
{
    // The C locale object is static in the C library: asking for it never fails or allocates.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return strftime_l(buffer, size, format, &parts, c_locale);
}
