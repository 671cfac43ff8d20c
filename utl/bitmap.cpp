// Single items, fills, searches and counts of port bitmaps.
#include "utl/bitmap.h"
#include "utl/bitmap_search.h"
#include "utl/bitmap_tables.h"
#include "utl/bitmap_word.h"

namespace kelvor {
namespace {

constexpr Word kEveryLane = ~Word{0} / 0xFFFF; // 0x0001 in every 16-bit lane

// Item in 1..8 * size, written without forming 8 * size (no wrap-around for
// large sizes).
inline bool bm_in_range(uint32_t item, uint32_t size) {
    return item != 0 && ((item - 1) >> 3) < size;
}

inline uint8_t bm_mask(uint32_t item) {
    return static_cast<uint8_t>(0x80u >> ((item - 1) & 7));
}

// Each byte of w replaced by its number of set bits: the usual halving sums.
template <typename T>
inline T byte_counts(T w) {
    constexpr T every_byte = static_cast<T>(~T{0} / 0xFF);
    w -= (w >> 1) & (every_byte * 0x55);
    w = (w & (every_byte * 0x33)) + ((w >> 2) & (every_byte * 0x33));
    return (w + (w >> 4)) & (every_byte * 0x0F);
}

// The sum of the four bytes of v, at most 255 together.
inline uint32_t byte_sum(uint32_t v) {
    return (v * 0x01010101u) >> 24;
}

// A set of 1 to 3 bytes (a port set) as one value of its bytes b[0],
// b[n / 2] and b[n - 1], the first in bits 16 to 23: they are all its bytes,
// and a shorter set repeats bytes after its first, which moves no first item
// and hides no set one.
[[maybe_unused]] inline uint32_t short_value(const uint8_t *b, uint32_t n) {
    return uint32_t{b[0]} << 16 | uint32_t{b[n >> 1]} << 8 | b[n - 1];
}

// Items of the set of 1 to 3 bytes at b, a table lookup per byte.
inline uint32_t short_members(const uint8_t *b, uint32_t n) {
    uint32_t c = BM_ByteMembers[b[0]];
    if (n > 1)
        c += BM_ByteMembers[b[n - 1]];
    if (n > 2)
        c += BM_ByteMembers[b[1]];
    return c;
}

} // namespace
} // namespace kelvor

using namespace kelvor;

extern "C" {

uint32_t UTL_BITMAP_Set_Bit(uint8_t *bitmap, uint32_t item, uint32_t size) {
    if (!bm_in_range(item, size))
        return 0;
    bitmap[(item - 1) >> 3] |= bm_mask(item);
    return 1;
}

uint32_t UTL_BITMAP_Clear_Bit(uint8_t *bitmap, uint32_t item, uint32_t size) {
    if (!bm_in_range(item, size))
        return 0;
    bitmap[(item - 1) >> 3] &= static_cast<uint8_t>(~bm_mask(item));
    return 1;
}

uint32_t UTL_BITMAP_Is_BitSet(const uint8_t *bitmap, uint32_t item, uint32_t size) {
    if (!bm_in_range(item, size))
        return 0;
    return (bitmap[(item - 1) >> 3] & bm_mask(item)) != 0;
}

void UTL_BITMAP_Set_AllBit(uint8_t *bitmap, uint32_t size) {
    if (size != 0)
        __builtin_memset(bitmap, 0xFF, size);
}

void UTL_BITMAP_Clear_List(uint8_t *bitmap, uint32_t size) {
    if (size != 0)
        __builtin_memset(bitmap, 0, size);
}

int32_t UTL_BITMAP_Get_FirstBit(const uint8_t *bitmap, uint32_t size) {
    constexpr uint32_t none = static_cast<uint32_t>(-1);
    if constexpr (kTakenBranchCostly) {
        // Byte 0 on the straight path: a dense set of any size ends there.
        if (size == 0)
            return -1;
        if (__builtin_expect(bitmap[0] != 0, 1))
            return static_cast<int32_t>(bm_first_item(0, bitmap[0]));
        if (__builtin_expect(size - 1 < 3, 1)) {
            // The rest of a port set: bytes 1 and 2 as the low bytes of a
            // word in memory order (a shorter set gives byte 0 or repeats
            // byte 1).
            const Word v = bitmap[size >> 1] | Word{bitmap[size - 1]} << 8;
            return v != 0 ? static_cast<int32_t>(word_first_item(1, v)) : -1;
        }
        return static_cast<int32_t>(bm_find_first(bitmap, 1, size, none));
    } else {
        // A port set: one leading-zero count of its value.
        if (size - 1 < 3) {
            const uint32_t v = short_value(bitmap, size);
            return v != 0 ? static_cast<int32_t>(count_leading_zeros(v)) - 7 : -1;
        }
        return static_cast<int32_t>(bm_find_first(bitmap, 0, size, none));
    }
}

uint32_t UTL_BITMAP_Is_AnyBitSet(const uint8_t *bitmap, uint32_t size) {
    // Port sets on the straight path.
    if (__builtin_expect(size - 1 < 3, 1))
        return (bitmap[0] | bitmap[size >> 1] | bitmap[size - 1]) != 0;
    if (size < kWordBytes)
        return size != 0 && (load_32(bitmap) | load_32(bitmap + size - 4)) != 0;
    // A dense set answers at its first word; then four words a step while
    // there is room, single words, and the word that ends the bitmap.
    if (load_word(bitmap) != 0)
        return 1;
    uint32_t i = kWordBytes;
    for (; size - i >= 4 * kWordBytes; i += 4 * kWordBytes) {
        const uint8_t *p = bitmap + i;
        if ((load_word(p) | load_word(p + kWordBytes) | load_word(p + 2 * kWordBytes) |
             load_word(p + 3 * kWordBytes)) != 0)
            return 1;
    }
    for (; size - i >= kWordBytes; i += kWordBytes)
        if (load_word(bitmap + i) != 0)
            return 1;
    return i != size && load_word(bitmap + size - kWordBytes) != 0;
}

uint32_t UTL_BITMAP_Get_Members(const uint8_t *bitmap, uint32_t size) {
    if (size - 1 < 3)
        return short_members(bitmap, size);
    uint32_t n = 0, i = 0;
    while (size - i >= kWordBytes) {
        // The byte counts are added up bytewise over at most 31 words
        // (31 * 8 < 256), then the bytes are summed once per stretch.
        uint32_t words = (size - i) / kWordBytes;
        if (words > 31)
            words = 31;
        Word bytes = 0;
        for (uint32_t k = 0; k < words; ++k)
            bytes += byte_counts(load_word(bitmap + i + k * kWordBytes));
        i += words * kWordBytes;
        const Word lanes = (bytes & (kEveryLane * 0xFF)) + ((bytes >> 8) & (kEveryLane * 0xFF));
        // The lanes' sum (at most 8 * 31 * 8 = 1984) in the top lane.
        n += static_cast<uint32_t>((lanes * kEveryLane) >> (8 * kWordBytes - 16));
    }
    // A last stretch shorter than a word: 32 bits on a 64-bit host, then a
    // short set.
    if constexpr (kWordBytes > 4) {
        if (size - i >= 4) {
            n += byte_sum(byte_counts(load_32(bitmap + i)));
            i += 4;
        }
    }
    return i != size ? n + short_members(bitmap + i, size - i) : n;
}

} // extern "C"
