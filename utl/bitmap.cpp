// Single items, fills, searches and counts of port bitmaps.
//
// The searches pass over zero bytes a 32-bit word at a time (16 bytes per
// step while there is room), then settle on the byte with one table lookup.
// Words are loaded with __builtin_memcpy, which is safe at any alignment and
// never touches a byte outside [0, size); which path finds a byte never
// changes the answer.
#include "utl/bitmap.h"
#include "utl/bitmap_tables.h"

namespace kelvor {
namespace {

inline uint32_t load32(const uint8_t *p) {
    uint32_t w;
    __builtin_memcpy(&w, p, sizeof w);
    return w;
}

// Index of the first nonzero byte in [from, size); size when there is none.
inline uint32_t bm_first_nonzero(const uint8_t *b, uint32_t from, uint32_t size) {
    uint32_t i = from;
    while (size - i >= 16 &&
           (load32(b + i) | load32(b + i + 4) | load32(b + i + 8) | load32(b + i + 12)) == 0)
        i += 16;
    while (size - i >= 4 && load32(b + i) == 0)
        i += 4;
    while (i < size && b[i] == 0)
        ++i;
    return i;
}

// One past the index of the last nonzero byte in [0, end); 0 when none.
inline uint32_t bm_last_nonzero_end(const uint8_t *b, uint32_t end) {
    uint32_t i = end;
    while (i >= 16 &&
           (load32(b + i - 16) | load32(b + i - 12) | load32(b + i - 8) | load32(b + i - 4)) == 0)
        i -= 16;
    while (i >= 4 && load32(b + i - 4) == 0)
        i -= 4;
    while (i > 0 && b[i - 1] == 0)
        --i;
    return i;
}

// Item numbers of the first and the last item of the nonzero value v found
// at byte j (v may be the byte masked to the positions of interest).
inline uint32_t bm_first_item(uint32_t j, uint8_t v) {
    return 8 * j + 9 - BM_HighestSetBit[v];
}
inline uint32_t bm_last_item(uint32_t j, uint8_t v) {
    return 8 * j + 9 - BM_LowestSetBit[v];
}

// Set bits of a 32-bit word, by the usual halving sums (no table, no call).
inline uint32_t bm_word_members(uint32_t w) {
    w = w - ((w >> 1) & 0x55555555u);
    w = (w & 0x33333333u) + ((w >> 2) & 0x33333333u);
    w = (w + (w >> 4)) & 0x0F0F0F0Fu;
    return (w * 0x01010101u) >> 24;
}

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
    const uint32_t j = bm_first_nonzero(bitmap, 0, size);
    if (j == size)
        return -1;
    return static_cast<int32_t>(bm_first_item(j, bitmap[j]));
}

uint32_t UTL_BITMAP_Get_NextBit(const uint8_t *bitmap, uint32_t *cursor, uint32_t size) {
    const uint32_t c = *cursor;
    // c >= 8 * size, without the product.
    if ((c >> 3) >= size)
        return 0;
    const uint32_t j = c >> 3;
    // Keep positions c % 8 to 7 of byte j: the items c + 1 to 8 * j + 8.
    const uint8_t v = static_cast<uint8_t>(bitmap[j] & ((0x100u >> (c & 7)) - 1));
    if (v != 0) {
        *cursor = bm_first_item(j, v);
        return 1;
    }
    const uint32_t k = bm_first_nonzero(bitmap, j + 1, size);
    if (k == size)
        return 0;
    *cursor = bm_first_item(k, bitmap[k]);
    return 1;
}

uint32_t UTL_BITMAP_Get_PrevBit(const uint8_t *bitmap, uint32_t *cursor) {
    const uint32_t c = *cursor;
    if (c == 0)
        return 0;
    const uint32_t p = c - 1, j = p >> 3, r = p & 7;
    // Byte j holds items below c only when item c is not its first; for the
    // start cursor 8 * size + 1 it lies past the bitmap and is not read.
    if (r != 0) {
        const uint8_t v = static_cast<uint8_t>(bitmap[j] & (0x100u - (0x100u >> r)));
        if (v != 0) {
            *cursor = bm_last_item(j, v);
            return 1;
        }
    }
    const uint32_t k = bm_last_nonzero_end(bitmap, j);
    if (k == 0)
        return 0;
    *cursor = bm_last_item(k - 1, bitmap[k - 1]);
    return 1;
}

uint32_t UTL_BITMAP_Is_AnyBitSet(const uint8_t *bitmap, uint32_t size) {
    return bm_first_nonzero(bitmap, 0, size) != size;
}

uint32_t UTL_BITMAP_Get_Members(const uint8_t *bitmap, uint32_t size) {
    uint32_t n = 0, i = 0;
    for (; size - i >= 4; i += 4)
        n += bm_word_members(load32(bitmap + i));
    for (; i < size; ++i)
        n += bm_byte_members(bitmap[i]);
    return n;
}

} // extern "C"
