// The registry look-ups of a trace report, the one place where the engine's
// conclusions meet the registry client.
#include "reportlookups.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "whois.h"

void velt_report_lookups_open(_velt_session_params *s)
{
    // An existing context is kept as it is and never marked owned, so a second open does nothing.
    if (s->whois)
        return;
    s->whois = w_init();
    if (s->whois) {
        s->whois->session = s;
        // A stop of the trace also ends a wait for a slow registry.
        s->whois->limits.stop_status = &s->status;
        // Only a context created here is marked owned, and only that one is freed on close.
        s->whois_owned = 1;
    }
}

void velt_report_lookups_close(_velt_session_params *s)
{
    // Clearing both fields afterwards makes a second close do nothing.
    if (s->whois_owned && s->whois) {
        w_close(s->whois);
        s->whois = nullptr;
        s->whois_owned = 0;
    }
}

_whois_bulk *velt_report_bulk_new()
{
    return static_cast<_whois_bulk *>(calloc(1, sizeof(_whois_bulk)));
}

void velt_report_bulk_free(_whois_bulk *bulk)
{
    free(bulk);
}

void velt_report_bulk_add(_whois_bulk *bulk, struct in_addr address)
{
    // Adds beyond the record's fixed capacity, or to a null record, are dropped, so positions
    // follow the order of the accepted adds.
    if (!bulk || bulk->count >= int(sizeof bulk->address / sizeof bulk->address[0]))
        return;
    bulk->address[bulk->count++] = address;
}

uint32_t velt_report_bulk_asn(const _whois_bulk *bulk, int pos)
{
    // A null record or a position outside 0..count-1 gives 0, the unknown AS.
    return bulk && pos >= 0 && pos < bulk->count ? uint32_t(bulk->asn[pos]) : 0;
}

const char *velt_report_bulk_netname(const _whois_bulk *bulk, int pos)
{
    return bulk && pos >= 0 && pos < bulk->count ? bulk->netname[pos] : nullptr;
}

int velt_report_bulk_lookup(_velt_session_params *s, _whois_bulk *bulk)
{
    if (!bulk || !s->whois)
        return -1;
    // Source order: Cymru, then RIS, else Nedrik.
    if (s->as_cymru)
        return w_lookup_as_cymru_bulk(s->whois, bulk);
    if (s->as_ris)
        return w_lookup_all_riswhois_bulk(s->whois, bulk);
    // The identification is written only when both texts fit; otherwise bulk->app keeps what it
    // held.
    if (strlen(appname) + strlen(version) <= 253)
        snprintf(bulk->app, sizeof bulk->app, "%s %s", appname, version);
    return w_lookup_all_nedrik_bulk(s->whois, bulk);
}

uint32_t velt_report_radb_as(_velt_session_params *s, struct in_addr address)
{
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &address, text, sizeof text);
    // Without a context no look-up is made and 0 is returned.
    return s->whois ? uint32_t(w_lookup_as(s->whois, text)) : 0;
}

char *velt_report_netname(_velt_session_params *s, struct in_addr address)
{
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &address, text, sizeof text);
    return s->whois ? w_lookup_netname(s->whois, text) : nullptr;
}
