// The registry look-ups of a trace report (AS numbers, network names),
// kept apart from the report itself.
#pragma once

#include "velt.h"
#include <cstdint>

struct _whois_bulk;
// Creates the registry context of the report's look-ups (session->whois).
void velt_report_lookups_open(_velt_session_params *session);
// Frees the context when VeltExecute created it.
void velt_report_lookups_close(_velt_session_params *session);
// One bulk look-up at the session's AS source; 0 or -1 without reply.
int velt_report_bulk_lookup(_velt_session_params *session, _whois_bulk *bulk);
// Allocates/frees a zeroed bulk record (null when the registry client is absent).
_whois_bulk *velt_report_bulk_new();
void velt_report_bulk_free(_whois_bulk *bulk);
// Adds an address to the bulk request; the answers at position `pos`.
void velt_report_bulk_add(_whois_bulk *bulk, struct in_addr address);
uint32_t velt_report_bulk_asn(const _whois_bulk *bulk, int pos);
const char *velt_report_bulk_netname(const _whois_bulk *bulk, int pos);
// Single look-ups: RADB AS number and the ARIN network name (owned text,
// freed with free()).
uint32_t velt_report_radb_as(_velt_session_params *session, struct in_addr address);
char *velt_report_netname(_velt_session_params *session, struct in_addr address);
