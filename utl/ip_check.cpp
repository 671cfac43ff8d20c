// IPv4 address and mask validation, IPv6 ordering. Pure functions; each test
// list runs in order and the first match decides.
#include "utl/ip.h"

namespace kelvor {
namespace {

constexpr uint32_t kBroadcast = 0xFFFFFFFF;
constexpr uint32_t kMulticastBase = 0xE0000000; // 224.0.0.0; all above it too
constexpr uint32_t kTopBit = 0x80000000;

constexpr uint32_t first_byte(uint32_t address) {
    return address >> 24;
}

// Neither the mask 0 nor any non-contiguous mask: one bits, then zero bits.
// The inverse of a contiguous mask is 0...01...1, which plus one is a power
// of two (or 0 for the mask 0xFFFFFFFF).
constexpr bool is_contiguous_nonzero(uint32_t mask) {
    return (mask & kTopBit) != 0 && (~mask & (~mask + 1)) == 0;
}

// Network part neither all zeros nor all ones (equal to the mask).
constexpr bool network_part_usable(uint32_t address, uint32_t mask) {
    return (address & mask) != 0 && (address & mask) != mask;
}

// Some host bit is 0 and some is 1: neither broadcast nor network address.
constexpr bool host_part_usable(uint32_t address, uint32_t mask) {
    return (address | ~mask) != address && (address & mask) != address;
}

} // namespace
} // namespace kelvor

using namespace kelvor;

extern "C" {

uint32_t UTL_IP_Check_IPAddr(uint32_t address) {
    if (address == 0 || address == kBroadcast)
        return 0;
    if (first_byte(address) == 127 || first_byte(address) == 0)
        return 0;
    return address < kMulticastBase ? 1 : 0;
}

uint32_t UTL_IP_Check_IPWithFlag(uint32_t address, uint8_t zero_flag, uint8_t loopback_flag) {
    if (address == 0)
        return zero_flag != 0 ? 1 : 0;
    if (address == kBroadcast)
        return 0;
    if (loopback_flag == 0 && first_byte(address) == 127)
        return 0;
    if (first_byte(address) == 0)
        return 0;
    return address < kMulticastBase ? 1 : 0;
}

uint32_t UTL_IP_Check_IPMask(uint32_t mask) {
    return mask == 0 || is_contiguous_nonzero(mask) ? 1 : 0;
}

uint32_t UTL_IP_Check_IPMaskWithFlag(uint32_t mask, uint8_t zero_flag) {
    if (mask == 0)
        return zero_flag != 0 ? 1 : 0;
    return is_contiguous_nonzero(mask) ? 1 : 0;
}

uint32_t UTL_IP_Get_IPMaskLen(uint32_t mask) {
    uint32_t len = 0;
    for (; (mask & kTopBit) != 0; mask <<= 1)
        ++len;
    return len;
}

uint32_t UTL_IP_Check_IPAndMask(uint32_t address, uint32_t mask) {
    return host_part_usable(address, mask) && network_part_usable(address, mask) ? 1 : 0;
}

// A mask of 0 always fails the network-part test, so zero_mask_flag, which
// might have admitted it, decides nothing.
uint32_t UTL_IP_Check_IPAndMaskWithFlag(uint32_t address, uint32_t mask, uint8_t host_flag,
                                        uint8_t /*zero_mask_flag*/) {
    if (host_flag == 0)
        return UTL_IP_Check_IPAndMask(address, mask);
    if (!network_part_usable(address, mask))
        return 0;
    return (address & 0xFF) == 0xFF ? 0 : 1;
}

int32_t UTL_IPv6_CMP(const uint32_t *first, const uint32_t *second) {
    for (int i = 0; i < 4; ++i) {
        if (first[i] != second[i])
            return first[i] > second[i] ? 1 : -1;
    }
    return 0;
}

uint32_t UTL_IP_Is_AutoPrivIP(uint32_t address) {
    return (address & 0xFFFF0000) == 0xA9FE0000 ? 1 : 0;
}

} // extern "C"
