// Reading datagrams in the engine tests: big-endian fields and the one's
// complement sum, written apart from the engine's own readers so that a
// fault there cannot hide itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

using Bytes = std::vector<unsigned char>;

inline unsigned be16(const unsigned char *p)
{
    return unsigned(p[0]) << 8 | p[1];
}

inline unsigned be16(const Bytes &b, size_t at)
{
    return unsigned(b.at(at)) << 8 | b.at(at + 1);
}

inline uint32_t be32(const Bytes &b, size_t at)
{
    return uint32_t(be16(b, at)) << 16 | be16(b, at + 2);
}

// Sum of 16-bit words, folded; a correct checksum makes it 0xffff.
inline unsigned onesSum(const unsigned char *data, size_t length)
{
    uint64_t sum = 0;
    for (size_t i = 0; i < length; i += 2)
        sum += (uint64_t(data[i]) << 8) + (i + 1 < length ? data[i + 1] : 0);
    while (sum > 0xffff)
        sum = (sum >> 16) + (sum & 0xffff);
    return unsigned(sum);
}

inline unsigned onesSum(const Bytes &data)
{
    return onesSum(data.data(), data.size());
}
