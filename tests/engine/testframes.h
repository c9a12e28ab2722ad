// Datagrams for the engine tests that feed captured frames or filters:
// IPv4 (with header options when asked), TCP, UDP and ICMP headers, and
// the big-endian writers they are built with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

using Bytes = std::vector<unsigned char>;

inline void put16(Bytes &b, size_t at, unsigned v)
{
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}
inline void put32(Bytes &b, size_t at, uint32_t v)
{
    put16(b, at, v >> 16);
    put16(b, at + 2, v & 0xffff);
}

// An IPv4 datagram (addresses in host order); `optionWords` words of no-op
// options make its header longer than 20 bytes.
inline Bytes ipv4(uint32_t source, uint32_t destination, int protocol, const Bytes &payload,
                  int optionWords = 0)
{
    Bytes d(size_t(20 + 4 * optionWords), 0x01);
    d[0] = uint8_t(0x45 + optionWords);
    d[1] = 0;
    put16(d, 2, unsigned(d.size() + payload.size()));
    put32(d, 4, 0);
    d[8] = 64;
    d[9] = uint8_t(protocol);
    put16(d, 10, 0);
    put32(d, 12, source);
    put32(d, 16, destination);
    d.insert(d.end(), payload.begin(), payload.end());
    return d;
}

inline Bytes ethernet(const Bytes &ip, bool vlan = false, unsigned type = 0x0800)
{
    Bytes f(12, 0x02);
    if (vlan) {
        f.push_back(0x81);
        f.push_back(0x00);
        f.push_back(0x00);
        f.push_back(0x07);
    }
    f.push_back(uint8_t(type >> 8));
    f.push_back(uint8_t(type));
    f.insert(f.end(), ip.begin(), ip.end());
    return f;
}

inline Bytes tcpSegment(unsigned sport, unsigned dport, uint32_t seq, uint32_t ack, unsigned flags)
{
    Bytes t(20);
    put16(t, 0, sport);
    put16(t, 2, dport);
    put32(t, 4, seq);
    put32(t, 8, ack);
    t[12] = 0x50;
    t[13] = uint8_t(flags);
    return t;
}

inline Bytes udpDatagram(unsigned sport, unsigned dport)
{
    Bytes u(18);
    put16(u, 0, sport);
    put16(u, 2, dport);
    put16(u, 4, unsigned(u.size()));
    return u;
}

// An ICMP error (type, code) quoting a datagram.
inline Bytes icmpError(int type, int code, const Bytes &quoted)
{
    Bytes i(8);
    i[0] = uint8_t(type);
    i[1] = uint8_t(code);
    i.insert(i.end(), quoted.begin(), quoted.end());
    return i;
}

// An ICMP echo request (type 8) or reply (type 0).
inline Bytes icmpEcho(int type, unsigned identifier, unsigned sequence)
{
    Bytes i(8);
    i[0] = uint8_t(type);
    put16(i, 4, identifier);
    put16(i, 6, sequence);
    return i;
}
