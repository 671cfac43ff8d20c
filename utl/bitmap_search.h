// Word searches over bitmap bytes (internal to the bitmap unit), shared by
// the searches and the walks.
//
// Zero bytes are passed over a word at a time and the search ends with one
// bit scan or table lookup; a last stretch shorter than a word is read as
// the word that ends the bitmap, whose near bytes are known zero. Which path
// finds an item never changes the answer.
#ifndef KELVOR_UTL_BITMAP_SEARCH_H
#define KELVOR_UTL_BITMAP_SEARCH_H

#include <stdint.h>

#include "utl/bitmap_tables.h"
#include "utl/bitmap_word.h"

namespace kelvor {

template <typename T>
inline uint32_t count_leading_zeros(T w) {
    if constexpr (sizeof(T) == 8)
        return static_cast<uint32_t>(__builtin_clzll(w));
    else
        return static_cast<uint32_t>(__builtin_clz(w));
}
template <typename T>
inline uint32_t count_trailing_zeros(T w) {
    if constexpr (sizeof(T) == 8)
        return static_cast<uint32_t>(__builtin_ctzll(w));
    else
        return static_cast<uint32_t>(__builtin_ctz(w));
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
    if constexpr (kSlowClz) {
        // Little-endian: the lowest set bit lies in the first nonzero byte,
        // whose first item is its highest set bit.
        const uint32_t low = count_trailing_zeros(w) & ~7u;
        return 8 * i + low + 9 - BM_HighestSetBit[static_cast<uint8_t>(w >> low)];
    } else {
        return 8 * i + 1 + count_leading_zeros(in_item_order(w));
    }
}
inline uint32_t word_last_item(uint32_t i, Word w) {
    return 8 * (i + kWordBytes) - count_trailing_zeros(in_item_order(w));
}

// Items of the first and the last set bit of the nonzero value v found at
// byte j (v may be the byte masked to the positions of interest).
inline uint32_t bm_first_item(uint32_t j, uint8_t v) {
    return 8 * j + 9 - BM_HighestSetBit[v];
}
inline uint32_t bm_last_item(uint32_t j, uint8_t v) {
    return 8 * j + 9 - BM_LowestSetBit[v];
}

// The lowest set item in bytes [from, size), from <= size, as found(item);
// none when there is none. Each exit hands its item to found where it
// stands: the walk's found stores it for the caller without testing it, and
// no (position, word) pair merges the exits (it costs the target a stack
// frame).
template <typename Found, typename Result>
inline Result bm_search_first(const uint8_t *b, uint32_t from, uint32_t size, Found found,
                              Result none) {
    if (__builtin_expect(size - from < kWordBytes, 0)) {
        for (; from < size; ++from)
            if (b[from] != 0)
                return found(bm_first_item(from, b[from]));
        return none;
    }
    // A dense set ends at its first word, read at any alignment.
    const Word first = load_word(b + from);
    if (first != 0)
        return found(word_first_item(from, first));
    // Then aligned words (one load each on the target, where a word at
    // unknown alignment takes two: lwl and lwr) from the first word boundary
    // after b + from, four at a time while there is room and then one at a
    // time, up to the last word of the bitmap, read at any alignment: a word
    // that may share bytes with the one before it, those bytes being zero.
    const uint8_t *p = b + from + kWordBytes - reinterpret_cast<uintptr_t>(b + from) % kWordBytes;
    const uint8_t *const last = b + size - kWordBytes;
    const uint8_t *const blocks_end =
        p + (static_cast<uint32_t>(b + size - p) / (4 * kWordBytes)) * (4 * kWordBytes);
    for (; p != blocks_end; p += 4 * kWordBytes) {
        const Word w0 = load_aligned_word(p), w1 = load_aligned_word(p + kWordBytes),
                   w2 = load_aligned_word(p + 2 * kWordBytes),
                   w3 = load_aligned_word(p + 3 * kWordBytes);
        if ((w0 | w1 | w2 | w3) != 0) {
            const uint32_t i = static_cast<uint32_t>(p - b);
            if (w0 != 0)
                return found(word_first_item(i, w0));
            if (w1 != 0)
                return found(word_first_item(i + kWordBytes, w1));
            if (w2 != 0)
                return found(word_first_item(i + 2 * kWordBytes, w2));
            return found(word_first_item(i + 3 * kWordBytes, w3));
        }
    }
    for (; p < last; p += kWordBytes) {
        const Word w = load_aligned_word(p);
        if (w != 0)
            return found(word_first_item(static_cast<uint32_t>(p - b), w));
    }
    const Word w = load_word(last);
    return w != 0 ? found(word_first_item(size - kWordBytes, w)) : none;
}

// The lowest set item in bytes [from, size), from <= size; none when there
// is none.
inline uint32_t bm_find_first(const uint8_t *b, uint32_t from, uint32_t size, uint32_t none = 0) {
    return bm_search_first(
        b, from, size, [](uint32_t item) { return item; }, none);
}

} // namespace kelvor

#endif
