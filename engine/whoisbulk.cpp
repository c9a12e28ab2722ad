// Bulk lookups: up to 1024 addresses in one exchange with Team Cymru, the
// RIPE NCC RIS or Nedrik.
#include "whois.h"
#include "whoisinternal.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>

namespace
{

template <typename Record> whois_bulk_view view_of(Record *record)
{
    whois_bulk_view view{};
    view.address = record->address;
    view.asn = record->asn;
    view.netname = record->netname;
    view.orgname = record->orgname;
    view.app = record->app;
    // The count comes from the caller: never trust it beyond the slots.
    view.count = record->count < 0 ? 0 : record->count > whois_bulk_max ? whois_bulk_max : record->count;
    return view;
}

whois_bulk_view view_of_ext(_whois_bulk_ext *record)
{
    whois_bulk_view view = view_of(record);
    view.latitude = record->latitude;
    view.longitude = record->longitude;
    view.country = record->country;
    view.region = record->region;
    view.city = record->city;
    view.geo_fields = &record->geo_fields;
    return view;
}

void clear_slots(const whois_bulk_view &bulk, bool names)
{
    for (int k = 0; k < bulk.count; ++k) {
        bulk.asn[k] = 0;
        if (names) {
            memset(bulk.netname[k], 0, sizeof bulk.netname[k]);
            memset(bulk.orgname[k], 0, sizeof bulk.orgname[k]);
        }
        // Geolocation of an earlier batch must not survive in a slot this reply skips.
        if (bulk.geo_fields) {
            bulk.latitude[k] = 0;
            bulk.longitude[k] = 0;
            bulk.country[k][0] = bulk.region[k][0] = bulk.city[k][0] = '\0';
        }
    }
    if (bulk.geo_fields)
        *bulk.geo_fields = 0;
}

// The request: the opening lines, one dotted address per line, the closing
// text. Its size is known up front: at most 16 bytes per address.
w_text build_request(const whois_bulk_view &bulk, const char *opening, const char *closing)
{
    const size_t size = strlen(opening) + strlen(closing) + 16 * static_cast<size_t>(bulk.count) + 1;
    w_text request(static_cast<char *>(malloc(size)));
    if (!request)
        return request;
    char *out = request.get();
    out = stpcpy(out, opening);
    for (int k = 0; k < bulk.count; ++k) {
        if (!inet_ntop(AF_INET, &bulk.address[k], out, INET_ADDRSTRLEN))
            strcpy(out, "0.0.0.0");
        out += strlen(out);
        *out++ = '\n';
    }
    strcpy(out, closing);
    return request;
}

// The Nedrik opening: "begin" and the identification line app="...". The
// text is cut at a line end so it cannot add lines to the request, and
// read no further than its field.
w_text nedrik_opening(const whois_bulk_view &bulk)
{
    size_t appLength = 0;
    while (appLength < sizeof(_whois_bulk::app) && bulk.app[appLength] && bulk.app[appLength] != '\r' &&
           bulk.app[appLength] != '\n')
        ++appLength;
    const size_t size = appLength + 16;
    w_text opening(static_cast<char *>(malloc(size)));
    if (opening)
        snprintf(opening.get(), size, "begin\napp=\"%.*s\"\n", static_cast<int>(appLength), bulk.app);
    return opening;
}

int run_bulk(_whois_context *ctx, const whois_bulk_view &bulk, WhoisServer server, const char *opening,
             const char *closing, void (*parse)(const _whois_context *, const whois_bulk_view &, char *))
{
    if (!opening)
        return -1;
    w_text request = build_request(bulk, opening, closing);
    if (!request)
        return -1;
    const whois_endpoint endpoint = w_endpoint(server);
    w_text reply(w_ask_endpoint(ctx, endpoint, request.get()));
    if (!reply) {
        w_no_reply(ctx, endpoint.host);
        return -1;
    }
    parse(ctx, bulk, reply.get());
    return 0;
}

} // namespace

int w_lookup_as_cymru_bulk(_whois_context *ctx, _whois_bulk *record)
{
    if (!record)
        return -1;
    const whois_bulk_view bulk = view_of(record);
    clear_slots(bulk, false);
    return run_bulk(ctx, bulk, cymru_server, "begin\n", "end\n", w_parse_cymru_bulk);
}

int w_lookup_all_riswhois_bulk(_whois_context *ctx, _whois_bulk *record)
{
    if (!record)
        return -1;
    const whois_bulk_view bulk = view_of(record);
    clear_slots(bulk, true);
    // The closing "-k" gets its line end from the exchange.
    return run_bulk(ctx, bulk, ripe_ris_server, "-k -1 -M\n", "-k", w_parse_riswhois_bulk);
}

int w_lookup_all_nedrik_bulk(_whois_context *ctx, _whois_bulk *record)
{
    if (!record)
        return -1;
    const whois_bulk_view bulk = view_of(record);
    clear_slots(bulk, true);
    w_text opening = nedrik_opening(bulk);
    return run_bulk(ctx, bulk, nedrik_server, opening.get(), "end\n", w_parse_nedrik_bulk);
}

int w_lookup_all_nedrik_bulk_ext(_whois_context *ctx, _whois_bulk_ext *record)
{
    if (!record)
        return -1;
    const whois_bulk_view bulk = view_of_ext(record);
    clear_slots(bulk, true);
    w_text opening = nedrik_opening(bulk);
    return run_bulk(ctx, bulk, nedrik_server, opening.get(), "end\n", w_parse_nedrik_bulk);
}
