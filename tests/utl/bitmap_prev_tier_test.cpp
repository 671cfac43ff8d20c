// The MIPS tier of the backward walk against the portable one it replaces:
// from every cursor of sets of 0 to 40 bytes at every alignment (the port
// set's steps, the byte below, the word search), and of random VLAN-sized
// sets, each bitmap ending its heap block. Both must give the same result
// and the same cursor.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>

#include "tests/utl/portable.h"
#include "utl/bitmap.h"

KELVOR_PORTABLE(UTL_BITMAP_Get_PrevBit);

namespace {

constexpr uint32_t kSeed = 20260102;

void expect_same_steps(const uint8_t *b, uint32_t size) {
    for (uint32_t c = 0; c <= 8 * size + 1; ++c) {
        uint32_t tier = c, portable = c;
        const uint32_t r = UTL_BITMAP_Get_PrevBit(b, &tier);
        ASSERT_EQ(r, portable_UTL_BITMAP_Get_PrevBit(b, &portable)) << "prev from " << c;
        ASSERT_EQ(tier, portable) << "prev from " << c;
    }
}

TEST(BitmapPrevTier, SameStepsAsPortable) {
    std::mt19937 rng(kSeed);
    struct Shape {
        uint32_t sizes_to, rounds, per_mille; // items per 1000 positions
    };
    const Shape shapes[] = {{40, 4, 20}, {40, 4, 300}, {40, 2, 950}, {520, 1, 5}, {520, 1, 900}};
    for (const Shape &s : shapes)
        for (uint32_t size = 0; size <= s.sizes_to; size += s.sizes_to > 40 ? 97 : 1)
            for (uint32_t offset = 0; offset < 4; ++offset)
                for (uint32_t round = 0; round < s.rounds; ++round) {
                    auto block = std::make_unique<uint8_t[]>(offset + size);
                    uint8_t *b = block.get() + offset;
                    for (uint32_t j = 0; j < size; ++j) {
                        uint8_t v = 0;
                        for (int k = 0; k < 8; ++k)
                            v = static_cast<uint8_t>(v << 1 | (rng() % 1000 < s.per_mille));
                        b[j] = v;
                    }
                    SCOPED_TRACE(testing::Message()
                                 << "seed " << kSeed << " size " << size << " offset " << offset
                                 << " per mille " << s.per_mille);
                    expect_same_steps(b, size);
                }
}

// Cursors from 2^31 + 2 take the portable step in both; those just below
// take the tier's own. A window of 64 bytes, addressed from a base 2^28 - 32
// bytes below it, stands for a bitmap that large; an item in its byte 8
// ends every search from above it before a load reaches below the window.
TEST(BitmapPrevTier, CursorsAroundTwoToThe31) {
    constexpr uint32_t kFirst = (1u << 28) - 32, kFloor = 8;
    alignas(64) uint8_t window[64] = {};
    const uint8_t items[][2] = {{kFloor, 0x80}, {10, 0x10}, {13, 0x41}, {30, 0x01}, {31, 0x80},
                                {32, 0x80},     {33, 0x03}, {40, 0x22}, {63, 0x01}};
    for (const auto &item : items)
        window[item[0]] = item[1];
    const uint8_t *b =
        reinterpret_cast<const uint8_t *>(reinterpret_cast<uintptr_t>(window) - kFirst);
    for (uint32_t c = 8 * (kFirst + kFloor) + 2; c <= 8 * (kFirst + 64) + 1; ++c) {
        uint32_t tier = c, portable = c;
        ASSERT_EQ(UTL_BITMAP_Get_PrevBit(b, &tier), portable_UTL_BITMAP_Get_PrevBit(b, &portable))
            << "prev from " << c;
        ASSERT_EQ(tier, portable) << "prev from " << c;
    }
}

} // namespace
