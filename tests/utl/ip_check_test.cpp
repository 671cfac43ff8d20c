// Address and mask validation: the worked tables, then every predicate
// against a plain reference of its rules on seeded random values.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "utl/ip.h"

namespace {

// Seeds the generator in the last test and is printed in its address-and-mask failures. The
// standard fixes the output of mt19937, so a given seed yields the same values on every platform.
constexpr uint32_t kSeed = 4096;

// The first octet lands in the top byte, so addresses are plain numbers: ip(169, 254, 0, 0) is
// 0xA9FE0000. Octets are not masked, and one above 255 would spill into its neighbour.
constexpr uint32_t ip(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return a << 24 | b << 16 | c << 8 | d;
}

std::string dotted(uint32_t v) {
    return std::to_string(v >> 24) + "." + std::to_string(v >> 16 & 255) + "." +
           std::to_string(v >> 8 & 255) + "." + std::to_string(v & 255);
}

TEST(IpCheck, Addresses) {
    struct Case {
        uint32_t address;
        // Check_IPAddr, then WithFlag (zero, loopback) = 00, 10, 01, 11.
        uint32_t plain, f00, f10, f01, f11;
    } const cases[] = {
        {ip(0, 0, 0, 0), 0, 0, 1, 0, 1},     {ip(0, 1, 2, 3), 0, 0, 0, 0, 0},
        {ip(1, 0, 0, 0), 1, 1, 1, 1, 1},     {ip(10, 0, 0, 1), 1, 1, 1, 1, 1},
        {ip(127, 0, 0, 1), 0, 0, 0, 1, 1},   {ip(127, 255, 255, 255), 0, 0, 0, 1, 1},
        {ip(169, 254, 1, 1), 1, 1, 1, 1, 1}, {ip(223, 255, 255, 255), 1, 1, 1, 1, 1},
        {ip(224, 0, 0, 0), 0, 0, 0, 0, 0},   {ip(224, 0, 0, 1), 0, 0, 0, 0, 0},
        {ip(240, 0, 0, 1), 0, 0, 0, 0, 0},   {ip(255, 255, 255, 255), 0, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(dotted(c.address));
        EXPECT_EQ(UTL_IP_Check_IPAddr(c.address), c.plain);
        EXPECT_EQ(UTL_IP_Check_IPWithFlag(c.address, 0, 0), c.f00);
        EXPECT_EQ(UTL_IP_Check_IPWithFlag(c.address, 1, 0), c.f10);
        EXPECT_EQ(UTL_IP_Check_IPWithFlag(c.address, 0, 1), c.f01);
        EXPECT_EQ(UTL_IP_Check_IPWithFlag(c.address, 0x80, 0xFF), c.f11); // any non-zero sets
    }
}

TEST(IpCheck, Masks) {
    struct Case {
        uint32_t mask, plain, zero_clear, zero_set, len;
    } const cases[] = {
        {ip(0, 0, 0, 0), 1, 0, 1, 0},          {ip(128, 0, 0, 0), 1, 1, 1, 1},
        {ip(255, 255, 255, 0), 1, 1, 1, 24},   {ip(255, 255, 255, 254), 1, 1, 1, 31},
        {ip(255, 255, 255, 255), 1, 1, 1, 32}, {ip(255, 0, 255, 0), 0, 0, 0, 8},
        {ip(255, 255, 0, 255), 0, 0, 0, 16},   {ip(255, 255, 255, 253), 0, 0, 0, 30},
        {ip(0, 255, 255, 255), 0, 0, 0, 0},    {ip(127, 255, 255, 255), 0, 0, 0, 0},
        {ip(0, 0, 0, 1), 0, 0, 0, 0},          {ip(128, 0, 0, 1), 0, 0, 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(dotted(c.mask));
        EXPECT_EQ(UTL_IP_Check_IPMask(c.mask), c.plain);
        EXPECT_EQ(UTL_IP_Check_IPMaskWithFlag(c.mask, 0), c.zero_clear);
        EXPECT_EQ(UTL_IP_Check_IPMaskWithFlag(c.mask, 0x40), c.zero_set);
        EXPECT_EQ(UTL_IP_Get_IPMaskLen(c.mask), c.len);
    }
}

TEST(IpCheck, AddressAndMask) {
    struct Case {
        uint32_t address, mask, plain, host_clear, host_set;
    } const cases[] = {
        {ip(192, 168, 1, 10), ip(255, 255, 255, 0), 1, 1, 1},
        {ip(192, 168, 1, 0), ip(255, 255, 255, 0), 0, 0, 1},
        {ip(192, 168, 1, 255), ip(255, 255, 255, 0), 0, 0, 0},
        {ip(10, 1, 0, 255), ip(255, 255, 0, 0), 1, 1, 0},
        {ip(10, 1, 255, 255), ip(255, 255, 0, 0), 0, 0, 0},
        {ip(0, 0, 0, 5), ip(255, 255, 255, 0), 0, 0, 0},
        {ip(255, 255, 255, 5), ip(255, 255, 255, 0), 0, 0, 0},
        {ip(10, 0, 0, 1), ip(255, 255, 255, 255), 0, 0, 1},
        {ip(10, 0, 0, 0), ip(255, 255, 255, 254), 0, 0, 1},
        {ip(10, 0, 0, 1), ip(255, 255, 255, 254), 0, 0, 1},
        {ip(10, 1, 2, 3), ip(255, 0, 255, 0), 1, 1, 1},
        {ip(10, 0, 0, 1), ip(0, 0, 0, 0), 0, 0, 0},
        {ip(0, 0, 0, 0), ip(0, 0, 0, 0), 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(dotted(c.address) + " / " + dotted(c.mask));
        EXPECT_EQ(UTL_IP_Check_IPAndMask(c.address, c.mask), c.plain);
        // The expected results do not depend on this flag: a zero mask leaves a zero network part,
        // which is refused whatever the flag says.
        for (uint8_t zero_mask : {0, 1, 0xFF}) {
            SCOPED_TRACE(testing::Message() << "zero-mask flag " << int{zero_mask});
            EXPECT_EQ(UTL_IP_Check_IPAndMaskWithFlag(c.address, c.mask, 0, zero_mask),
                      c.host_clear);
            EXPECT_EQ(UTL_IP_Check_IPAndMaskWithFlag(c.address, c.mask, 1, zero_mask), c.host_set);
        }
    }
}

TEST(IpCheck, AutoPrivate) {
    struct Case {
        uint32_t address, in;
    } const cases[] = {
        {ip(169, 254, 0, 0), 1}, {ip(169, 254, 255, 255), 1}, {ip(169, 253, 255, 255), 0},
        {ip(169, 255, 0, 0), 0}, {ip(0, 0, 0, 0), 0},         {ip(254, 169, 0, 0), 0},
        {ip(169, 254, 1, 1), 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(dotted(c.address));
        EXPECT_EQ(UTL_IP_Is_AutoPrivIP(c.address), c.in);
    }
}

TEST(IpCheck, Ipv6OrdersWordsAsUnsignedInMemoryOrder) {
    struct Case {
        const char *what;
        uint32_t a[4], b[4];
        int32_t order;
    } const cases[] = {
        {"equal", {1, 2, 3, 4}, {1, 2, 3, 4}, 0},
        {"all zero", {0, 0, 0, 0}, {0, 0, 0, 0}, 0},
        {"word 3 decides", {1, 2, 3, 5}, {1, 2, 3, 4}, 1},
        {"word 3 decides, less", {1, 2, 3, 4}, {1, 2, 3, 5}, -1},
        {"word 0 before later words", {1, 0, 0, 0}, {0, 9, 9, 9}, 1},
        {"unsigned words", {0x80000000, 0, 0, 0}, {1, 0, 0, 0}, 1},
        {"unsigned words, less", {1, 0, 0, 0}, {0xFFFFFFFF, 0, 0, 0}, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(UTL_IPv6_CMP(c.a, c.b), c.order);
        // Swapping the operands must negate the result exactly, so the comparison has to return
        // -1, 0 or 1 and not just a value of the right sign.
        EXPECT_EQ(UTL_IPv6_CMP(c.b, c.a), -c.order);
    }
    // Bytes 01 00 00 02 against 02 00 00 01: the words as held in memory
    // decide, so on a little-endian host the first address is greater.
    const uint8_t first_bytes[16] = {0x01, 0, 0, 0x02}, second_bytes[16] = {0x02, 0, 0, 0x01};
    uint32_t first[4], second[4];
    // Copying bytes keeps the memory layout. The first words then read 0x02000001 and 0x01000002
    // on a little-endian host, but 0x01000002 and 0x02000001 on a big-endian one, which reverses
    // the order.
    std::memcpy(first, first_bytes, 16);
    std::memcpy(second, second_bytes, 16);
    const int32_t want = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 1 : -1;
    EXPECT_EQ(UTL_IPv6_CMP(first, second), want);
}

// --- Every predicate against its rules, written out plainly ----------------

uint32_t ref_check_ip_with_flag(uint32_t a, bool zero, bool loopback) {
    const uint32_t top = a >> 24;
    if (!zero && a == 0)
        return 0;
    if (a == 0xFFFFFFFF)
        return 0;
    if (!loopback && top == 127)
        return 0;
    if (a == 0)
        return 1;
    if (top == 0)
        return 0;
    if (a >= 0xE0000000)
        return 0;
    return 1;
}

uint32_t ref_mask_len(uint32_t m) {
    uint32_t n = 0;
    // Stops at the first zero bit from the top, so ones further down do not count. An all-ones
    // mask ends through the bound on bit, with n at 32.
    for (int bit = 31; bit >= 0 && (m >> bit & 1); --bit)
        ++n;
    return n;
}

// A contiguous mask is exactly the one made of its own leading ones.
bool ref_contiguous(uint32_t m) {
    const uint32_t len = ref_mask_len(m);
    const uint32_t rebuilt = len == 0 ? 0 : len == 32 ? 0xFFFFFFFF : ~(0xFFFFFFFFu >> len);
    return m == rebuilt;
}

uint32_t ref_and_mask(uint32_t a, uint32_t m, bool host_flag) {
    const uint32_t host = a & ~m, net = a & m;
    if (!host_flag && host == ~m)
        return 0; // every host bit 1
    if (!host_flag && host == 0)
        return 0; // every host bit 0
    // A network part of all zeros or all ones is refused under either host flag, which also
    // disposes of the zero mask.
    if (net == 0 || net == m)
        return 0;
    if (!host_flag)
        return 1;
    return (a & 0xFF) == 0xFF ? 0 : 1;
}

// Values near the edges the rules test, and random ones.
std::vector<uint32_t> interesting_values(std::mt19937 &rng) {
    std::vector<uint32_t> v = {0,          1,          0xFF,       0xFFFFFFFF,
                               0xFFFFFFFE, 0x7FFFFFFF, 0x80000000, 0xE0000000,
                               0xDFFFFFFF, 0x7F000000, 0x00FFFFFF, 0xA9FE0000};
    for (uint32_t len = 0; len <= 32; ++len) {
        const uint32_t m = len == 0 ? 0 : len == 32 ? 0xFFFFFFFF : ~(0xFFFFFFFFu >> len);
        v.push_back(m);
        v.push_back(m ^ 1);
        v.push_back(m | 0xFF);
    }
    for (int i = 0; i < 400; ++i) {
        const uint32_t r = static_cast<uint32_t>(rng());
        v.push_back(r);
        const uint32_t tops[] = {0, 127, 169, 223, 224, 255};
        // Forces the top octet to one the rules single out or to a neighbour of one, since a
        // uniformly random value would hit a given octet only once in 256 draws.
        v.push_back((r & 0x00FFFFFF) | tops[i % 6] << 24);
    }
    return v;
}

TEST(IpCheck, EveryPredicateFollowsItsRules) {
    std::mt19937 rng(kSeed);
    const std::vector<uint32_t> values = interesting_values(rng);
    const uint8_t flags[] = {0, 1, 0x80};
    for (uint32_t a : values) {
        ASSERT_EQ(UTL_IP_Check_IPAddr(a), ref_check_ip_with_flag(a, false, false)) << dotted(a);
        for (uint8_t z : flags)
            for (uint8_t l : flags)
                ASSERT_EQ(UTL_IP_Check_IPWithFlag(a, z, l), ref_check_ip_with_flag(a, z, l))
                    << dotted(a) << " flags " << int{z} << "," << int{l};
        ASSERT_EQ(UTL_IP_Check_IPMask(a), ref_contiguous(a) ? 1u : 0u) << dotted(a);
        // Zero counts as contiguous in the reference, so it is split off here: the flag decides
        // for it and must change nothing for other masks.
        for (uint8_t z : flags)
            ASSERT_EQ(UTL_IP_Check_IPMaskWithFlag(a, z),
                      a == 0 ? (z ? 1u : 0u) : (ref_contiguous(a) ? 1u : 0u))
                << dotted(a) << " flag " << int{z};
        ASSERT_EQ(UTL_IP_Get_IPMaskLen(a), ref_mask_len(a)) << dotted(a);
        ASSERT_EQ(UTL_IP_Is_AutoPrivIP(a), (a >> 24 == 169 && (a >> 16 & 255) == 254) ? 1u : 0u)
            << dotted(a);
    }
    // Address and mask: all pairs of a sample, plus every mask with the seed's
    // random addresses.
    for (size_t i = 0; i < values.size(); i += 3) {
        for (uint32_t m : values) {
            // The step of 3 matches the three values pushed per prefix length, after 12 fixed
            // ones, so the sampled addresses include each unmodified mask. Adding values to the
            // list shifts which ones are picked.
            const uint32_t a = values[i];
            ASSERT_EQ(UTL_IP_Check_IPAndMask(a, m), ref_and_mask(a, m, false))
                << "seed " << kSeed << " " << dotted(a) << " / " << dotted(m);
            // The reference takes h but not z, so each result must be the same for all three
            // zero-mask flags. The value 0x80 converts to true, as 1 does.
            for (uint8_t h : flags)
                for (uint8_t z : flags)
                    ASSERT_EQ(UTL_IP_Check_IPAndMaskWithFlag(a, m, h, z), ref_and_mask(a, m, h))
                        << "seed " << kSeed << " " << dotted(a) << " / " << dotted(m) << " flags "
                        << int{h} << "," << int{z};
        }
    }
}

} // namespace
