// Distributing a bulk reply over the slots of its addresses.
#include "whois.h"
#include "whoisinternal.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

// A number value of a bulk reply: white space removed, read from its
// leading digits; anything else is reported, never fatal.
int bulk_number(const _whois_context *ctx, char *value)
{
    rm_spaces(value);
    uint64_t number = 0;
    int position = 0;
    for (; isdigit(static_cast<unsigned char>(value[position])); ++position)
        if (number <= UINT32_MAX)
            number = number * 10 + static_cast<unsigned>(value[position] - '0');
    if (value[position])
        w_message(ctx, stdout, "Parse error at '%c': non-numeric value at position %d of %s).\n",
                  value[position], position, value);
    return number > UINT32_MAX ? 0 : static_cast<int>(static_cast<uint32_t>(number));
}

// A coordinate: an optional sign, digits and at most one "."; read as far
// as it goes, anything after that reported.
double bulk_decimal(const _whois_context *ctx, char *value)
{
    rm_spaces(value);
    int position = value[0] == '-' || value[0] == '+' ? 1 : 0;
    bool dot = false;
    for (; value[position]; ++position) {
        if (value[position] == '.' && !dot)
            dot = true;
        else if (!isdigit(static_cast<unsigned char>(value[position])))
            break;
    }
    if (value[position])
        w_message(ctx, stdout, "Parse error at '%c': can't parse value at position %d of %s).\n",
                  value[position], position, value);
    const char saved = value[position];
    value[position] = '\0';
    const double number = strtod(value, nullptr);
    value[position] = saved;
    return number;
}

// The slot a record naming `address` answers: the first slot of that
// address not yet answered. -1 when the text is no address, names none of
// the asked ones, or every slot of it has its answer: such a record is
// someone else's and must not land on a slot still waiting for its own.
int slot_of(const whois_bulk_view &bulk, const std::vector<char> &answered, const char *named)
{
    in_addr address{};
    if (!named || inet_pton(AF_INET, named, &address) != 1)
        return -1;
    for (int k = 0; k < bulk.count; ++k)
        if (!answered[k] && bulk.address[k].s_addr == address.s_addr)
            return k;
    return -1;
}

// An address asked more than once and answered by one record: the slots
// left without a record take that record's answer (its names too, unless
// the registry gives numbers only).
void share_repeated_answers(const whois_bulk_view &bulk, const std::vector<char> &answered, bool names)
{
    for (int k = 0; k < bulk.count; ++k) {
        if (answered[k])
            continue;
        for (int first = 0; first < k; ++first) {
            if (!answered[first] || bulk.address[first].s_addr != bulk.address[k].s_addr)
                continue;
            bulk.asn[k] = bulk.asn[first];
            if (!names)
                break;
            memcpy(bulk.netname[k], bulk.netname[first], sizeof bulk.netname[k]);
            memcpy(bulk.orgname[k], bulk.orgname[first], sizeof bulk.orgname[k]);
            if (bulk.geo_fields) {
                bulk.latitude[k] = bulk.latitude[first];
                bulk.longitude[k] = bulk.longitude[first];
                memcpy(bulk.city[k], bulk.city[first], sizeof bulk.city[k]);
                memcpy(bulk.country[k], bulk.country[first], sizeof bulk.country[k]);
                memcpy(bulk.region[k], bulk.region[first], sizeof bulk.region[k]);
            }
            break;
        }
    }
}

// The first slot from `from` on whose address lies in the block; -1 none.
int slot_in_block(const whois_bulk_view &bulk, const whois_range &block, int from)
{
    for (int k = from; k < bulk.count; ++k) {
        const uint32_t host = ntohl(bulk.address[k].s_addr);
        if (host >= block.first && host <= block.last)
            return k;
    }
    return -1;
}

bool is_comment(const char *line)
{
    return line[0] == '%';
}

// A field of the extended record, when the record has it.
void read_geo(const _whois_context *ctx, const whois_bulk_view &bulk, int j, const char *line)
{
    if (!bulk.geo_fields)
        return;
    if (w_text value{match_prefix("Longitude:", line)})
        bulk.longitude[j] = bulk_decimal(ctx, value.get());
    else if (w_text value{match_prefix("Latitude:", line)})
        bulk.latitude[j] = bulk_decimal(ctx, value.get());
    else if (w_text value{match_prefix("City:", line)})
        w_copy_field(bulk.city[j], sizeof bulk.city[j], value.get());
    else if (w_text value{match_prefix("Country:", line)})
        w_copy_field(bulk.country[j], sizeof bulk.country[j], value.get());
    else if (w_text value{match_prefix("Region:", line)})
        w_copy_field(bulk.region[j], sizeof bulk.region[j], value.get());
    else
        return;
    ++*bulk.geo_fields;
}

} // namespace

void w_parse_cymru_bulk(const _whois_context *ctx, const whois_bulk_view &bulk, char *reply)
{
    // Each line "AS | IP | name" is paired with the address its IP column
    // names: a line left out must not shift the answers after it. The header
    // ("Bulk mode; ...") and error lines have no IP column of ours.
    std::vector<char> answered(static_cast<size_t>(bulk.count), 0);
    for (char *line : w_lines(reply)) {
        char *bar = strchr(line, '|');
        if (!bar)
            continue;
        *bar = '\0';
        char *named = bar + 1;
        named[strcspn(named, "|")] = '\0';
        rm_spaces(named);
        const int k = slot_of(bulk, answered, named);
        if (k < 0)
            continue;
        answered[size_t(k)] = 1;
        // The AS column ends at "|": six- and seven-digit AS numbers are wider than any fixed width.
        bulk.asn[k] = bulk_number(ctx, line);
    }
    share_repeated_answers(bulk, answered, false);
}

void w_parse_riswhois_bulk(const _whois_context *ctx, const whois_bulk_view &bulk, char *reply)
{
    int j = 0; // the address the current object answers
    int i = 0; // answer lines seen for it
    bool additional = false; // the current object is a further one for address j
    bool header = true;
    for (char *line : w_lines(reply)) {
        if (j >= bulk.count)
            break;
        // The banner is a block of comment lines of any length.
        if (header && is_comment(line))
            continue;
        header = false;
        if (w_text value{match_prefix("route:", line)}) {
            // An object answers the first address of its block from here on,
            // so an address without an entry cannot shift the ones after it;
            // once j has its answer, an object whose block covers none of the
            // addresses after it is a further object for j, not the next one.
            w_range block(match_ipprefix(value.get()));
            additional = false;
            if (block) {
                const int k = slot_in_block(bulk, *block, i > 0 ? j + 1 : j);
                if (k > j) {
                    j = k;
                    i = 0;
                } else if (k < 0 && i > 0) {
                    additional = true;
                    if (ctx && ctx->verbosity > 2)
                        w_message(ctx, stdout, "Skipping additional object for same query.\n");
                }
            }
        } else if (additional) {
            continue;
        } else if (w_text value{match_prefix("origin:", line)}) {
            if (i > 0 && ++j >= bulk.count)
                break;
            if (const int asn = bulk_number(ctx, value.get())) {
                bulk.asn[j] = asn;
                i = 1;
            } else if (ctx && ctx->verbosity > 2) {
                w_message(ctx, stdout, "Skipping additional object for same query.\n");
            }
        } else if (w_text value{match_prefix("descr:", line)}) {
            w_copy_field(bulk.orgname[j], sizeof bulk.orgname[j], value.get());
            const size_t word = strcspn(value.get(), " \t\r\n\f\v");
            value.get()[word] = '\0';
            w_copy_field(bulk.netname[j], sizeof bulk.netname[j], value.get());
            ++i;
        } else if (strncmp(line, "% ", 2) == 0 && i == 0) {
            // The address's answer is "no entry".
            i = 1;
            if (ctx && ctx->verbosity > 2)
                w_message(ctx, stdout, "%% MATCHED on '%s'\n", line);
        }
    }
}

void w_parse_nedrik_bulk(const _whois_context *ctx, const whois_bulk_view &bulk, char *reply)
{
    // Records are paired with the address their "IP:" line names, so that a
    // record left out or left empty cannot shift the answers after it.
    std::vector<char> answered(static_cast<size_t>(bulk.count), 0);
    int j = -1; // the slot of the current record; -1: none (or not ours)
    for (char *line : w_lines(reply)) {
        if (w_text value{match_prefix("IP:", line)}) {
            rm_spaces(value.get());
            j = slot_of(bulk, answered, value.get());
            if (j >= 0)
                answered[size_t(j)] = 1;
            continue;
        }
        if (j < 0)
            continue;
        if (w_text value{match_prefix("origin-as:", line)})
            bulk.asn[j] = bulk_number(ctx, value.get());
        else if (w_text value{match_prefix("org-name:", line)})
            w_copy_field(bulk.orgname[j], sizeof bulk.orgname[j], value.get());
        else if (w_text value{match_prefix("net-name:", line)})
            w_copy_field(bulk.netname[j], sizeof bulk.netname[j], value.get());
        else
            read_geo(ctx, bulk, j, line);
    }
    share_repeated_answers(bulk, answered, true);
}
