// Single-address lookups of the routing registries: Nedrik, RIPE NCC RIS,
// RADB and Team Cymru.
#include "datetext.h"
#include "whois.h"
#include "whoisinternal.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace
{

// Fills an answer while it still holds "?", so the first value found stays.
void fill_once(char (&answer)[256], const char *value)
{
    // Only a value still at "?" is replaced, so the first line that matches wins; a value that is
    // itself "?" leaves the answer open to a later one.
    if (strcmp(answer, "?") == 0)
        w_copy_field(answer, sizeof answer, value);
}

void set_cache_date(_whois_context *ctx, const char *value)
{
    // The value is read as decimal seconds; text with no leading digits gives 0, and then the date
    // text keeps whatever it held.
    ctx->cache_date = static_cast<time_t>(strtoll(value, nullptr, 10));
    if (ctx->cache_date == 0)
        return;
    struct tm local {
    };
    // When localtime_r fails, the date text is left as it was.
    if (localtime_r(&ctx->cache_date, &local))
        velt_strftime(ctx->cache_date_text, sizeof ctx->cache_date_text, "%d-%b-%y %H:%M:%S %Z", local);
}

// Asks an endpoint; reports and returns null when nothing came back.
char *ask(_whois_context *ctx, const whois_endpoint &endpoint, const char *query)
{
    char *reply = w_ask_endpoint(ctx, endpoint, query);
    if (!reply)
        w_no_reply(ctx, endpoint.host);
    return reply;
}

// The context's own Nedrik server ("host" or "host:port"), else the table's.
whois_endpoint nedrik_endpoint(const _whois_context *ctx)
{
    whois_endpoint endpoint = w_endpoint(nedrik_server);
    // With no server in the context, the table's host and port are used unchanged.
    if (!ctx->server[0])
        return endpoint;
    w_copy_field(endpoint.host, sizeof endpoint.host, ctx->server);
    // For example "host:4343" gives host "host" and port "4343", while "::1" has a second colon,
    // so it stays whole as the host with port "43".
    char *colon = strchr(endpoint.host, ':');
    // One colon separates a port; more are an IPv6 literal.
    if (colon && !strchr(colon + 1, ':')) {
        *colon = '\0';
        w_copy_field(endpoint.port, sizeof endpoint.port, colon + 1);
    } else {
        w_copy_field(endpoint.port, sizeof endpoint.port, "43");
    }
    return endpoint;
}

// Returns 0 without a context or query, or when no reply came; otherwise the parser's number. The
// key is passed through to parsers that need one.
int ask_as(_whois_context *ctx, WhoisServer server, const char *query, int (*parse)(char *, const char *),
           const char *key)
{
    if (!ctx || !query)
        return 0;
    w_text reply(ask(ctx, w_endpoint(server), query));
    return reply ? parse(reply.get(), key) : 0;
}

// Fits the RADB parser to ask_as's parser type; the key is not used.
int parse_radb(char *reply, const char *)
{
    return w_parse_as_radb(reply);
}

// Fits the Cymru parser to ask_as's parser type; the key is not used.
int parse_cymru(char *reply, const char *)
{
    return w_parse_as_cymru(reply);
}

// "-1 -M <address>": the one most specific route object of the address.
w_text ris_query(const char *address)
{
    // "-1 -M " is six characters; with the terminator that makes seven, so eight leaves one byte
    // spare.
    const size_t size = strlen(address) + 8;
    char *query = static_cast<char *>(malloc(size));
    if (query)
        snprintf(query, size, "-1 -M %s", address);
    return w_text(query);
}

} // namespace

void w_parse_all_nedrik(_whois_context *ctx, char *reply)
{
    // Every line is tried against every key. The answers keep their first value, but cache-date is
    // set again each time it appears, so its last line counts.
    for (char *line : w_lines(reply)) {
        struct {
            const char *key;
            char (*answer)[256];
        } const fields[] = {
            {"origin-as:", &ctx->origin_as}, {"prefix:", &ctx->prefix},     {"as-path:", &ctx->as_path},
            {"org-name:", &ctx->org_name},   {"net-name:", &ctx->net_name},
        };
        for (const auto &field : fields)
            if (w_text value{match_prefix(field.key, line)})
                fill_once(*field.answer, value.get());
        if (w_text value{match_prefix("cache-date:", line)})
            set_cache_date(ctx, value.get());
    }
}

void w_parse_all_riswhois(_whois_context *ctx, char *reply)
{
    for (char *line : w_lines(reply)) {
        if (w_text value{match_prefix("origin:", line)})
            fill_once(ctx->origin_as, value.get());
        if (w_text value{match_prefix("route:", line)})
            fill_once(ctx->prefix, value.get());
        // RIS gives no separate names, so the same descr text fills both the organisation and the
        // network name.
        if (w_text value{match_prefix("descr:", line)}) {
            fill_once(ctx->org_name, value.get());
            fill_once(ctx->net_name, value.get());
        }
    }
}

// Only the first line with the key counts, even when its value reads as 0.
int w_parse_as_first(char *reply, const char *key)
{
    for (char *line : w_lines(reply))
        if (w_text value{match_prefix(key, line)})
            return w_as_number(value.get());
    return 0;
}

// A "local-as:" line returns at once. Otherwise the answer is the first origin of the narrowest
// route.
int w_parse_as_radb(char *reply)
{
    bool haveBlock = false;
    uint32_t bestSize = 0;
    bool counting = false; // the last route line was the most specific so far
    int asn = 0;
    for (char *line : w_lines(reply)) {
        if (w_text value{match_prefix("local-as:", line)})
            return w_as_number(value.get());
        if (w_text value{match_prefix("route:", line)}) {
            w_range range(match_ipprefix(value.get()));
            const uint32_t size = range ? range->last - range->first : 0;
            // An equal size does not replace the earlier route. A /8 then a /16 makes the /16
            // count, and a later /8 sets counting off, so its origin is ignored.
            counting = range && (!haveBlock || size < bestSize);
            if (counting) {
                haveBlock = true;
                bestSize = size;
            }
            continue;
        }
        if (!counting)
            continue;
        if (w_text value{match_prefix("origin:", line)}) {
            asn = w_as_number(value.get());
            counting = false; // the first origin of the route object is its origin
        }
    }
    return asn;
}

int w_parse_as_cymru(char *reply)
{
    w_lines lines(reply);
    char **line = lines.begin();
    // Fewer than two lines gives 0; the AS is read from the first column of the second line.
    if (!line || !line[0] || !line[1])
        return 0;
    // The AS column ends at the first "|"; AS numbers have up to ten digits.
    char *second = line[1];
    second[strcspn(second, "|")] = '\0';
    return w_as_number(second);
}

int w_lookup_all_nedrik(_whois_context *ctx, const char *address)
{
    if (!ctx || !address)
        return -1;
    w_text reply(ask(ctx, nedrik_endpoint(ctx), address));
    if (!reply)
        return -1;
    w_parse_all_nedrik(ctx, reply.get());
    return 0;
}

int w_lookup_all_riswhois(_whois_context *ctx, const char *address)
{
    if (!ctx || !address)
        return -1;
    // A failed allocation of the query returns -1 before any exchange.
    w_text query = ris_query(address);
    if (!query)
        return -1;
    w_text reply(ask(ctx, w_endpoint(ripe_ris_server), query.get()));
    if (!reply)
        return -1;
    w_parse_all_riswhois(ctx, reply.get());
    return 0;
}

int w_lookup_as(_whois_context *ctx, const char *address)
{
    return ask_as(ctx, radb_server, address, parse_radb, nullptr);
}

int w_lookup_as_nedrik(_whois_context *ctx, const char *address)
{
    return ask_as(ctx, nedrik_server, address, w_parse_as_first, "origin-as:");
}

int w_lookup_as_riswhois(_whois_context *ctx, const char *address)
{
    // Checked here because ris_query measures the address; a failed query allocation reaches
    // ask_as as null and gives 0.
    if (!address)
        return 0;
    w_text query = ris_query(address);
    return ask_as(ctx, ripe_ris_server, query.get(), w_parse_as_first, "origin:");
}

int w_lookup_as_cymru(_whois_context *ctx, const char *address)
{
    return ask_as(ctx, cymru_server, address, parse_cymru, nullptr);
}
