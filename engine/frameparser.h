// The bounded parser of captured frames: link header, IPv4, and the TCP or
// ICMP header with the datagram an ICMP error quotes.
#pragma once

#include "velt.h"

// One captured frame, parsed with every length checked before a field is
// read. Pointers point into the frame; lengths are the bytes really there.
struct velt_frame {
    const unsigned char *ip; // outer IP header
    int ip_length;           // bytes of the datagram present (header included)
    int ip_header_length;    // outer header length in bytes (>= 20)
    int protocol;            // outer protocol (1 ICMP, 6 TCP, 17 UDP, ...)
    struct in_addr source, destination;
    const unsigned char *l4; // transport header
    int l4_length;           // bytes of the transport header and data present

    // TCP (protocol 6; only when the whole 20-byte header is present)
    int tcp_valid;
    unsigned source_port, destination_port, tcp_flags;
    uint32_t tcp_seq, tcp_ack;

    // ICMP (protocol 1; type and code need the first 8 bytes)
    int icmp_valid;
    int icmp_type, icmp_code;
    // The datagram quoted by an ICMP error (types 3, 4, 5, 11, 12): its
    // header is complete and at least 8 bytes of its transport header follow.
    int quote_valid;
    const unsigned char *quoted_ip;
    int quoted_protocol;
    struct in_addr quoted_source, quoted_destination;
    const unsigned char *quoted_l4;
    int quoted_l4_length; // >= 8 when quote_valid
};

// Bytes of link-layer header in front of the IP header of this frame, or
// -1 when the frame is not IPv4 or too short. Knows Ethernet (with one or
// two VLAN tags), Linux cooked captures v1/v2, raw IP and BSD loopback.
int velt_link_offset(int link_type, const unsigned char *frame, int captured);
// Base link header length of a data-link type (Ethernet 14, cooked 16/20,
// raw 0, loopback 4), or -1 when the engine cannot read that link type.
int velt_link_header_length(int link_type);
// Parses the IPv4 datagram at `data` (`length` bytes captured). False when it
// is malformed; a frame of another protocol still parses (protocol set).
bool velt_parse_ip(const unsigned char *data, int length, velt_frame *frame);
// Link offset and IP parse in one.
bool velt_parse_frame(int link_type, const unsigned char *frame, int captured, velt_frame *out);
