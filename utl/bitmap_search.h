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

} // namespace kelvor

#endif
