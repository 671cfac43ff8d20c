// The walks from every cursor, on sets whose items lie far apart, at every
// alignment of the bitmap modulo 8: the search between the items then takes
// each of its paths (bytes, the word at the cursor at any alignment, aligned
// words, the word at either end of the bitmap). Each bitmap ends its heap
// block, so the sanitizer build catches a read past it.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "utl/bitmap.h"

namespace {

constexpr uint32_t kSeed = 20151001;

// next[c]: the lowest item above c (0 when none), for c in 0..8 * size;
// prev[c]: the highest below c (0 when none), for c in 0..8 * size + 1.
// Read bit by bit.
struct Reference {
    std::vector<uint32_t> next, prev;
    Reference(const uint8_t *b, uint32_t size) : next(8 * size + 1), prev(8 * size + 2) {
        auto set = [b](uint32_t item) {
            return (b[(item - 1) / 8] & (0x80u >> ((item - 1) % 8))) != 0;
        };
        for (uint32_t c = 8 * size; c-- > 0;)
            next[c] = set(c + 1) ? c + 1 : next[c + 1];
        for (uint32_t c = 2; c <= 8 * size + 1; ++c)
            prev[c] = set(c - 1) ? c - 1 : prev[c - 1];
    }
};

void expect_steps_from_every_cursor(const uint8_t *b, uint32_t size) {
    const Reference ref(b, size);
    // Past the end the forward walk finds nothing and reads nothing.
    for (uint32_t c = 0; c <= 8 * size + 9; ++c) {
        const uint32_t want = c < 8 * size ? ref.next[c] : 0;
        uint32_t n = c;
        ASSERT_EQ(UTL_BITMAP_Get_NextBit(b, &n, size), want != 0 ? 1u : 0u) << "next from " << c;
        ASSERT_EQ(n, want != 0 ? want : c) << "next from " << c;
    }
    for (uint32_t c = 0; c <= 8 * size + 1; ++c) {
        const uint32_t want = ref.prev[c];
        uint32_t p = c;
        ASSERT_EQ(UTL_BITMAP_Get_PrevBit(b, &p), want != 0 ? 1u : 0u) << "prev from " << c;
        ASSERT_EQ(p, want != 0 ? want : c) << "prev from " << c;
    }
}

TEST(BitmapWalk, EveryCursorAtEveryAlignmentOnFarApartItems) {
    std::mt19937 rng(kSeed);
    for (uint32_t size = 0; size <= 80; ++size) {
        for (uint32_t offset = 0; offset < 8; ++offset) {
            // The two end items alone; then a few items at random (none,
            // one or several in a word); then one byte full in the middle.
            for (int kind = 0; kind < 3; ++kind) {
                auto block = std::make_unique<uint8_t[]>(offset + size);
                uint8_t *b = block.get() + offset;
                for (uint32_t j = 0; j < size; ++j)
                    b[j] = 0;
                if (size != 0 && kind == 0) {
                    b[0] = 0x80;
                    b[size - 1] |= 0x01;
                } else if (size != 0 && kind == 1) {
                    for (uint32_t n = rng() % 4; n > 0; --n)
                        b[rng() % size] |= static_cast<uint8_t>(0x80u >> (rng() % 8));
                } else if (size != 0) {
                    b[size / 2] = 0xFF;
                }
                SCOPED_TRACE(testing::Message() << "seed " << kSeed << " size " << size
                                                << " offset " << offset << " kind " << kind);
                expect_steps_from_every_cursor(b, size);
            }
        }
    }
}

// Cursors from 2^31 on, which only bitmaps of 2^28 bytes and more take: a
// window of 80 bytes up to byte 2^28 + 16 stands for such a bitmap,
// addressed from a base 2^28 - 64 bytes below it. Its words are aligned as
// the bitmap's would be, and an item in its byte 32 ends every search from
// above it before a load reaches below the window.
TEST(BitmapWalk, BackwardFromCursorsPastTwoToThe31) {
    constexpr uint32_t kFirst = (1u << 28) - 64, kBytes = 80, kFloor = 32;
    std::mt19937 rng(kSeed);
    for (int round = 0; round < 20; ++round) {
        alignas(64) uint8_t window[kBytes] = {};
        window[kFloor] = 0x80;
        // Item 2^31, the highest the walk from a cursor above it finds in
        // the lower half, in every other round.
        window[kBytes - 17] = static_cast<uint8_t>(round & 1);
        for (uint32_t n = rng() % 6; n > 0; --n)
            window[kFloor + rng() % (kBytes - kFloor)] |=
                static_cast<uint8_t>(0x80u >> (rng() % 8));
        const uint8_t *b =
            reinterpret_cast<const uint8_t *>(reinterpret_cast<uintptr_t>(window) - kFirst);
        // The reference over the window alone, its items 8 * kFirst lower.
        const Reference ref(window, kBytes);
        for (uint32_t c = 8 * kFloor + 2; c <= 8 * kBytes + 1; ++c) {
            uint32_t p = 8 * kFirst + c;
            ASSERT_EQ(UTL_BITMAP_Get_PrevBit(b, &p), 1u) << "round " << round << " prev from " << c;
            ASSERT_EQ(p, 8 * kFirst + ref.prev[c]) << "round " << round << " prev from " << c;
        }
    }
}

} // namespace
