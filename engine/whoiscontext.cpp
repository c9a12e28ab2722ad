// The registry context, its messages and the small value helpers every
// lookup shares.
#include "velt.h"
#include "whois.h"
#include "whoisinternal.h"

#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

namespace
{

// Zeroes the whole context but carries its limits across, then puts "?" in the five answers, the
// mark fill_once looks for before it takes a value.
void reset_answers(_whois_context *ctx)
{
    const whois_limits limits = ctx->limits;
    *ctx = _whois_context{};
    ctx->limits = limits;
    for (char *answer : {ctx->origin_as, ctx->as_path, ctx->prefix, ctx->org_name, ctx->net_name})
        strcpy(answer, "?");
}

} // namespace

_whois_context *w_init()
{
    // The nothrow form gives null on a failed allocation instead of throwing, so callers check the
    // result.
    auto *ctx = new (std::nothrow) _whois_context{};
    if (!ctx)
        return nullptr;
    ctx->limits = w_default_limits();
    reset_answers(ctx);
    return ctx;
}

_whois_context *w_reinit(_whois_context *ctx)
{
    if (ctx)
        reset_answers(ctx);
    return ctx;
}

void w_close(_whois_context *ctx)
{
    delete ctx;
}

// Says nothing without a context or with verbosity 0; longer text is cut to 1023 characters.
void w_message(const _whois_context *ctx, FILE *fallback, const char *format, ...)
{
    if (!ctx || !ctx->verbosity)
        return;
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (ctx->session)
        velt_printf(ctx->session, "%s", text);
    else
        fputs(text, fallback);
}

void w_no_reply(const _whois_context *ctx, const char *host)
{
    w_message(ctx, stderr, "No reply from %s.\n", host);
}

void w_copy_field(char *field, size_t size, const char *value)
{
    if (size == 0)
        return;
    snprintf(field, size, "%s", value ? value : "");
}

// Returns 0 for empty text, any non-digit or a value above UINT32_MAX, so 0 also means
// "unreadable".
int w_as_number(char *value)
{
    if (!rm_spaces(value) || !*value)
        return 0;
    uint64_t number = 0;
    for (const char *c = value; *c; ++c) {
        if (!isdigit(static_cast<unsigned char>(*c)))
            return 0;
        number = number * 10 + static_cast<unsigned>(*c - '0');
        // Checking after every digit stops the value while it is still small: "4294967296" gives 0
        // at its tenth digit.
        if (number > UINT32_MAX)
            return 0;
    }
    // AS numbers above INT_MAX keep their 32 bits; readers take them unsigned.
    return static_cast<int>(static_cast<uint32_t>(number));
}
