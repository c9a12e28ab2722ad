// libFuzzer target for one registry reply parser, chosen at build time by
// WHOIS_FUZZ_PARSER. Each input is a whole reply as a server might send it.
#include "velt.h"
#include "whoisinternal.h"

#include <arpa/inet.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace
{

// Serves as both the error and the event callback, so nothing is reported.
void discard(_velt_session_params *, int, void *) {}

// A session whose events go nowhere: the messages at the highest verbosity
// are formatted, then dropped.
_velt_session_params *quietSession()
{
    VeltInitializeCallbacks(discard, discard);
    return VeltSessionOpen();
}

// Holds the table that the bulk parsers fill, with a view whose fields point into that table's
// arrays.
struct Bulk {
    _whois_bulk_ext record{};
    whois_bulk_view view{};

    Bulk()
    {
        const char *addresses[] = {"8.8.8.8", "10.0.0.1", "193.0.6.139", "9.9.9.9",
                                   "1.1.1.1", "8.8.8.8",  "23.1.2.3",    "185.152.66.10"};
        // The count grows with each insertion and ends at 8, which the view copies.
        for (const char *address : addresses)
            inet_pton(AF_INET, address, &record.address[record.count++]);
        view.address = record.address;
        view.asn = record.asn;
        view.netname = record.netname;
        view.orgname = record.orgname;
        view.app = record.app;
        view.count = record.count;
        view.latitude = record.latitude;
        view.longitude = record.longitude;
        view.country = record.country;
        view.region = record.region;
        view.city = record.city;
        view.geo_fields = &record.geo_fields;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // These statics are built once per fuzzing process and shared by every input; w_reinit below
    // resets the context before each parse.
    static _velt_session_params *session = quietSession();
    static _whois_context *ctx = w_init();
    static Bulk bulk;
    // The parsers take a writable char*, and the string gives a null-terminated copy of the input.
    std::string text(reinterpret_cast<const char *>(data), size);
    char *reply = text.data();
    // The parser is a compile-time constant, so each build runs only one branch, and an unknown
    // name runs none.
    constexpr std::string_view parser = WHOIS_FUZZ_PARSER;
    w_reinit(ctx);
    ctx->session = session;
    ctx->verbosity = 3;
    if (parser == "nedrik") {
        w_parse_all_nedrik(ctx, reply);
    } else if (parser == "riswhois") {
        w_parse_all_riswhois(ctx, reply);
    } else if (parser == "asfirst") {
        w_parse_as_first(reply, "origin:");
    } else if (parser == "radb") {
        w_parse_as_radb(reply);
    } else if (parser == "cymru") {
        w_parse_as_cymru(reply);
    } else if (parser == "inetnum") {
        // The second call gets its own copy, so both name parses start from the unchanged input
        // whatever the first parse does to its buffer.
        std::string copy = text;
        free(w_parse_inetnum_name(reply, "netname:", false));
        free(w_parse_inetnum_name(copy.data(), "orgname:", true));
    } else if (parser == "arin") {
        whois_arin_reply arin{};
        w_parse_arin(reply, &arin);
        w_free_arin(&arin);
    } else if (parser == "cymru_bulk") {
        w_parse_cymru_bulk(ctx, bulk.view, reply);
    } else if (parser == "riswhois_bulk") {
        w_parse_riswhois_bulk(ctx, bulk.view, reply);
    } else if (parser == "nedrik_bulk") {
        w_parse_nedrik_bulk(ctx, bulk.view, reply);
    }
    return 0;
}
