// Single items, fills, searches and counts of port bitmaps.
#include "utl/bitmap.h"
#include "utl/bitmap_search.h"
#include "utl/bitmap_tables.h"
#include "utl/bitmap_word.h"

namespace kelvor {
namespace {

constexpr Word kEveryByte = ~Word{0} / 0xFF;   // 0x01 in every byte
constexpr Word kEveryLane = ~Word{0} / 0xFFFF; // 0x0001 in every 16-bit lane

// Item in 1..8 * size, written without forming 8 * size (no wrap-around for
// large sizes).
inline bool bm_in_range(uint32_t item, uint32_t size) {
    return item != 0 && ((item - 1) >> 3) < size;
}

inline uint8_t bm_mask(uint32_t item) {
    return static_cast<uint8_t>(0x80u >> ((item - 1) & 7));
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
    const uint32_t item = bm_find_first(bitmap, 0, size);
    return item != 0 ? static_cast<int32_t>(item) : -1;
}

uint32_t UTL_BITMAP_Is_AnyBitSet(const uint8_t *bitmap, uint32_t size) {
    // Bitmaps shorter than a word (port sets on a 64-bit host) go a byte a
    // step, out of the way of the word path.
    if (__builtin_expect(size < kWordBytes, 0)) {
        for (uint32_t i = 0; i < size; ++i)
            if (bitmap[i] != 0)
                return 1;
        return 0;
    }
    // Any nonzero byte will do. A dense set answers at its first word; then
    // four words a step while there is room, single words, and the word that
    // ends the bitmap.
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
    uint32_t n = 0, i = 0;
    while (size - i >= kWordBytes) {
        // The usual halving sums give each byte's count; they are added up
        // bytewise over at most 31 words (31 * 8 < 256), then the bytes are
        // summed once per stretch.
        uint32_t words = (size - i) / kWordBytes;
        if (words > 31)
            words = 31;
        Word bytes = 0;
        for (uint32_t k = 0; k < words; ++k) {
            Word w = load_word(bitmap + i + k * kWordBytes);
            w -= (w >> 1) & (kEveryByte * 0x55);
            w = (w & (kEveryByte * 0x33)) + ((w >> 2) & (kEveryByte * 0x33));
            bytes += (w + (w >> 4)) & (kEveryByte * 0x0F);
        }
        i += words * kWordBytes;
        const Word lanes = (bytes & (kEveryLane * 0xFF)) + ((bytes >> 8) & (kEveryLane * 0xFF));
        // The lanes' sum (at most 8 * 31 * 8 = 1984) in the top lane.
        n += static_cast<uint32_t>((lanes * kEveryLane) >> (8 * kWordBytes - 16));
    }
    for (; i < size; ++i)
        n += bm_byte_members(bitmap[i]);
    return n;
}

} // extern "C"
