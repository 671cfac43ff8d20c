// Walks over port bitmaps: the next item after a cursor, and the one before.
//
// A step usually ends in the byte that holds the cursor's neighbour, so that
// byte is looked at first, with its items shifted into place for one bit
// scan. Only then do the walks search further, a word at a time.
#include "utl/bitmap.h"
#include "utl/bitmap_search.h"

namespace kelvor {
namespace {

// A word at an address aligned for it: one load on any machine.
typedef Word AlignedWord __attribute__((may_alias));

inline Word load_aligned_word(const uint8_t *p) {
    return *reinterpret_cast<const AlignedWord *>(p);
}

// Sets *item to the last set item of the nonzero word w at byte i; 1.
inline uint32_t found_last(uint32_t *item, uint32_t i, Word w) {
    *item = word_last_item(i, w);
    return 1;
}

// Sets *item to the highest set item in bytes [0, end) and returns 1; 0 when
// there is none. The word that ends at end, at any alignment; below it
// aligned words, four at a time, then one at a time; last the word that
// starts the bitmap, its bytes above those already read being zero. No load
// reaches outside [0, end).
inline uint32_t bm_find_last(const uint8_t *b, uint32_t end, uint32_t *item) {
    if (end < kWordBytes) {
        for (; end > 0; --end)
            if (b[end - 1] != 0) {
                *item = bm_last_item(end - 1, b[end - 1]);
                return 1;
            }
        return 0;
    }
    Word w = load_word(b + end - kWordBytes);
    if (w != 0)
        return found_last(item, end - kWordBytes, w);
    end -= static_cast<uint32_t>(reinterpret_cast<uintptr_t>(b + end) & (kWordBytes - 1));
    // The loop's exit test comes first, so that the test of the words
    // closes it.
    const uint8_t *p = b + end;
    for (uint32_t n = end / (4 * kWordBytes);;) {
        if (n-- == 0)
            break;
        p -= 4 * kWordBytes;
        const Word w0 = load_aligned_word(p), w1 = load_aligned_word(p + kWordBytes),
                   w2 = load_aligned_word(p + 2 * kWordBytes),
                   w3 = load_aligned_word(p + 3 * kWordBytes);
        if ((w0 | w1 | w2 | w3) != 0) {
            const uint32_t i = static_cast<uint32_t>(p - b);
            if (w3 != 0)
                return found_last(item, i + 3 * kWordBytes, w3);
            if (w2 != 0)
                return found_last(item, i + 2 * kWordBytes, w2);
            if (w1 != 0)
                return found_last(item, i + kWordBytes, w1);
            return found_last(item, i, w0);
        }
    }
    for (end = static_cast<uint32_t>(p - b); end >= kWordBytes;) {
        end -= kWordBytes;
        if ((w = load_aligned_word(b + end)) != 0)
            return found_last(item, end, w);
    }
    if (end == 0 || (w = load_word(b)) == 0)
        return 0;
    return found_last(item, 0, w);
}

// The first set item above c in the byte that holds item c + 1 (byte c / 8),
// if any, in *item.
// MIPS32 counts leading zeros in one step: the byte shifted up past the
// items up to c, item c + 1 in the top bit. Elsewhere a table lookup of the
// byte masked to those items is quicker than the bit scan.
inline bool next_in_byte(uint32_t c, uint8_t byte, uint32_t *item) {
#if defined(__mips__)
    const uint32_t u = static_cast<uint32_t>(byte) << (24 + (c & 7));
    if (u == 0)
        return false;
    *item = c + 1 + static_cast<uint32_t>(__builtin_clz(u));
#else
    const uint8_t v = static_cast<uint8_t>(byte & ((0x100u >> (c & 7)) - 1));
    if (v == 0)
        return false;
    *item = bm_first_item(c >> 3, v);
#endif
    return true;
}

// Item c - 1 - t, t the lowest set bit of v != 0 (v's bit 0 is item c - 1).
// MIPS32 counts leading zeros only: there the lowest bit alone, its leading
// zeros (31 - t); elsewhere the count of trailing zeros, which is t.
inline uint32_t last_item_below(uint32_t c, uint32_t v) {
#if defined(__mips__)
    return c - 32 + static_cast<uint32_t>(__builtin_clz(v & -v));
#else
    return c - 1 - static_cast<uint32_t>(__builtin_ctz(v));
#endif
}

} // namespace
} // namespace kelvor

using namespace kelvor;

extern "C" {

uint32_t UTL_BITMAP_Get_NextBit(const uint8_t *bitmap, uint32_t *cursor, uint32_t size) {
    const uint32_t c = *cursor, j = c >> 3;
    // c >= 8 * size, without the product.
    if (j >= size)
        return 0;
    if (next_in_byte(c, bitmap[j], cursor))
        return 1;
    // In a dense set the next byte holds the next item; in a port set it is
    // often the last byte.
    uint32_t item;
    if (j + 1 >= size)
        return 0;
    if (bitmap[j + 1] != 0)
        item = bm_first_item(j + 1, bitmap[j + 1]);
    else if (j + 2 == size || (item = bm_find_first(bitmap, j + 2, size)) == 0)
        return 0;
    *cursor = item;
    return 1;
}

uint32_t UTL_BITMAP_Get_PrevBit(const uint8_t *bitmap, uint32_t *cursor) {
    const uint32_t c = *cursor;
    // p: the position of item c - 1, the highest that may be found. Cursors
    // below 2 have none; p is then negative, which costs the common path one
    // test (a cursor from 2^31 + 2 up is negative as well and goes on).
    const uint32_t p = c - 2;
    if (static_cast<int32_t>(p) < 0 && c < 2)
        return 0;
    // Byte k's positions up to p % 8 shifted down, item c - 1 in bit 0.
    const uint32_t k = p >> 3, v = static_cast<uint32_t>(bitmap[k]) >> (~p & 7);
    if (__builtin_expect(v != 0, 1)) {
        *cursor = last_item_below(c, v);
        return 1;
    }
    return k != 0 ? bm_find_last(bitmap, k, cursor) : 0;
}

} // extern "C"
