#pragma once
// The IPv4 addresses of a device's network settings (the address, subnet
// mask and gateway of the network configuration block) as dotted text and as
// a value with the first number in the highest byte, and the rules of a
// subnet. Header-only and without Qt: the client's pages and the
// configuration stand-in check what an operator types by the same rules.

#include <cstddef>
#include <cstdint>
#include <string>

namespace netaddr {

// Four decimal numbers from 0 to 255, each of one to three digits,
// separated by dots and nothing else: the `size` bytes of `text`.
inline bool ParseIpv4(const char* text, size_t size, uint32_t& value)
{
    uint32_t v = 0;
    size_t i = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (i >= size || text[i] != '.')
                return false;
            ++i;
        }
        int number = 0;
        int digits = 0;
        for (; i < size && text[i] >= '0' && text[i] <= '9'; ++i) {
            if (++digits > 3)
                return false;
            number = number * 10 + (text[i] - '0');
        }
        if (digits == 0 || number > 255)
            return false;
        v = (v << 8) | uint32_t(number);
    }
    if (i != size)
        return false;
    value = v;
    return true;
}

// The dotted text of an address (ParseIpv4's value).
inline std::string Ipv4Text(uint32_t value)
{
    return std::to_string(value >> 24) + '.' + std::to_string((value >> 16) & 0xFF) + '.'
           + std::to_string((value >> 8) & 0xFF) + '.' + std::to_string(value & 0xFF);
}

// A multicast address (224.0.0.0 to 239.255.255.255): a group of hosts.
inline bool IsMulticast(uint32_t value)
{
    return (value >> 28) == 0xEu;
}

// An address of the reserved range from 240.0.0.0, 255.255.255.255 (every
// host of the link) among them.
inline bool IsReserved(uint32_t value)
{
    return (value >> 28) == 0xFu;
}

// An address one host can have: not 0.0.0.0 (no address), no multicast
// group and nothing of the reserved range from 240.0.0.0 (255.255.255.255,
// every host of the link, among them). Loopback addresses are hosts'.
inline bool IsHost(uint32_t value)
{
    return value != 0 && !IsMulticast(value) && !IsReserved(value);
}

// A subnet mask: ones from the left without a gap, at least one of them
// (0.0.0.0 would make every address local) and at least one zero (with
// 255.255.255.255 no other host is local, the gateway neither).
inline bool IsMask(uint32_t mask)
{
    return mask != 0 && mask != 0xFFFFFFFFu && ((~mask + 1) & ~mask) == 0;
}

// The subnet of an address under a mask. Its first and last addresses (the
// network and broadcast addresses) name the subnet and all its hosts; a
// subnet of two addresses (31 ones) has no such pair, both are hosts.
struct Subnet {
    Subnet(uint32_t address, uint32_t netmask)
        : mask(netmask), network(address & netmask), broadcast((address & netmask) | ~netmask)
    {
    }

    bool Holds(uint32_t value) const { return (value & mask) == network; }
    bool IsOwn(uint32_t value) const { return ~mask > 1u && (value == network || value == broadcast); }

    uint32_t mask;
    uint32_t network;
    uint32_t broadcast;
};

} // namespace netaddr
