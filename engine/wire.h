// Sizes, types and flags of the headers the engines build and read, and
// big-endian readers and writers for raw header bytes.
#pragma once

#include <cstdint>

constexpr int velt_ip_header = 20;              // IPv4 header without options, bytes
constexpr int velt_tcp_header = 20;             // TCP header without options, bytes
constexpr int velt_udp_header = 8;              // UDP header, bytes
constexpr int velt_icmp_header = 8;             // ICMP type, code, checksum and 4 more bytes
constexpr unsigned velt_dont_fragment = 0x4000; // IP fragment field: DF bit
// ICMP types the engines send or read.
constexpr int velt_icmp_echo_reply = 0, velt_icmp_unreachable = 3, velt_icmp_echo_request = 8,
              velt_icmp_time_exceeded = 11, velt_icmp_traceroute = 30;
// TCP flags of the probes and of the target's answers.
constexpr unsigned velt_tcp_fin = 0x01, velt_tcp_syn = 0x02, velt_tcp_rst = 0x04, velt_tcp_ack = 0x10;
constexpr unsigned char velt_tcp_syn_ack = 0x12;

// Big-endian readers for raw header bytes.
inline unsigned velt_get16(const unsigned char *p)
{
    return unsigned(p[0]) << 8 | p[1];
}
inline uint32_t velt_get32(const unsigned char *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline void velt_put16(unsigned char *p, unsigned v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
inline void velt_put32(unsigned char *p, uint32_t v)
{
    velt_put16(p, v >> 16);
    velt_put16(p + 2, v & 0xffff);
}
