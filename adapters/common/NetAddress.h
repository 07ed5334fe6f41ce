#pragma once
// The IPv4 addresses of a device's network settings (the address, subnet
// mask and gateway of the network configuration block) as dotted text and as
// a value with the first number in the highest byte, the rules of a subnet
// and of its gateway, and the rule of a device's address text (one host's
// IPv4 address or a host name). Header-only and without Qt: the client's
// pages and the configuration stand-in check what an operator types by the
// same rules.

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

// The one form in which a dotted IPv4 address is stored and sent: each
// number in decimal without leading zeros ("127.0.0.13" for "127.0.0.013",
// "10.0.0.13" for "010.000.000.013"). Every field reads a number with
// leading zeros as decimal, as the operator means it (the TV wall's masked
// field pads them as it is typed); written plain, no receiver reads it as
// octal (013 as 11) or refuses it. A text ParseIpv4 does not take (a host
// name, a cloud id, nothing usable) comes back as it stands.
inline std::string PlainAddress(const char* text, size_t size)
{
    uint32_t value = 0;
    if (ParseIpv4(text, size, value))
        return Ipv4Text(value);
    return std::string(text, size);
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

// An address of 0.0.0.0/8, "this network": 0.0.0.0 is no address at all,
// and no host is reached at any other of them.
inline bool IsThisNetwork(uint32_t value)
{
    return (value >> 24) == 0;
}

// An address one host can have: nothing of 0.0.0.0/8, no multicast group and
// nothing of the reserved range from 240.0.0.0 (255.255.255.255, every host
// of the link, among them). Loopback addresses are hosts'.
inline bool IsHost(uint32_t value)
{
    return !IsThisNetwork(value) && !IsMulticast(value) && !IsReserved(value);
}

// Digits and dots alone (at least one character): such a text is meant as a
// dotted IPv4 address, whole or not, never as a host name.
inline bool DigitsAndDots(const char* text, size_t size)
{
    if (size == 0)
        return false;
    for (size_t i = 0; i < size; ++i)
        if (text[i] != '.' && (text[i] < '0' || text[i] > '9'))
            return false;
    return true;
}

// A host name: labels of ASCII letters, digits and hyphens separated by
// dots, none empty (no dot at either end, no two together), none starting
// or ending with a hyphen, each of at most 63 characters and the whole of at
// most 253. Digits and dots alone are no name (DigitsAndDots).
inline bool IsHostName(const char* text, size_t size)
{
    if (size == 0 || size > 253 || DigitsAndDots(text, size))
        return false;
    size_t label = 0;
    for (size_t i = 0; i <= size; ++i) {
        const char c = i < size ? text[i] : '.';
        if (c == '.') {
            if (label == 0 || text[i - 1] == '-')
                return false;
            label = 0;
            continue;
        }
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && !(c == '-' && label > 0))
            return false;
        if (++label > 63)
            return false;
    }
    return true;
}

// What the address text of a device is, by the one rule of every dialog
// that takes one (an address the device is reached at, not a cloud id):
// one host's dotted IPv4 address, a host name, a text meant as an IPv4
// address that is none or no host's (DigitsAndDots), or nothing usable.
// An address of kIpv4 is stored and sent as PlainAddress writes it. A host
// name is looked up only where the device is reached by domain name: a
// dialog whose mode takes an IP address refuses one (IpModeTakes).
enum class DeviceAddress { kIpv4, kHostName, kNoHostIpv4, kNoHostName };

inline DeviceAddress ClassifyDeviceAddress(const char* text, size_t size, uint32_t* value = nullptr)
{
    if (DigitsAndDots(text, size)) {
        uint32_t v = 0;
        if (!ParseIpv4(text, size, v) || !IsHost(v))
            return DeviceAddress::kNoHostIpv4;
        if (value)
            *value = v;
        return DeviceAddress::kIpv4;
    }
    return IsHostName(text, size) ? DeviceAddress::kHostName : DeviceAddress::kNoHostName;
}

// What a device reached by IP address takes: one host's dotted IPv4 address
// alone. A host name is refused there with words that point to the domain
// name mode, where it is looked up.
inline bool IpModeTakes(DeviceAddress kind)
{
    return kind == DeviceAddress::kIpv4;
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

// What is wrong with the gateway of a host's address and subnet mask (a
// mask by IsMask), the first fault in this order: not one host's (IsHost),
// outside the subnet (the host could not reach it), the address itself (a
// host does not route through itself), the subnet's own network or
// broadcast address (Subnet::IsOwn).
enum class GatewayFault { kNone, kNotHost, kOutsideSubnet, kTheAddress, kSubnetOwn };

inline GatewayFault CheckGateway(uint32_t address, uint32_t mask, uint32_t gateway)
{
    const Subnet subnet(address, mask);
    if (!IsHost(gateway))
        return GatewayFault::kNotHost;
    if (!subnet.Holds(gateway))
        return GatewayFault::kOutsideSubnet;
    if (gateway == address)
        return GatewayFault::kTheAddress;
    if (subnet.IsOwn(gateway))
        return GatewayFault::kSubnetOwn;
    return GatewayFault::kNone;
}

} // namespace netaddr
