// Bounded parser of captured frames: every length is checked against what
// was captured before a field is read, so a short, malformed or foreign
// frame is dropped instead of being read past its end.
#include "frameparser.h"
#include "wire.h"

#include <cstring>
#include <pcap/dlt.h>
#include <sys/socket.h>

namespace
{

constexpr unsigned ethertype_ipv4 = 0x0800;
constexpr unsigned ethertype_vlan = 0x8100;
constexpr unsigned ethertype_qinq = 0x88a8;
// Only the first 8 bytes of the quoted transport header are guaranteed.
constexpr int quoted_l4_minimum = 8;

bool is_icmp_error(int type)
{
    return type == 3 || type == 4 || type == 5 || type == 11 || type == 12;
}

} // namespace

// Gives the fixed link-header size for each capture link type, or -1 for types the parser does not
// read; it never looks at the frame, so any Ethernet VLAN tags are not counted in it.
int velt_link_header_length(int link_type)
{
    switch (link_type) {
    case DLT_EN10MB: return 14;
    case DLT_LINUX_SLL: return 16;
#ifdef DLT_LINUX_SLL2
    case DLT_LINUX_SLL2: return 20;
#endif
    case DLT_RAW:
#ifdef DLT_IPV4
    case DLT_IPV4:
#endif
        return 0;
    case DLT_NULL:
    case DLT_LOOP: return 4;
    default: return -1;
    }
}

// Returns the offset of the IPv4 header in the frame, or -1 when the frame is too short, is not
// IPv4, or has an unread link type. For example, Ethernet with one 802.1Q tag has 0x8100 at byte
// 12, so the offset moves to 16; 0x0800 is found there and 18 is returned.
int velt_link_offset(int link_type, const unsigned char *frame, int captured)
{
    if (!frame || captured <= 0)
        return -1;
    switch (link_type) {
    case DLT_EN10MB: {
        // The offset points at the type field, not at the header's end; the final 2 is added only
        // on return.
        int offset = 12;
        if (captured < offset + 2)
            return -1;
        unsigned type = velt_get16(frame + offset);
        // Up to two VLAN tags (802.1Q inside 802.1ad).
        for (int tags = 0; tags < 2 && (type == ethertype_vlan || type == ethertype_qinq); ++tags) {
            offset += 4;
            if (captured < offset + 2)
                return -1;
            type = velt_get16(frame + offset);
        }
        return type == ethertype_ipv4 ? offset + 2 : -1;
    }
    case DLT_LINUX_SLL: return captured >= 16 && velt_get16(frame + 14) == ethertype_ipv4 ? 16 : -1;
#ifdef DLT_LINUX_SLL2
    case DLT_LINUX_SLL2: return captured >= 20 && velt_get16(frame) == ethertype_ipv4 ? 20 : -1;
#endif
    case DLT_RAW:
#ifdef DLT_IPV4
    case DLT_IPV4:
#endif
        // A raw link has no header, so the version nibble alone decides; the captured > 0 check
        // above guarantees frame[0] is readable.
        return (frame[0] >> 4) == 4 ? 0 : -1;
    case DLT_NULL: {
        if (captured < 4)
            return -1;
        uint32_t family;
        // DLT_NULL stores the family in the capturing host's byte order, unlike DLT_LOOP below,
        // which velt_get32 reads in network order.
        memcpy(&family, frame, 4); // host order
        return family == AF_INET ? 4 : -1;
    }
    case DLT_LOOP: return captured >= 4 && velt_get32(frame) == AF_INET ? 4 : -1;
    default: return -1;
    }
}

// Clears f first, so every validity flag and field not reached stays zero. Returns true once the
// IPv4 header is sound, even when no transport fields could be read.
bool velt_parse_ip(const unsigned char *data, int length, velt_frame *f)
{
    memset(f, 0, sizeof *f);
    if (!data || length < velt_ip_header || (data[0] >> 4) != 4)
        return false;
    // The header length is given in 32-bit words, so a first byte of 0x45 gives 20 bytes.
    const int header = (data[0] & 0x0f) * 4;
    const int total = int(velt_get16(data + 2));
    if (header < velt_ip_header || header > length || total < header)
        return false;
    f->ip = data;
    f->ip_header_length = header;
    // The smaller of the declared and the captured length bounds every later read: trailing
    // padding is ignored and a truncated capture is never overrun.
    f->ip_length = total < length ? total : length;
    f->protocol = data[9];
    memcpy(&f->source, data + 12, 4);
    memcpy(&f->destination, data + 16, 4);
    // A later fragment carries no transport header.
    if ((velt_get16(data + 6) & 0x1fff) != 0)
        return true;
    f->l4 = data + header;
    f->l4_length = f->ip_length - header;

    if (f->protocol == IPPROTO_TCP && f->l4_length >= velt_tcp_header &&
        (f->l4[12] >> 4) * 4 >= velt_tcp_header) {
        f->tcp_valid = 1;
        f->source_port = velt_get16(f->l4);
        f->destination_port = velt_get16(f->l4 + 2);
        f->tcp_seq = velt_get32(f->l4 + 4);
        f->tcp_ack = velt_get32(f->l4 + 8);
        f->tcp_flags = f->l4[13];
    } else if (f->protocol == IPPROTO_ICMP && f->l4_length >= velt_icmp_header) {
        f->icmp_valid = 1;
        f->icmp_type = f->l4[0];
        f->icmp_code = f->l4[1];
        const unsigned char *quoted = f->l4 + velt_icmp_header;
        const int quoted_length = f->l4_length - velt_icmp_header;
        // The quote must hold a minimum IP header plus 8 transport bytes before any field is read,
        // and is checked again at 932 against its own header length.
        if (is_icmp_error(f->icmp_type) && quoted_length >= velt_ip_header + quoted_l4_minimum &&
            (quoted[0] >> 4) == 4) {
            const int quoted_header = (quoted[0] & 0x0f) * 4;
            if (quoted_header >= velt_ip_header && quoted_length >= quoted_header + quoted_l4_minimum) {
                f->quote_valid = 1;
                f->quoted_ip = quoted;
                f->quoted_protocol = quoted[9];
                memcpy(&f->quoted_source, quoted + 12, 4);
                memcpy(&f->quoted_destination, quoted + 16, 4);
                f->quoted_l4 = quoted + quoted_header;
                f->quoted_l4_length = quoted_length - quoted_header;
            }
        }
    }
    return true;
}

bool velt_parse_frame(int link_type, const unsigned char *frame, int captured, velt_frame *out)
{
    // The output is cleared on this path too, so callers never see fields left over from an
    // earlier frame.
    const int offset = velt_link_offset(link_type, frame, captured);
    if (offset < 0) {
        memset(out, 0, sizeof *out);
        return false;
    }
    return velt_parse_ip(frame + offset, captured - offset, out);
}
