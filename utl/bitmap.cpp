// Single items, fills, searches and counts of port bitmaps.
//
// The searches pass over zero bytes a machine word at a time (32-bit on the
// target, 64-bit where the registers are). A nonzero word gives its first or
// last item with one bit scan of the word in item order; a byte found on its
// own, or masked to the positions after or before a cursor, gives it with
// one table lookup. A search whose last stretch is shorter than a word reads
// the word that ends (or starts) the bitmap instead, whose bytes on the near
// side were already found zero. Words are loaded at any alignment, never
// from outside [0, size); which path finds an item never changes the answer.
#include "utl/bitmap.h"
#include "utl/bitmap_tables.h"

namespace kelvor {
namespace {

using Word = unsigned long;
constexpr uint32_t kWordBytes = sizeof(Word);
constexpr Word kEveryByte = ~Word{0} / 0xFF;   // 0x01 in every byte
constexpr Word kEveryLane = ~Word{0} / 0xFFFF; // 0x0001 in every 16-bit lane

// A word at any alignment. Not a __builtin_memcpy into a local: under the
// kernel's -fstack-protector-strong GCC keeps such a local on the stack on
// MIPS (a store and a load more per word, and a canary per call).
typedef Word UnalignedWord __attribute__((may_alias, aligned(1)));
inline Word load_word(const uint8_t *p) {
    return *reinterpret_cast<const UnalignedWord *>(p);
}

// The word's bytes in memory order, the first byte most significant, so that
// its most significant bit is the first item it holds.
inline Word in_item_order(Word w) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if constexpr (sizeof(Word) == 8)
        return static_cast<Word>(__builtin_bswap64(w));
    else
        return static_cast<Word>(__builtin_bswap32(static_cast<uint32_t>(w)));
#else
    return w;
#endif
}

// Items of the first and the last set bit of the nonzero word w loaded at
// byte i.
inline uint32_t word_first_item(uint32_t i, Word w) {
    return 8 * i + 1 + static_cast<uint32_t>(__builtin_clzl(in_item_order(w)));
}
inline uint32_t word_last_item(uint32_t i, Word w) {
    return 8 * (i + kWordBytes) - static_cast<uint32_t>(__builtin_ctzl(in_item_order(w)));
}

// Items of the first and the last set bit of the nonzero value v found at
// byte j (v may be the byte masked to the positions of interest).
inline uint32_t bm_first_item(uint32_t j, uint8_t v) {
    return 8 * j + 9 - BM_HighestSetBit[v];
}
inline uint32_t bm_last_item(uint32_t j, uint8_t v) {
    return 8 * j + 9 - BM_LowestSetBit[v];
}

// The lowest set item in bytes [from, size), from <= size; 0 when none.
inline uint32_t bm_find_first(const uint8_t *b, uint32_t from, uint32_t size) {
    if (__builtin_expect(size - from < kWordBytes, 0)) {
        for (; from < size; ++from)
            if (b[from] != 0)
                return bm_first_item(from, b[from]);
        return 0;
    }
    // The first word on its own (a dense set ends here), then whole words
    // two at a time up to the one that ends the bitmap; that one last, its
    // bytes below the words already read being zero.
    const Word first = load_word(b + from);
    if (first != 0)
        return word_first_item(from, first);
    uint32_t i = from;
    const uint32_t last = size - kWordBytes;
    for (; last - i >= 2 * kWordBytes; i += 2 * kWordBytes) {
        const Word w0 = load_word(b + i), w1 = load_word(b + i + kWordBytes);
        if ((w0 | w1) != 0)
            return w0 != 0 ? word_first_item(i, w0) : word_first_item(i + kWordBytes, w1);
    }
    for (; i < last; i += kWordBytes) {
        const Word w = load_word(b + i);
        if (w != 0)
            return word_first_item(i, w);
    }
    const Word w = load_word(b + last);
    return w != 0 ? word_first_item(size - kWordBytes, w) : 0;
}

// The highest set item in bytes [0, end); 0 when none.
inline uint32_t bm_find_last(const uint8_t *b, uint32_t end) {
    if (end < kWordBytes) {
        for (; end > 0; --end)
            if (b[end - 1] != 0)
                return bm_last_item(end - 1, b[end - 1]);
        return 0;
    }
    // Whole words two at a time down to the one that starts the bitmap; that
    // one last, its bytes above the words already read being zero.
    uint32_t i = end;
    for (; i - kWordBytes >= 2 * kWordBytes; i -= 2 * kWordBytes) {
        const Word w1 = load_word(b + i - kWordBytes), w0 = load_word(b + i - 2 * kWordBytes);
        if ((w0 | w1) != 0)
            return w1 != 0 ? word_last_item(i - kWordBytes, w1)
                           : word_last_item(i - 2 * kWordBytes, w0);
    }
    for (; i > kWordBytes;) {
        i -= kWordBytes;
        const Word w = load_word(b + i);
        if (w != 0)
            return word_last_item(i, w);
    }
    const Word w = load_word(b);
    return w != 0 ? word_last_item(0, w) : 0;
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
    const uint32_t item = bm_find_first(bitmap, 0, size);
    return item != 0 ? static_cast<int32_t>(item) : -1;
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
    // In a dense set the next byte holds the next item: it is looked at first.
    uint32_t item;
    if (j + 1 < size && bitmap[j + 1] != 0)
        item = bm_first_item(j + 1, bitmap[j + 1]);
    else if ((item = bm_find_first(bitmap, j + 1, size)) == 0)
        return 0;
    *cursor = item;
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
    uint32_t item;
    if (j > 0 && bitmap[j - 1] != 0)
        item = bm_last_item(j - 1, bitmap[j - 1]);
    else if ((item = bm_find_last(bitmap, j)) == 0)
        return 0;
    *cursor = item;
    return 1;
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
