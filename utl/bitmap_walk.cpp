// Walks over port bitmaps: the next item after a cursor, and the one before.
#include "utl/bitmap.h"
#include "utl/bitmap_search.h"

namespace kelvor {
namespace {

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

} // namespace
} // namespace kelvor

using namespace kelvor;

extern "C" {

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

} // extern "C"
