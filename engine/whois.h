// Registry (whois) client: asks whois servers (TCP port 43) for the origin
// AS, routed prefix, AS path, network and organisation names of IPv4
// addresses, one at a time or up to 1024 in one exchange.
//
// Plain functions around a context record. Every call blocks for its
// exchange and is bounded by the context's limits; contexts are
// independent, so several threads may each use their own at once.
// Messages (only with a non-zero `verbosity`) go to the context's session
// as event 57 through velt_printf, or to the standard streams without one.
//
// Texts returned as "new" are allocated with malloc: the caller frees them
// with free().
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <netinet/in.h>

struct _velt_session_params;

// ----------------------------------------------------------- endpoints

// The registries the client talks to; index of the endpoint table.
enum WhoisServer {
    nedrik_server,   // the Nedrik prefix-registry service
    ripe_ris_server, // RIPE NCC Routing Information Service whois
    radb_server,     // Routing Assets Database whois
    cymru_server,    // Team Cymru IP-to-ASN whois
    arin_server,     // ARIN whois
    ripe_server,     // RIPE database whois
    apnic_server,    // APNIC whois
    whois_server_count
};

// Where one registry answers.
struct whois_endpoint {
    char host[256]; // host name or dotted address
    char port[8];   // decimal TCP port text ("43")
};

// A copy of the endpoint of a registry (the public host and port 43 unless
// changed).
whois_endpoint w_endpoint(WhoisServer server);
// Points a registry at another host and port (tests use a loopback peer).
// Safe to call while lookups run; a lookup uses the endpoint it read first.
void w_set_endpoint(WhoisServer server, const char *host, int port);
// Restores every registry's public host and port 43.
void w_reset_endpoints();

// ------------------------------------------------------------- limits

// Bounds of one exchange, so that no server can hold a lookup for long.
struct whois_limits {
    int connect_ms;   // longest wait for the connection to be accepted
    int idle_ms;      // longest wait for the next piece of the reply
    int deadline_ms;  // longest whole exchange, name lookup to close
    size_t max_reply; // longest reply accepted, bytes; a longer one is no reply
    // When set, the exchange is abandoned (no reply) within about 100 ms of
    // *cancel becoming true, so a worker being destroyed never waits for a
    // slow server, nor for a name server slow to give the server's address.
    const std::atomic<bool> *cancel = nullptr;
    // When set, the exchange is abandoned the same way once *stop_status
    // turns negative (the status of the trace whose report asks).
    const std::atomic<int> *stop_status = nullptr;
};

// The limits new contexts start with: 10 s to connect, 20 s without data,
// 120 s per exchange, 4 MiB per reply.
whois_limits w_default_limits();
// Changes the limits new contexts (w_init) and w_ask start with.
void w_set_default_limits(const whois_limits &limits);

// ------------------------------------------------------------- context

// Per-thread state of the client: settings and the answers of the single
// lookups. Created by w_init, owned by the caller, freed by w_close.
struct _whois_context {
    int verbosity;                 // non-zero: report failures and parse errors
    char server[256];              // "host" or "host:port" replacing Nedrik in w_lookup_all_nedrik; "" none
    char origin_as[256];           // origin AS; "?" until found (the first value found stays)
    char as_path[256];             // AS path; "?" until found
    char prefix[256];              // routed prefix; "?" until found
    char org_name[256];            // organisation name; "?" until found
    char net_name[256];            // network name; "?" until found
    char cache_date_text[128];     // Nedrik cache date, local "%d-%b-%y %H:%M:%S %Z"; "" none
    time_t cache_date;             // Nedrik cache date, seconds since the epoch; 0 none
    _velt_session_params *session; // receives the messages as event 57; null: standard streams
    whois_limits limits;           // bounds of each exchange of this context (kept by w_reinit)
};

_whois_context *w_init();
// Back to the state after w_init (answers "?", no server, no session,
// verbosity 0); the limits stay as they were. Returns ctx.
_whois_context *w_reinit(_whois_context *ctx);
void w_close(_whois_context *ctx);

// ----------------------------------------------------------- transport

// One whois exchange: sends the query (a newline is appended unless it ends
// with CR or LF) and returns the whole reply as a new text, or null when
// there was no reply (unknown host, refused, nothing received, a reply over
// the size limit, the deadline passed or the connection was reset).
// `port_text` null means 43; a port worth 0 gives null.
char *w_ask(const char *server, const char *query, const char *port_text);
// As w_ask, with the given bounds (null: the default limits).
char *w_ask_limited(const char *server, const char *query, const char *port_text, const whois_limits *limits);

// ------------------------------------------------------ single lookups

// Nedrik: fills the context's answers. 0, or -1 without a reply.
int w_lookup_all_nedrik(_whois_context *ctx, const char *address);
// RIPE NCC RIS: fills origin_as, prefix, org_name and net_name. 0, or -1.
int w_lookup_all_riswhois(_whois_context *ctx, const char *address);
// Origin AS from RADB (local-as, or the origin of the most specific
// route); 0 when unknown.
int w_lookup_as(_whois_context *ctx, const char *address);
int w_lookup_as_nedrik(_whois_context *ctx, const char *address);
int w_lookup_as_riswhois(_whois_context *ctx, const char *address);
int w_lookup_as_cymru(_whois_context *ctx, const char *address);
// Network or organisation name from the most specific inetnum of the given
// registry's reply (RIPE and APNIC formats); new text or null.
char *w_lookup_netname_other(_whois_context *ctx, const char *address, const whois_endpoint *server);
char *w_lookup_orgname_other(_whois_context *ctx, const char *address, const whois_endpoint *server);
// Organisation name from ARIN, or from RIPE or APNIC when ARIN delegates
// the block to them; new text or null.
char *w_lookup_orgname(_whois_context *ctx, const char *address);
// Network name from ARIN, with the delegated registry's name appended
// after "/"; new text or null.
char *w_lookup_netname(_whois_context *ctx, const char *address);

// --------------------------------------------------------- bulk lookups

enum { whois_bulk_max = 1024 }; // addresses in one bulk exchange

// Request and answers of one bulk lookup. The caller fills `address`,
// `count` and, for Nedrik, `app`; the lookup fills the rest.
struct _whois_bulk {
    struct in_addr address[whois_bulk_max]; // addresses to look up (network order)
    int asn[whois_bulk_max];                // origin AS per address, 0 unknown
    char netname[whois_bulk_max][32];       // network name per address
    char orgname[whois_bulk_max][100];      // organisation name (RIS: the description)
    char app[1024];                         // identification text sent to Nedrik
    int count;                              // addresses in use, 0..1024
};

// The same with the geolocation that Nedrik can add to each record.
struct _whois_bulk_ext {
    struct in_addr address[whois_bulk_max];
    int asn[whois_bulk_max];
    char netname[whois_bulk_max][32];
    char orgname[whois_bulk_max][100];
    char app[1024];
    double latitude[whois_bulk_max];  // degrees, north positive
    double longitude[whois_bulk_max]; // degrees, east positive
    char country[whois_bulk_max][50];
    char region[whois_bulk_max][50];
    char city[whois_bulk_max][50];
    int geo_fields; // geolocation lines read; 0: the service gave none
    int count;
};

// Each returns 0 after a reply was parsed, or -1 without a reply or record
// (then every `asn` in use is 0).
int w_lookup_as_cymru_bulk(_whois_context *ctx, _whois_bulk *bulk);
int w_lookup_all_riswhois_bulk(_whois_context *ctx, _whois_bulk *bulk);
int w_lookup_all_nedrik_bulk(_whois_context *ctx, _whois_bulk *bulk);
int w_lookup_all_nedrik_bulk_ext(_whois_context *ctx, _whois_bulk_ext *bulk);

// --------------------------------------------------------- text helpers

// A block of addresses, host order, first <= last.
struct whois_range {
    uint32_t first;
    uint32_t last;
};

// Splits the text in place at runs of separator characters; a new
// null-terminated array of the pieces (free() it; the pieces live in the
// text). Null for a null argument or when memory runs out.
char **tokens(char *text, const char *separators);
// The rest of the line after the key (case-insensitive), leading white
// space and a leading "AS", as a new text; null when the key does not match.
char *match_prefix(const char *key, const char *line);
// Removes every white-space character in place; 1, or 0 for null.
int rm_spaces(char *text);
// The block of an address and a prefix length (0..32); new, or null.
whois_range *w_mask2range(const char *address, const char *length_text);
// "a.b.c.d/len" after leading white space; new range or null.
whois_range *match_ipprefix(const char *line);
// A range from two dotted texts; new, or null when either is invalid.
whois_range *w_blk2range(const char *first, const char *last);
// "a.b.c.d - e.f.g.h" after leading white space; new range or null.
whois_range *match_iprange(const char *line);
// The text between the first "(" and the next ")"; new, or null.
char *match_inparens(const char *line);
// The text after that ")" from its first non-blank character; new, or null.
char *match_afterparens(const char *line);
// A copy of at most n characters of the text; null for null or n < 0.
char *velt_strndup(const char *text, int n);
// The text after its leading characters that belong to the set.
const char *strskip(const char *text, const char *set);
