#include "specialaddress.h"

#include <QRegularExpression>

namespace
{

struct Block {
    unsigned base; // first address, host order
    int prefixBits;
};

// The IANA IPv4 special-purpose address registry, keeping the blocks that are
// not globally reachable (AS112 and AMT anycast are real, routed services),
// plus the multicast block. Every prefix is /24 or shorter, so the first three
// numbers of an address decide.
constexpr Block specialBlocks[] = {
    {0x00000000, 8},  // 0/8 "this network"
    {0x0A000000, 8},  // 10/8 private
    {0x64400000, 10}, // 100.64/10 shared address space (carrier-grade NAT)
    {0x7F000000, 8},  // 127/8 loopback
    {0xA9FE0000, 16}, // 169.254/16 link-local
    {0xAC100000, 12}, // 172.16/12 private
    {0xC0000000, 24}, // 192.0.0/24 protocol assignments
    {0xC0000200, 24}, // 192.0.2/24 documentation
    {0xC0586300, 24}, // 192.88.99/24 former 6to4 relay anycast
    {0xC0A80000, 16}, // 192.168/16 private
    {0xC6120000, 15}, // 198.18/15 benchmarking
    {0xC6336400, 24}, // 198.51.100/24 documentation
    {0xCB007100, 24}, // 203.0.113/24 documentation
    {0xE0000000, 4},  // 224/4 multicast
    {0xF0000000, 4},  // 240/4 reserved, with the limited broadcast address
};

} // namespace

bool isSpecialIP(const QString &address)
{
    // [0-9], not \d: \d would accept digits of other scripts.
    static const QRegularExpression dottedQuad(
        QStringLiteral("^([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})$"));
    const QRegularExpressionMatch match = dottedQuad.match(address);
    if (!match.hasMatch())
        return true;

    unsigned value = 0;
    for (int i = 1; i <= 4; ++i) {
        const unsigned part = match.captured(i).toUInt();
        if (part > 255)
            return true; // not an address at all
        value = (value << 8) | part;
    }
    for (const Block &block : specialBlocks) {
        const unsigned mask = ~0u << (32 - block.prefixBits);
        if ((value & mask) == block.base)
            return true;
    }
    return false;
}
