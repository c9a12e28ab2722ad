// Network and organisation names from the regional registries: ARIN first,
// then RIPE or APNIC when ARIN says the block is theirs.
#include "whois.h"
#include "whoisinternal.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace
{

char *copy_text(const char *text)
{
    return text ? strdup(text) : nullptr;
}

// A block given as a prefix or, as registries usually write it, a range.
w_range read_block(const char *value)
{
    w_range range(match_ipprefix(value));
    if (!range)
        range.reset(match_iprange(value));
    return range;
}

// The range of a listed network: after the handle on the same line, or alone
// on the next line.
w_range listed_range(char *line, char *next)
{
    w_text after(match_afterparens(line));
    w_range range(after ? match_iprange(after.get()) : nullptr);
    if (!range && next)
        range.reset(match_iprange(next));
    return range;
}

// Asks ARIN about an address and, for a list of networks, about the most
// specific of them. Fills `out` from the reply that names the network.
bool ask_arin(_whois_context *ctx, const char *address, whois_arin_reply *out)
{
    const whois_endpoint arin = w_endpoint(arin_server);
    w_text reply(w_ask_endpoint(ctx, arin, address));
    if (!reply) {
        w_no_reply(ctx, arin.host);
        return false;
    }
    w_parse_arin(reply.get(), out);
    if (out->single)
        return true;
    if (!out->handle)
        return false;
    const size_t size = strlen(out->handle) + 2;
    w_text query(static_cast<char *>(malloc(size)));
    if (!query)
        return false;
    snprintf(query.get(), size, "!%s", out->handle);
    w_free_arin(out);
    reply.reset(w_ask_endpoint(ctx, arin, query.get()));
    if (!reply) {
        w_no_reply(ctx, arin.host);
        return false;
    }
    w_parse_arin(reply.get(), out);
    return true;
}

char *delegated_name(_whois_context *ctx, const char *address, const char *answer, bool apnicByName,
                     char *(*lookup)(_whois_context *, const char *, const whois_endpoint *))
{
    char *result = nullptr;
    if (strstr(answer, "RIPE")) {
        const whois_endpoint ripe = w_endpoint(ripe_server);
        result = lookup(ctx, address, &ripe);
    }
    if (strncmp(answer, "APNIC", 5) == 0 || (apnicByName && strstr(answer, "Asia Pacific Net"))) {
        const whois_endpoint apnic = w_endpoint(apnic_server);
        if (char *apnicResult = lookup(ctx, address, &apnic)) {
            free(result);
            result = apnicResult;
        }
    }
    return result;
}

char *ask_other(_whois_context *ctx, const char *address, const whois_endpoint *server, const char *key,
                bool descrFallback)
{
    if (!ctx || !address || !server)
        return nullptr;
    w_text reply(w_ask_endpoint(ctx, *server, address));
    if (!reply) {
        w_no_reply(ctx, server->host);
        return nullptr;
    }
    return w_parse_inetnum_name(reply.get(), key, descrFallback);
}

} // namespace

char *w_parse_inetnum_name(char *reply, const char *key, bool descr_fallback)
{
    bool found = false;    // a readable block was seen
    uint32_t bestSize = 0; // size of the most specific block so far
    bool counting = false; // the last inetnum line is the most specific so far
    const char *name = nullptr;
    const char *descr = nullptr;
    w_lines lines(reply);
    for (char *line : lines) {
        if (w_text value{match_prefix("inetnum:", line)}) {
            w_range range = read_block(value.get());
            if (!range) {
                // Unreadable: the whole space, so only stands while nothing better is known.
                counting = !found;
            } else if (!found || range->last - range->first < bestSize) {
                found = true;
                bestSize = range->last - range->first;
                counting = true;
            } else {
                counting = false;
            }
            if (counting)
                descr = nullptr;
            continue;
        }
        // The description of the block that names the address, not of a wider one.
        if (counting && !descr && strncasecmp(line, "descr:", 6) == 0)
            descr = line;
        if (counting && strncasecmp(line, key, strlen(key)) == 0)
            name = line;
    }
    if (name)
        return match_prefix(key, name);
    if (descr_fallback && descr)
        return match_prefix("descr:", descr);
    return nullptr;
}

void w_parse_arin(char *reply, whois_arin_reply *out)
{
    *out = whois_arin_reply{};
    bool haveCandidate = false;
    uint32_t bestSize = 0;
    w_lines lines(reply);
    for (char **line = lines.begin(); line && *line; ++line) {
        if (!out->netname && (out->netname = match_prefix("netname:", *line)))
            out->single = true;
        if (!out->orgname)
            out->orgname = match_prefix("orgname:", *line);
        w_text handle(match_inparens(*line));
        if (!handle)
            continue;
        w_range range = listed_range(*line, line[1]);
        if (range && (!haveCandidate || range->last - range->first < bestSize)) {
            haveCandidate = true;
            bestSize = range->last - range->first;
            free(out->handle);
            out->handle = handle.release();
        }
    }
}

void w_free_arin(whois_arin_reply *reply)
{
    free(reply->netname);
    free(reply->orgname);
    free(reply->handle);
    *reply = whois_arin_reply{};
}

char *w_lookup_netname_other(_whois_context *ctx, const char *address, const whois_endpoint *server)
{
    return ask_other(ctx, address, server, "netname:", false);
}

char *w_lookup_orgname_other(_whois_context *ctx, const char *address, const whois_endpoint *server)
{
    return ask_other(ctx, address, server, "orgname:", true);
}

char *w_lookup_orgname(_whois_context *ctx, const char *address)
{
    if (!ctx || !address)
        return nullptr;
    whois_arin_reply arin{};
    char *answer = nullptr;
    if (ask_arin(ctx, address, &arin))
        answer = copy_text(arin.orgname ? arin.orgname : arin.single ? arin.netname : nullptr);
    w_free_arin(&arin);
    if (!answer)
        return nullptr;
    if (char *delegated = delegated_name(ctx, address, answer, true, w_lookup_orgname_other)) {
        free(answer);
        return delegated;
    }
    return answer;
}

char *w_lookup_netname(_whois_context *ctx, const char *address)
{
    if (!ctx || !address)
        return nullptr;
    whois_arin_reply arin{};
    char *answer = nullptr;
    if (ask_arin(ctx, address, &arin))
        answer = copy_text(arin.netname);
    w_free_arin(&arin);
    if (!answer)
        return nullptr;
    w_text delegated(delegated_name(ctx, address, answer, false, w_lookup_netname_other));
    if (!delegated)
        return answer;
    const size_t size = strlen(answer) + strlen(delegated.get()) + 2;
    char *joined = static_cast<char *>(malloc(size));
    if (joined)
        snprintf(joined, size, "%s/%s", answer, delegated.get());
    free(answer);
    return joined;
}
