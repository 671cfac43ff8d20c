// Word searches over bitmap bytes (internal to the bitmap unit), shared by
// the searches, the walks and the formatter.
//
// A word is 32 bits, the target's, on every build, so that the host tests
// take the target's paths; in item order the first byte's first item is bit
// 31. A bitmap has no known alignment: a search of 4 bytes or more reads the
// word where it starts at any alignment, then aligned words (one load each
// on the target, where a word at an unknown alignment takes two), then the
// word where it ends at any alignment; bytes that two words share are zero
// by then. Fewer bytes are read one at a time. No byte outside the bitmap
// is read.
#ifndef KELVOR_UTL_BITMAP_WORD_H
#define KELVOR_UTL_BITMAP_WORD_H

#include <stdint.h>

namespace kelvor {

constexpr uint32_t kWordBytes = 4;

// The word boundary at or below p.
inline const uint8_t *word_boundary(const uint8_t *p) {
    return p - reinterpret_cast<uintptr_t>(p) % kWordBytes;
}

// The word of bytes p[0] to p[3], in item order.
inline uint32_t word_at(const uint8_t *p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// A port set, less than a word, as one: its 3 bytes in item order in bits
// 31 to 8.
inline uint32_t port_word(const uint8_t *b) {
    return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8;
}

// The word at p, a word boundary, as memory holds it.
inline uint32_t aligned_word_at(const uint8_t *p) {
    uint32_t w;
    __builtin_memcpy(&w, __builtin_assume_aligned(p, kWordBytes), kWordBytes);
    return w;
}

// A word as memory holds it, in item order.
inline uint32_t in_item_order(uint32_t w) {
    if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__)
        return __builtin_bswap32(w);
    else
        return w;
}

// Items of the first and the last set bit of the nonzero word w, in item
// order, at byte i; and of the nonzero byte v at byte i.
inline uint32_t word_first_item(uint32_t i, uint32_t w) {
    return 8 * i + 1 + static_cast<uint32_t>(__builtin_clz(w));
}
inline uint32_t word_last_item(uint32_t i, uint32_t w) {
    return 8 * i + 32 - static_cast<uint32_t>(__builtin_ctz(w));
}
inline uint32_t byte_first_item(uint32_t i, uint32_t v) {
    return word_first_item(i, v << 24);
}
inline uint32_t byte_last_item(uint32_t i, uint32_t v) {
    return 8 * i + 8 - static_cast<uint32_t>(__builtin_ctz(v));
}

// The rest of a search for the lowest item from byte from, the 4 bytes
// before it searched: 1 with *item set to the lowest item in bytes
// [from, size) whose bit is set, or clear when flip is ~0; 0 when there is
// none. Aligned words from the boundary at or below from, then the word that
// ends the bitmap.
template <uint32_t flip = 0>
inline uint32_t find_rest(const uint8_t *b, uint32_t from, uint32_t size, uint32_t *item) {
    const uint8_t *p = word_boundary(b + from);
    uint32_t w;
    for (const uint8_t *const last = word_boundary(b + size); p != last; p += kWordBytes)
        if ((w = aligned_word_at(p) ^ flip) != 0) {
            *item = word_first_item(static_cast<uint32_t>(p - b), in_item_order(w));
            return 1;
        }
    if (p == b + size || from >= size || (w = word_at(b + (size - kWordBytes)) ^ flip) == 0)
        return 0;
    *item = word_first_item(size - kWordBytes, w);
    return 1;
}

// 1 with *item set to the lowest item in bytes [i, size), i <= size, whose
// bit is set, or clear when flip is ~0; 0 when there is none.
template <uint32_t flip = 0>
inline uint32_t find_first(const uint8_t *b, uint32_t i, uint32_t size, uint32_t *item) {
    uint32_t w;
    if (size - i < kWordBytes) {
        for (; i != size; ++i)
            if ((w = (b[i] ^ flip) & 0xFFu) != 0) {
                *item = byte_first_item(i, w);
                return 1;
            }
        return 0;
    }
    if ((w = word_at(b + i) ^ flip) == 0)
        return find_rest<flip>(b, i + kWordBytes, size, item);
    *item = word_first_item(i, w);
    return 1;
}

// The rest of a search for the highest item below p, a word boundary at or
// above the first one in the bitmap, the bytes from p to the end searched:
// aligned words down from p, then the word that starts the bitmap.
inline uint32_t find_last_below(const uint8_t *b, const uint8_t *p, uint32_t *item) {
    uint32_t w;
    for (const uint8_t *const first = word_boundary(b + kWordBytes - 1); p != first;)
        if ((w = aligned_word_at(p -= kWordBytes)) != 0) {
            *item = word_last_item(static_cast<uint32_t>(p - b), in_item_order(w));
            return 1;
        }
    if (p == b || (w = word_at(b)) == 0)
        return 0;
    *item = word_last_item(0, w);
    return 1;
}

// 1 with *item set to the highest set item in bytes [0, end); 0 when there
// is none.
inline uint32_t find_last(const uint8_t *b, uint32_t end, uint32_t *item) {
    uint32_t w;
    if (end < kWordBytes) {
        while (end != 0)
            if ((w = b[--end]) != 0) {
                *item = byte_last_item(end, w);
                return 1;
            }
        return 0;
    }
    const uint32_t i = end - kWordBytes;
    if ((w = word_at(b + i)) == 0)
        return find_last_below(b, word_boundary(b + end - 1), item);
    *item = word_last_item(i, w);
    return 1;
}

// The backward walk's step from a cursor c of 2 or more: 1 with *cursor set
// to the highest set item below c; 0 when there is none. The byte that holds
// item c - 1 first, shifted to put that item in bit 0.
inline uint32_t prev_step(const uint8_t *b, uint32_t c, uint32_t *cursor) {
    const uint32_t j = (c - 2) >> 3, v = b[j] >> (7 - ((c - 2) & 7));
    if (v != 0) {
        *cursor = c - 1 - static_cast<uint32_t>(__builtin_ctz(v));
        return 1;
    }
    return find_last(b, j, cursor);
}

} // namespace kelvor

#endif
