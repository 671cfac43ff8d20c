// Word searches over bitmap bytes (internal to the bitmap unit), shared by
// the searches, the walks and the formatter.
//
// A word is 4 bytes in item order: the first byte's first item is bit 31.
// It is the target's register, and the same on every build, so that the
// host tests take the target's paths. A search of 4 bytes or more reads the
// word at its start at any alignment, then aligned words (one load each on
// the target, where an unaligned word takes two), then the word at its end
// at any alignment; the bytes that two words share are known zero by then.
// Fewer than 4 bytes are read one at a time. No byte outside the bitmap is
// read.
#ifndef KELVOR_UTL_BITMAP_WORD_H
#define KELVOR_UTL_BITMAP_WORD_H

#include <stddef.h>
#include <stdint.h>

namespace kelvor {

constexpr uint32_t kWordBytes = 4;

// The word of bytes p[0] to p[3].
inline uint32_t word_at(const uint8_t *p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
// The same for p on a word boundary.
inline uint32_t aligned_word_at(const uint8_t *p) {
    return word_at(static_cast<const uint8_t *>(__builtin_assume_aligned(p, kWordBytes)));
}
// The word boundary at or below p.
inline const uint8_t *word_boundary(const uint8_t *p) {
    return p - reinterpret_cast<uintptr_t>(p) % kWordBytes;
}

// Items of the first and the last set bit of the nonzero word w at byte i.
inline uint32_t word_first_item(uint32_t i, uint32_t w) {
    return 8 * i + 1 + static_cast<uint32_t>(__builtin_clz(w));
}
inline uint32_t word_last_item(uint32_t i, uint32_t w) {
    return 8 * i + 32 - static_cast<uint32_t>(__builtin_ctz(w));
}

// 1 with *item set to the lowest item in bytes [i, size), i <= size, whose
// bit is set, or clear when flip is ~0; 0 when there is none.
inline uint32_t find_first(const uint8_t *b, uint32_t i, uint32_t size, uint32_t *item,
                           uint32_t flip = 0) {
    uint32_t w;
    if (size - i < kWordBytes) {
        for (; i != size; ++i)
            if ((w = (b[i] ^ flip) & 0xFFu) != 0) {
                *item = word_first_item(i, w << 24);
                return 1;
            }
        return 0;
    }
    if ((w = word_at(b + i) ^ flip) == 0) {
        const uint8_t *p = word_boundary(b + i + kWordBytes);
        for (const uint8_t *const last = word_boundary(b + size);; p += kWordBytes) {
            if (p == last) {
                i = size - kWordBytes;
                if (p == b + size || (w = word_at(b + i) ^ flip) == 0)
                    return 0;
                break;
            }
            if ((w = aligned_word_at(p) ^ flip) != 0) {
                i = static_cast<uint32_t>(p - b);
                break;
            }
        }
    }
    *item = word_first_item(i, w);
    return 1;
}

// 1 with *item set to the highest set item in bytes [0, end); 0 when there
// is none.
inline uint32_t find_last(const uint8_t *b, uint32_t end, uint32_t *item) {
    uint32_t w, i = end - kWordBytes;
    if (end < kWordBytes) {
        while (end != 0)
            if ((w = b[--end]) != 0) {
                *item = word_last_item(end, w << 24);
                return 1;
            }
        return 0;
    }
    if ((w = word_at(b + i)) == 0) {
        const uint8_t *p = word_boundary(b + i + kWordBytes - 1);
        for (const uint8_t *const first = word_boundary(b + kWordBytes - 1);;) {
            if (p == first) {
                i = 0;
                if (p == b || (w = word_at(b)) == 0)
                    return 0;
                break;
            }
            p -= kWordBytes;
            if ((w = aligned_word_at(p)) != 0) {
                i = static_cast<uint32_t>(p - b);
                break;
            }
        }
    }
    *item = word_last_item(i, w);
    return 1;
}

} // namespace kelvor

#endif
