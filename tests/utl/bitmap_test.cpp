// Single items, fills, searches and counts of port bitmaps. The searches
// and counts go a word at a time: they are checked against a bit-by-bit
// reference on sizes on both sides of every word and stretch boundary (words
// of 4 bytes; counts gathered over 31 words), at every alignment of the
// bitmap modulo 8, each bitmap in a heap block that ends with it, so that the
// sanitizer build catches a read past it.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "utl/bitmap.h"

namespace {

constexpr uint32_t kSeed = 20150928;

// The items of a bitmap, read bit by bit: the reference for the searches
// and counts.
std::set<uint32_t> items_of(const uint8_t *b, uint32_t size) {
    std::set<uint32_t> s;
    for (uint32_t j = 0; j < size; ++j)
        for (uint32_t k = 0; k < 8; ++k)
            if (b[j] & (0x80u >> k))
                s.insert(8 * j + k + 1);
    return s;
}

// Its number of items, as plainly (without a set: the count tests are long).
uint32_t members(const uint8_t *b, uint32_t size) {
    uint32_t n = 0;
    for (uint32_t j = 0; j < size; ++j)
        for (uint32_t k = 0; k < 8; ++k)
            n += (b[j] >> k) & 1u;
    return n;
}

// A bitmap of size bytes at offset in a block that ends where it does.
struct Placed {
    std::unique_ptr<uint8_t[]> block;
    uint8_t *b;
    Placed(uint32_t size, uint32_t offset)
        : block(std::make_unique<uint8_t[]>(offset + size)), b(block.get() + offset) {}
};

TEST(BitmapItem, SetClearTestAcceptTheSameItems) {
    struct Case {
        uint32_t size, item;
        int byte;     // -1: refused
        uint8_t mask; // bit of item in that byte
    };
    const Case cases[] = {
        {3, 1, 0, 0x80},         {3, 2, 0, 0x40},  {3, 8, 0, 0x01}, {3, 9, 1, 0x80},
        {3, 17, 2, 0x80},        {3, 24, 2, 0x01}, {3, 25, -1, 0},  {3, 0, -1, 0},
        {3, 0xFFFFFFFFu, -1, 0}, {0, 1, -1, 0},    {1, 8, 0, 0x01}, {1, 9, -1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " item " << c.item);
        const bool ok = c.byte >= 0;
        uint8_t b[3] = {0, 0, 0};
        EXPECT_EQ(UTL_BITMAP_Set_Bit(b, c.item, c.size), ok ? 1u : 0u);
        uint8_t want[3] = {0, 0, 0};
        if (ok)
            want[c.byte] = c.mask;
        EXPECT_EQ(std::vector<uint8_t>(b, b + 3), std::vector<uint8_t>(want, want + 3));
        EXPECT_EQ(UTL_BITMAP_Is_BitSet(b, c.item, c.size), ok ? 1u : 0u);

        // Clearing touches only the item's own bit.
        uint8_t f[3] = {0xFF, 0xFF, 0xFF};
        EXPECT_EQ(UTL_BITMAP_Clear_Bit(f, c.item, c.size), ok ? 1u : 0u);
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(f[j], j == c.byte ? 0xFF ^ c.mask : 0xFF) << "byte " << j;
        EXPECT_EQ(UTL_BITMAP_Is_BitSet(f, c.item, c.size), 0u);
    }
}

// Item 0 is refused for any size: "item - 1" must not wrap into range. The
// buffer is one byte, so a write anywhere else fails under ASan.
TEST(BitmapItem, ItemZeroRefusedForHugeSize) {
    auto b = std::make_unique<uint8_t[]>(1);
    b[0] = 0;
    EXPECT_EQ(UTL_BITMAP_Set_Bit(b.get(), 0, 0x20000000u), 0u);
    EXPECT_EQ(UTL_BITMAP_Clear_Bit(b.get(), 0, 0xFFFFFFFFu), 0u);
    EXPECT_EQ(UTL_BITMAP_Is_BitSet(b.get(), 0, 0xFFFFFFFFu), 0u);
    EXPECT_EQ(b[0], 0);
}

TEST(BitmapSearch, ItemsTwoSeventeenTwentyFour) {
    const uint8_t b[3] = {0x40, 0x00, 0x81};
    EXPECT_EQ(UTL_BITMAP_Get_FirstBit(b, 3), 2);
    EXPECT_EQ(UTL_BITMAP_Get_Members(b, 3), 3u);
    EXPECT_EQ(UTL_BITMAP_Is_AnyBitSet(b, 3), 1u);

    struct Step {
        bool forward;
        uint32_t cursor, result, after;
    };
    const Step steps[] = {
        {true, 0, 1, 2},    {true, 1, 1, 2},    {true, 2, 1, 17},   {true, 3, 1, 17},
        {true, 17, 1, 24},  {true, 23, 1, 24},  {true, 24, 0, 24},  {true, 100, 0, 100},
        {false, 25, 1, 24}, {false, 24, 1, 17}, {false, 18, 1, 17}, {false, 17, 1, 2},
        {false, 3, 1, 2},   {false, 2, 0, 2},   {false, 1, 0, 1},   {false, 0, 0, 0},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(testing::Message() << (s.forward ? "next" : "prev") << " from " << s.cursor);
        uint32_t c = s.cursor;
        const uint32_t r =
            s.forward ? UTL_BITMAP_Get_NextBit(b, &c, 3) : UTL_BITMAP_Get_PrevBit(b, &c);
        EXPECT_EQ(r, s.result);
        EXPECT_EQ(c, s.after);
    }
}

TEST(BitmapSearch, EmptyAndSizeZero) {
    const uint8_t zero[3] = {0, 0, 0};
    EXPECT_EQ(UTL_BITMAP_Get_FirstBit(zero, 3), -1);
    EXPECT_EQ(UTL_BITMAP_Get_Members(zero, 3), 0u);
    EXPECT_EQ(UTL_BITMAP_Is_AnyBitSet(zero, 3), 0u);
    uint32_t c = 0;
    EXPECT_EQ(UTL_BITMAP_Get_NextBit(zero, &c, 3), 0u);
    EXPECT_EQ(c, 0u);

    // Size 0 reads nothing: a null bitmap shows it.
    EXPECT_EQ(UTL_BITMAP_Get_FirstBit(nullptr, 0), -1);
    EXPECT_EQ(UTL_BITMAP_Get_Members(nullptr, 0), 0u);
    EXPECT_EQ(UTL_BITMAP_Is_AnyBitSet(nullptr, 0), 0u);
    EXPECT_EQ(UTL_BITMAP_Get_NextBit(nullptr, &c, 0), 0u);
    c = 1;
    EXPECT_EQ(UTL_BITMAP_Get_PrevBit(nullptr, &c), 0u);
    EXPECT_EQ(c, 1u);
    UTL_BITMAP_Set_AllBit(nullptr, 0);
    UTL_BITMAP_Clear_List(nullptr, 0);
}

TEST(BitmapFill, WholeBytesAndNothingBeyond) {
    uint8_t b[5] = {0x11, 0x22, 0x33, 0x44, 0x55};
    UTL_BITMAP_Set_AllBit(b + 1, 3);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 5), (std::vector<uint8_t>{0x11, 0xFF, 0xFF, 0xFF, 0x55}));
    EXPECT_EQ(UTL_BITMAP_Get_Members(b + 1, 3), 24u);
    EXPECT_EQ(UTL_BITMAP_Get_FirstBit(b + 1, 3), 1);
    uint32_t c = 25;
    EXPECT_EQ(UTL_BITMAP_Get_PrevBit(b + 1, &c), 1u);
    EXPECT_EQ(c, 24u);
    UTL_BITMAP_Clear_List(b + 1, 3);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 5), (std::vector<uint8_t>{0x11, 0, 0, 0, 0x55}));
}

TEST(BitmapCount, SmallCases) {
    const uint8_t a[2] = {0xFF, 0x01};
    EXPECT_EQ(UTL_BITMAP_Get_Members(a, 2), 9u);
    EXPECT_EQ(UTL_BITMAP_Get_FirstBit(a + 1, 1), 8);
    const uint8_t b[2] = {0x80, 0x00};
    EXPECT_EQ(UTL_BITMAP_Get_FirstBit(b, 2), 1);
    const uint8_t c[2] = {0x00, 0x01};
    EXPECT_EQ(UTL_BITMAP_Get_FirstBit(c, 2), 16);
}

// The lowest item, as plainly; -1 when none.
int32_t first_of(const uint8_t *b, uint32_t size) {
    for (uint32_t j = 0; j < size; ++j)
        for (uint32_t k = 0; k < 8; ++k)
            if (b[j] & (0x80u >> k))
                return static_cast<int32_t>(8 * j + k + 1);
    return -1;
}

// Port sets of 1 to 3 bytes are read as one value of their bytes: every
// value of 1 and 2 bytes, and 3-byte sets of a spread of byte values, each at
// the end of its block (a read past the set fails under ASan).
TEST(BitmapSearch, ShortSetsAgreeWithTheReference) {
    auto check = [](const uint8_t *bytes, uint32_t size) {
        const Placed p(size, size % 4);
        for (uint32_t j = 0; j < size; ++j)
            p.b[j] = bytes[j];
        const int32_t first = first_of(p.b, size);
        const bool agree = UTL_BITMAP_Get_FirstBit(p.b, size) == first &&
                           UTL_BITMAP_Is_AnyBitSet(p.b, size) == (first > 0 ? 1u : 0u) &&
                           UTL_BITMAP_Get_Members(p.b, size) == members(p.b, size);
        if (!agree) {
            ADD_FAILURE() << "size " << size << std::hex << " bytes 0x" << int{bytes[0]} << " 0x"
                          << int{bytes[size / 2]} << " 0x" << int{bytes[size - 1]};
        }
        return agree;
    };
    for (uint32_t v = 0; v < 0x10000; ++v) {
        const uint8_t bytes[2] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
        ASSERT_TRUE(check(bytes, 2));
        if (v < 0x100) {
            ASSERT_TRUE(check(bytes + 1, 1));
        }
    }
    const uint8_t spread[] = {0x00, 0x01, 0x02, 0x10, 0x3C, 0x7F, 0x80, 0x81, 0xA5, 0xFE, 0xFF};
    for (uint8_t x : spread)
        for (uint8_t y : spread)
            for (uint8_t z : spread) {
                const uint8_t bytes[3] = {x, y, z};
                ASSERT_TRUE(check(bytes, 3));
            }
}

// Random bitmaps of 0 to 70 bytes, at every alignment, each in a heap block
// that ends with the bitmap (ASan catches a read past it): forward and
// backward walks, the searches from every cursor and the counts against the
// bit-by-bit reference.
TEST(BitmapSearch, WalksAgreeWithItemsOnRandomBitmaps) {
    std::mt19937 rng(kSeed);
    for (uint32_t size = 0; size <= 70; ++size) {
        for (int round = 0; round < 16; ++round) {
            const Placed placed(size, round % 4);
            uint8_t *b = placed.b;
            // Sparse, dense, one item, and plain random bytes.
            const int mode = round / 4;
            for (uint32_t j = 0; j < size; ++j) {
                uint8_t v = 0;
                for (int k = 0; k < 8; ++k) {
                    const uint32_t r = rng() % 100;
                    const bool bit = mode == 0 ? r < 3 : mode == 1 ? r < 95 : r < 50;
                    v = static_cast<uint8_t>(v << 1 | (bit && mode != 2));
                }
                b[j] = mode == 3 ? static_cast<uint8_t>(rng()) : v;
            }
            if (mode == 2 && size != 0)
                b[rng() % size] = static_cast<uint8_t>(0x80u >> (rng() % 8));

            SCOPED_TRACE(testing::Message()
                         << "seed " << kSeed << " size " << size << " round " << round);
            const std::set<uint32_t> want = items_of(b, size);
            EXPECT_EQ(UTL_BITMAP_Get_Members(b, size), want.size());
            EXPECT_EQ(UTL_BITMAP_Is_AnyBitSet(b, size), want.empty() ? 0u : 1u);
            EXPECT_EQ(UTL_BITMAP_Get_FirstBit(b, size),
                      want.empty() ? -1 : static_cast<int32_t>(*want.begin()));

            std::set<uint32_t> seen;
            uint32_t c = 0;
            while (UTL_BITMAP_Get_NextBit(b, &c, size) == 1)
                ASSERT_TRUE(seen.insert(c).second) << "repeated " << c;
            EXPECT_EQ(seen, want);
            EXPECT_EQ(c, want.empty() ? 0u : *want.rbegin());

            seen.clear();
            c = 8 * size + 1;
            while (UTL_BITMAP_Get_PrevBit(b, &c) == 1)
                ASSERT_TRUE(seen.insert(c).second) << "repeated " << c;
            EXPECT_EQ(seen, want);
            EXPECT_EQ(c, want.empty() ? 8 * size + 1 : *want.begin());

            for (uint32_t from = 0; from <= 8 * size + 1; ++from) {
                const auto next = want.upper_bound(from);
                uint32_t n = from;
                EXPECT_EQ(UTL_BITMAP_Get_NextBit(b, &n, size), next != want.end() ? 1u : 0u)
                    << "next from " << from;
                EXPECT_EQ(n, next != want.end() ? *next : from) << "next from " << from;

                const auto below = want.lower_bound(from);
                uint32_t p = from;
                const bool has = below != want.begin();
                EXPECT_EQ(UTL_BITMAP_Get_PrevBit(b, &p), has ? 1u : 0u) << "prev from " << from;
                EXPECT_EQ(p, has ? *std::prev(below) : from) << "prev from " << from;
            }
            for (uint32_t item = 0; item <= 8 * size + 1; ++item)
                EXPECT_EQ(UTL_BITMAP_Is_BitSet(b, item, size), want.count(item)) << "item " << item;
        }
    }
}

// Walks forwards and backwards, each step against the reference.
void expect_walks(const uint8_t *b, uint32_t size) {
    const std::set<uint32_t> set = items_of(b, size);
    const std::vector<uint32_t> items(set.begin(), set.end());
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

// One item alone, at every position of bitmaps around word sizes and the
// aligned words of the scan, and of a VLAN bitmap: the searches from both
// ends find it, and any-set sees it.
TEST(BitmapWords, SingleItemAtEveryPosition) {
    for (uint32_t size : {1u,  2u,  3u,  4u,  5u,  6u,  7u,  8u,  9u,  15u, 16u, 17u,
                          23u, 24u, 25u, 33u, 40u, 41u, 48u, 49u, 64u, 65u, 72u, 512u}) {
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
