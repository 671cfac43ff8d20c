// The forward walk over port bitmaps: the item after a cursor. A step looks
// at the cursor's own byte first, where a dense set has the item, and only
// then searches the bytes above it a word at a time; a port set is one word.
#include "utl/bitmap.h"
#include "utl/bitmap_word.h"

using namespace kelvor;

extern "C" {

uint32_t UTL_BITMAP_Get_NextBit(const uint8_t *bitmap, uint32_t *cursor, uint32_t size) {
    const uint32_t c = *cursor, j = c >> 3;
    if (size == kPortBitmapBytes) {
        // A port set: its word shifted to put item c + 1 in bit 31.
        const uint32_t w = c < 8 * kPortBitmapBytes ? port_word(bitmap) << c : 0;
        if (w == 0)
            return 0;
        *cursor = c + 1 + static_cast<uint32_t>(__builtin_clz(w));
        return 1;
    }
    // c >= 8 * size, without the product.
    if (j >= size)
        return 0;
    // The byte that holds item c + 1, shifted to put that item in bit 31.
    const uint32_t v = uint32_t{bitmap[j]} << (24 + (c & 7));
    if (v != 0) {
        *cursor = c + 1 + static_cast<uint32_t>(__builtin_clz(v));
        return 1;
    }
    return find_first(bitmap, j + 1, size, cursor);
}

} // extern "C"
