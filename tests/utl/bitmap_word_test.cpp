// The word-at-a-time paths of the bitmap searches and counts, against
// bit-by-bit references: sizes on both sides of every word and stretch
// boundary (words of 4 or 8 bytes; counts gathered over 31 words), every
// alignment of the bitmap modulo 8, and each bitmap in a heap block that ends
// with it, so that the sanitizer build catches a read past it.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "utl/bitmap.h"

namespace {

constexpr uint32_t kSeed = 20150928;

// A bitmap of size bytes at offset in a block that ends where it does.
struct Placed {
    std::unique_ptr<uint8_t[]> block;
    uint8_t *b;
    Placed(uint32_t size, uint32_t offset)
        : block(std::make_unique<uint8_t[]>(offset + size)), b(block.get() + offset) {}
};

bool bit(const uint8_t *b, uint32_t item) {
    return (b[(item - 1) / 8] >> (7 - (item - 1) % 8)) & 1;
}

uint32_t members(const uint8_t *b, uint32_t size) {
    uint32_t n = 0;
    for (uint32_t i = 1; i <= 8 * size; ++i)
        n += bit(b, i);
    return n;
}

// Walks forwards and backwards, each step against the reference.
void expect_walks(const uint8_t *b, uint32_t size) {
    std::vector<uint32_t> items;
    for (uint32_t i = 1; i <= 8 * size; ++i)
        if (bit(b, i))
            items.push_back(i);
    EXPECT_EQ(UTL_BITMAP_Get_FirstBit(b, size),
              items.empty() ? -1 : static_cast<int32_t>(items.front()));
    uint32_t c = 0;
    for (uint32_t want : items) {
        ASSERT_EQ(UTL_BITMAP_Get_NextBit(b, &c, size), 1u);
        ASSERT_EQ(c, want);
    }
    const uint32_t end_forward = c;
    EXPECT_EQ(UTL_BITMAP_Get_NextBit(b, &c, size), 0u);
    EXPECT_EQ(c, end_forward);
    c = 8 * size + 1;
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        ASSERT_EQ(UTL_BITMAP_Get_PrevBit(b, &c), 1u);
        ASSERT_EQ(c, *it);
    }
    const uint32_t end_backward = c;
    EXPECT_EQ(UTL_BITMAP_Get_PrevBit(b, &c), 0u);
    EXPECT_EQ(c, end_backward);
}

TEST(BitmapWords, CountsOverStretchBoundaries) {
    std::mt19937 rng(kSeed);
    std::vector<uint32_t> sizes;
    for (uint32_t s = 0; s <= 300; ++s)
        sizes.push_back(s);
    for (uint32_t s : {371, 372, 373, 495, 496, 497, 511, 512, 513, 744, 745, 1024, 4099})
        sizes.push_back(s);
    for (uint32_t size : sizes) {
        for (uint32_t offset = 0; offset < 8; ++offset) {
            for (int kind = 0; kind < 3; ++kind) {
                Placed p(size, offset);
                for (uint32_t j = 0; j < size; ++j)
                    p.b[j] = kind == 0 ? 0xFF
                             : kind == 1
                                 ? static_cast<uint8_t>(rng())
                                 : static_cast<uint8_t>(rng() % 16 == 0 ? 1u << (rng() % 8) : 0u);
                ASSERT_EQ(UTL_BITMAP_Get_Members(p.b, size), members(p.b, size))
                    << "seed " << kSeed << " size " << size << " offset " << offset << " kind "
                    << kind;
            }
        }
    }
}

// One item alone, at every position of bitmaps around word sizes and of a
// VLAN bitmap: the searches from both ends find it, and any-set sees it.
TEST(BitmapWords, SingleItemAtEveryPosition) {
    for (uint32_t size : {1u, 3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 23u, 24u, 25u, 33u, 512u}) {
        for (uint32_t offset = 0; offset < 8; ++offset) {
            Placed p(size, offset);
            for (uint32_t j = 0; j < size; ++j)
                p.b[j] = 0;
            EXPECT_EQ(UTL_BITMAP_Is_AnyBitSet(p.b, size), 0u);
            EXPECT_EQ(UTL_BITMAP_Get_FirstBit(p.b, size), -1);
            for (uint32_t item = 1; item <= 8 * size; ++item) {
                SCOPED_TRACE(testing::Message()
                             << "size " << size << " offset " << offset << " item " << item);
                UTL_BITMAP_Set_Bit(p.b, item, size);
                ASSERT_EQ(UTL_BITMAP_Is_AnyBitSet(p.b, size), 1u);
                ASSERT_EQ(UTL_BITMAP_Get_FirstBit(p.b, size), static_cast<int32_t>(item));
                uint32_t c = 0;
                ASSERT_EQ(UTL_BITMAP_Get_NextBit(p.b, &c, size), 1u);
                ASSERT_EQ(c, item);
                c = item - 1;
                ASSERT_EQ(UTL_BITMAP_Get_NextBit(p.b, &c, size), 1u);
                ASSERT_EQ(c, item);
                ASSERT_EQ(UTL_BITMAP_Get_NextBit(p.b, &c, size), 0u);
                c = 8 * size + 1;
                ASSERT_EQ(UTL_BITMAP_Get_PrevBit(p.b, &c), 1u);
                ASSERT_EQ(c, item);
                c = item + 1;
                ASSERT_EQ(UTL_BITMAP_Get_PrevBit(p.b, &c), 1u);
                ASSERT_EQ(c, item);
                ASSERT_EQ(UTL_BITMAP_Get_PrevBit(p.b, &c), 0u);
                ASSERT_EQ(UTL_BITMAP_Get_Members(p.b, size), 1u);
                UTL_BITMAP_Clear_Bit(p.b, item, size);
            }
        }
    }
}

// Random VLAN-sized and odd-sized bitmaps, sparse to dense, walked whole.
TEST(BitmapWords, WalksOfLargeBitmaps) {
    std::mt19937 rng(kSeed);
    for (uint32_t size : {64u, 100u, 511u, 512u, 513u, 1000u}) {
        for (uint32_t offset = 0; offset < 8; ++offset) {
            for (uint32_t per_mille : {1u, 10u, 100u, 500u, 900u, 999u}) {
                Placed p(size, offset);
                for (uint32_t j = 0; j < size; ++j) {
                    uint8_t v = 0;
                    for (int k = 0; k < 8; ++k)
                        v = static_cast<uint8_t>(v << 1 | (rng() % 1000 < per_mille));
                    p.b[j] = v;
                }
                SCOPED_TRACE(testing::Message()
                             << "seed " << kSeed << " size " << size << " offset " << offset
                             << " per mille " << per_mille);
                expect_walks(p.b, size);
                EXPECT_EQ(UTL_BITMAP_Get_Members(p.b, size), members(p.b, size));
            }
        }
    }
}

} // namespace
