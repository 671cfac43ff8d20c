// Walks over port bitmaps: the next item after a cursor, and the one before.
//
// A step usually ends in the byte that holds the cursor's neighbour, so that
// byte is looked at first, with its items shifted into place for one bit
// scan. Only then do the walks search further, a word at a time.
#include "utl/bitmap.h"
#include "utl/bitmap_search.h"

namespace kelvor {
namespace {

// The searches below the cursor's byte: *item set to the highest set item
// in the bytes from b up to end and 1; 0 when there is none. No load reaches
// outside those bytes. Out of line, so that the walk's step that calls them
// keeps its arguments in the registers they came in (GCC copies them on
// MIPS otherwise, in every step).
// Fewer bytes than a word: one at a time.
__attribute__((noinline)) uint32_t last_in_bytes(const uint8_t *b, uint32_t *item,
                                                 const uint8_t *end);
// A word's bytes at least: the word that ends at end, at any alignment;
// below it aligned words, four at a time, then one at a time; last the word
// that starts the bitmap, its bytes above those already read being zero.
__attribute__((noinline)) uint32_t bm_find_last(const uint8_t *b, uint32_t *item,
                                                const uint8_t *end);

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

// The walk back turns a value v != 0 whose bit 0 is item c - 1 into the
// item c - 1 - t of its lowest set bit t, from base = below_base(c) taken
// before v is known. MIPS32 counts leading zeros only: there the lowest bit
// alone, its leading zeros 8 * kWordBytes - 1 - t; elsewhere the count of
// trailing zeros.
inline uint32_t below_base(uint32_t c) {
#if defined(__mips__)
    return c - 8 * kWordBytes;
#else
    return c - 1;
#endif
}
inline uint32_t item_below(uint32_t base, Word v) {
#if defined(__mips__)
    return base + static_cast<uint32_t>(__builtin_clzl(v & -v));
#else
    return base - static_cast<uint32_t>(__builtin_ctzl(v));
#endif
}

// Sets *item to the last set item of the nonzero word w at byte i; 1. In
// item order the word's bit 0 is item 8 * (i + kWordBytes).
inline uint32_t found_last(uint32_t *item, uint32_t i, Word w) {
    *item = item_below(below_base(8 * (i + kWordBytes) + 1), in_item_order(w));
    return 1;
}

uint32_t last_in_bytes(const uint8_t *b, uint32_t *item, const uint8_t *end) {
    while (end != b)
        if (*--end != 0) {
            *item = bm_last_item(static_cast<uint32_t>(end - b), *end);
            return 1;
        }
    return 0;
}

uint32_t bm_find_last(const uint8_t *b, uint32_t *item, const uint8_t *end) {
    Word w = load_word(end - kWordBytes);
    if (w != 0)
        return found_last(item, static_cast<uint32_t>(end - b) - kWordBytes, w);
    // Aligned words below: four at a time down to stop, then one at a time.
    const uint8_t *p = end - (reinterpret_cast<uintptr_t>(end) & (kWordBytes - 1));
    const uint8_t *const stop = p - (static_cast<uint32_t>(p - b) & -(4 * kWordBytes));
    for (; p != stop; p -= 4 * kWordBytes) {
        const Word w0 = load_aligned_word(p - 4 * kWordBytes),
                   w1 = load_aligned_word(p - 3 * kWordBytes),
                   w2 = load_aligned_word(p - 2 * kWordBytes),
                   w3 = load_aligned_word(p - kWordBytes);
        if ((w0 | w1 | w2 | w3) != 0) {
            const uint32_t i = static_cast<uint32_t>(p - b);
            if (w3 != 0)
                return found_last(item, i - kWordBytes, w3);
            if (w2 != 0)
                return found_last(item, i - 2 * kWordBytes, w2);
            if (w1 != 0)
                return found_last(item, i - 3 * kWordBytes, w1);
            return found_last(item, i - 4 * kWordBytes, w0);
        }
    }
    while (static_cast<uint32_t>(p - b) >= kWordBytes) {
        p -= kWordBytes;
        if ((w = load_aligned_word(p)) != 0)
            return found_last(item, static_cast<uint32_t>(p - b), w);
    }
    if (p == b || (w = load_word(b)) == 0)
        return 0;
    return found_last(item, 0, w);
}

// 1 in a register. On MIPS GCC loads the constant again for a return value
// of 1; hidden from it, the one load serves 1 - c and the result.
inline uint32_t one_in_register() {
    uint32_t one = 1;
#if defined(__mips__)
    __asm__("" : "+r"(one));
#endif
    return one;
}

// The search past the next byte: *cursor set to the first item in bytes
// [from, size) and 1, or 0 when there is none. Out of line, as the walk's
// tail call: inlined, it would have every step save and restore the
// registers the search needs.
__attribute__((noinline)) uint32_t next_from(const uint8_t *b, uint32_t from, uint32_t size,
                                             uint32_t *cursor) {
    return bm_search_first(
        b, from, size,
        [cursor](uint32_t item) {
            *cursor = item;
            return 1u;
        },
        0u);
}

// A cursor of 2^31 + 2 or more (bitmaps of 2^28 bytes and more): the items
// above 2^31 first, as a bitmap of their own from byte 2^28; then those
// below 2^31 + 1. Both cursors are small enough for the walk's own path.
__attribute__((noinline)) uint32_t prev_from_far(const uint8_t *b, uint32_t *cursor) {
    constexpr uint32_t kHalf = 0x80000000u;
    uint32_t c = *cursor - kHalf;
    if (UTL_BITMAP_Get_PrevBit(b + kHalf / 8, &c) != 0) {
        *cursor = c + kHalf;
        return 1;
    }
    c = kHalf + 1;
    if (UTL_BITMAP_Get_PrevBit(b, &c) == 0)
        return 0;
    *cursor = c;
    return 1;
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
    if (j + 1 >= size)
        return 0;
    if (bitmap[j + 1] != 0) {
        *cursor = bm_first_item(j + 1, bitmap[j + 1]);
        return 1;
    }
    return j + 2 != size ? next_from(bitmap, j + 2, size, cursor) : 0;
}

uint32_t UTL_BITMAP_Get_PrevBit(const uint8_t *bitmap, uint32_t *cursor) {
    const uint32_t c = *cursor, one = one_in_register();
    // n = ~(c - 2), the complement of the position of item c - 1, is
    // negative for the cursors 2 to 2^31 + 1. Then n >> 3 is -1 less the
    // index of its byte, and n & 7 the count of the byte's positions after
    // it: the byte shifted down by n & 7 has item c - 1 in bit 0.
    const int32_t n = static_cast<int32_t>(one - c);
    if (__builtin_expect(n >= 0, 0))
        return c < 2 ? 0 : prev_from_far(bitmap, cursor);
    const uint8_t *after = bitmap - (n >> 3);
    const uint32_t shift = static_cast<uint32_t>(n) & 7, base = below_base(c),
                   v = static_cast<uint32_t>(after[-1]) >> shift;
    if (__builtin_expect(v != 0, 1)) {
        *cursor = item_below(base, v);
        return one;
    }
    // Cursors below 10 have item c - 1 in byte 0. With fewer bytes below
    // than a word (a port set) the byte under it often holds the item; it is
    // taken in the same frame, its bits 8 above those of the byte over it.
    if (c < 10)
        return 0;
    if (c < 8 * kWordBytes + 2) {
        const uint32_t w = (static_cast<uint32_t>(after[-2]) << 8) >> shift;
        if (w != 0) {
            *cursor = item_below(base, w);
            return 1;
        }
        return last_in_bytes(bitmap, cursor, after - 2);
    }
    return bm_find_last(bitmap, cursor, after - 1);
}

} // extern "C"
