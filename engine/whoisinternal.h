// Shared by the registry client's sources (and its fuzz targets): the
// exchange with a context's limits, the messages, and the reply parsers,
// which work on a reply text in memory and never touch the network.
#pragma once

#include "whois.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

// Results of malloc, freed when they go.
struct w_free {
    void operator()(void *memory) const { free(memory); }
};
using w_text = std::unique_ptr<char, w_free>;
using w_range = std::unique_ptr<whois_range, w_free>;

// The non-empty lines of a reply, split in place at CR and LF.
class w_lines
{
public:
    explicit w_lines(char *reply) : lines_(tokens(reply, "\r\n")) {}
    ~w_lines() { free(lines_); }
    w_lines(const w_lines &) = delete;
    w_lines &operator=(const w_lines &) = delete;
    char **begin() const { return lines_; }
    char **end() const
    {
        char **last = lines_;
        while (last && *last)
            ++last;
        return last;
    }

private:
    char **lines_;
};

// One exchange with an endpoint under the context's limits.
char *w_ask_endpoint(const _whois_context *ctx, const whois_endpoint &endpoint, const char *query);

// A message to the context's session (event 57), else to `fallback`; only
// with a non-zero verbosity.
void w_message(const _whois_context *ctx, FILE *fallback, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
// "No reply from <host>." on standard error without a session.
void w_no_reply(const _whois_context *ctx, const char *host);

// Copies a value into a fixed field, cut to the field's size less one.
void w_copy_field(char *field, size_t size, const char *value);
// The AS number of a value: white space removed, digits only (0 otherwise).
int w_as_number(char *value);

// ---------------------------------------------------------------- parsers
// Each takes a reply it may cut up in place.

void w_parse_all_nedrik(_whois_context *ctx, char *reply);
void w_parse_all_riswhois(_whois_context *ctx, char *reply);
// First "key" line's AS number (0 when none or not all digits).
int w_parse_as_first(char *reply, const char *key);
int w_parse_as_radb(char *reply);
int w_parse_as_cymru(char *reply);
// The name ("netname:" or "orgname:") of the most specific inetnum block;
// with `descr_fallback` the first "descr:" of that block when no name
// counted. New or null.
char *w_parse_inetnum_name(char *reply, const char *key, bool descr_fallback);

// What an ARIN reply says about an address.
struct whois_arin_reply {
    char *netname; // first "netname:" value, new or null
    char *orgname; // first "orgname:" value, new or null
    char *handle;  // list replies: handle of the smallest listed network, new or null
    bool single;   // the reply describes one network (it has a "netname:" line)
};
void w_parse_arin(char *reply, whois_arin_reply *out);
void w_free_arin(whois_arin_reply *reply);

// The slots of a bulk record, shared by the plain and extended records.
struct whois_bulk_view {
    const in_addr *address;
    int *asn;
    char (*netname)[32];
    char (*orgname)[100];
    const char *app;
    int count;
    // Extended record only; null for the plain one.
    double *latitude;
    double *longitude;
    char (*country)[50];
    char (*region)[50];
    char (*city)[50];
    int *geo_fields;
};

void w_parse_cymru_bulk(const _whois_context *ctx, const whois_bulk_view &bulk, char *reply);
void w_parse_riswhois_bulk(const _whois_context *ctx, const whois_bulk_view &bulk, char *reply);
void w_parse_nedrik_bulk(const _whois_context *ctx, const whois_bulk_view &bulk, char *reply);
