// MAC arithmetic against 48-bit modular addition done in uint64_t, and the
// point where the carry walk stops against its definition: the walk stops at
// byte 6 - k for the least k such that the low k bytes plus the addend lie in
// 0 to 256^k - 1.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "utl/mac.h"

namespace {

struct Mac {
    uint8_t b[6];
};

uint64_t value(const Mac &m) {
    uint64_t v = 0;
    for (uint8_t x : m.b)
        v = v << 8 | x;
    return v;
}

Mac from_value(uint64_t v) {
    Mac m{};
    for (int i = 5; i >= 0; --i, v >>= 8)
        m.b[i] = static_cast<uint8_t>(v);
    return m;
}

std::string hex(const Mac &m) {
    char s[18];
    std::snprintf(s, sizeof s, "%02X %02X %02X %02X %02X %02X", m.b[0], m.b[1], m.b[2], m.b[3],
                  m.b[4], m.b[5]);
    return s;
}

constexpr uint64_t kMask48 = (uint64_t{1} << 48) - 1;

Mac expected_sum(const Mac &m, int32_t addend) {
    return from_value((value(m) + static_cast<uint64_t>(int64_t{addend})) & kMask48);
}

int32_t expected_next_index(const Mac &m, int32_t addend) {
    for (int k = 1; k <= 6; ++k) {
        const int64_t low = static_cast<int64_t>(value(m) & ((uint64_t{1} << (8 * k)) - 1));
        const int64_t t = low + addend;
        if (t >= 0 && t < (int64_t{1} << (8 * k)))
            return 5 - k;
    }
    return -1;
}

// The address inside a larger buffer, so that writes in front of or behind
// it show.
int32_t add(const Mac &before, int32_t addend, Mac *after) {
    uint8_t buf[16];
    std::memset(buf, 0xA5, sizeof buf);
    std::memcpy(buf + 5, before.b, 6);
    const int32_t r = UTL_MAC_Add(buf + 5, addend);
    std::memcpy(after->b, buf + 5, 6);
    for (size_t i = 0; i < sizeof buf; ++i) {
        if (i < 5 || i >= 11) {
            EXPECT_EQ(buf[i], 0xA5) << "written outside the address at " << i;
        }
    }
    return r;
}

TEST(MacTest, AddExamples) {
    struct Case {
        Mac before;
        int32_t addend;
        Mac after;
        int32_t next;
    };
    const Case cases[] = {
        {{{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}}, 1, {{0x00, 0x11, 0x22, 0x33, 0x44, 0x56}}, 4},
        {{{0x00, 0x11, 0x22, 0x33, 0x44, 0xFF}}, 1, {{0x00, 0x11, 0x22, 0x33, 0x45, 0x00}}, 3},
        {{{0x00, 0x11, 0x22, 0x33, 0xFF, 0xFF}}, 1, {{0x00, 0x11, 0x22, 0x34, 0x00, 0x00}}, 2},
        {{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}, 1, {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00}}, -1},
        {{{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}}, 0, {{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}}, 4},
        {{{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}}, 256, {{0x00, 0x11, 0x22, 0x33, 0x45, 0x55}}, 3},
        {{{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}}, 300, {{0x00, 0x11, 0x22, 0x33, 0x45, 0x81}}, 3},
        {{{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}}, 65536, {{0x00, 0x11, 0x22, 0x34, 0x44, 0x55}}, 2},
        {{{0x00, 0x00, 0x00, 0x00, 0x01, 0x00}}, -1, {{0x00, 0x00, 0x00, 0x00, 0x00, 0xFF}}, 3},
        {{{0x00, 0x11, 0x22, 0x33, 0x44, 0x10}}, -256, {{0x00, 0x11, 0x22, 0x33, 0x43, 0x10}}, 3},
        {{{0x00, 0x00, 0x00, 0x00, 0x00, 0x00}}, -1, {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}, -1},
        // Above 2147483392 a 32-bit running sum overflows; the result is
        // still the 48-bit sum.
        {{{0x00, 0x00, 0x00, 0x00, 0x00, 0xFF}},
         2147483393,
         {{0x00, 0x00, 0x80, 0x00, 0x00, 0x00}},
         1},
        {{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
         INT32_MAX,
         {{0x00, 0x00, 0x7F, 0xFF, 0xFF, 0xFE}},
         -1},
        {{{0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
         INT32_MIN,
         {{0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00}},
         -1},
        {{{0x00, 0x00, 0x80, 0x00, 0x00, 0x00}},
         INT32_MIN,
         {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
         1},
    };
    for (const auto &c : cases) {
        Mac after;
        EXPECT_EQ(add(c.before, c.addend, &after), c.next) << hex(c.before) << " + " << c.addend;
        EXPECT_EQ(hex(after), hex(c.after)) << hex(c.before) << " + " << c.addend;
    }
}

TEST(MacTest, AddIsModularAdditionForEveryAddend) {
    const uint32_t seed = 0x0a0b0c;
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<int32_t> any_addend(INT32_MIN, INT32_MAX);
    std::uniform_int_distribution<int> kind(0, 3), shift(0, 31);
    int next_seen[6] = {}; // by returned index + 1: -1 to 4
    for (int round = 0; round < 200000; ++round) {
        // Bytes of 00 and FF make carries and borrows run through the
        // address; addends of every magnitude reach every byte.
        Mac before;
        for (auto &b : before.b) {
            const int k = kind(rng);
            b = static_cast<uint8_t>(k == 0 ? 0x00 : k == 1 ? 0xFF : rng());
        }
        int32_t addend = any_addend(rng);
        if (round % 2)
            addend /= int32_t{1} << shift(rng);
        Mac after;
        const int32_t next = add(before, addend, &after);
        const Mac want = expected_sum(before, addend);
        ASSERT_EQ(hex(after), hex(want))
            << "seed " << seed << " " << hex(before) << " + " << addend;
        const int32_t want_next = expected_next_index(before, addend);
        ASSERT_EQ(next, want_next) << "seed " << seed << " " << hex(before) << " + " << addend;
        ++next_seen[next + 1];
        // The bytes in front of where the walk stopped are as they were.
        for (int i = 0; i <= next; ++i)
            ASSERT_EQ(after.b[i], before.b[i]) << hex(before) << " + " << addend;
    }
    for (int i = 0; i < 6; ++i)
        EXPECT_GT(next_seen[i], 100) << "walks that returned " << i - 1;
}

TEST(MacTest, ToStringIsAlwaysTheSameEmptyText) {
    char *first = UTL_MAC_ToString();
    ASSERT_NE(first, nullptr);
    Mac m{{1, 2, 3, 4, 5, 6}};
    UTL_MAC_Add(m.b, 12345);
    for (int call = 0; call < 3; ++call) {
        char *text = UTL_MAC_ToString();
        EXPECT_EQ(text, first);
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(text[i], '\0') << "byte " << i;
    }
}

} // namespace
