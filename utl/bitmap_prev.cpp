// The backward walk over port bitmaps: the item before a cursor. A step
// looks at the cursor's own byte first, where a dense set has the item, and
// only then searches the bytes below it a word at a time. It takes no size,
// so even a port set is read only up to the cursor's byte.
#include "utl/bitmap.h"
#include "utl/bitmap_word.h"

using namespace kelvor;

extern "C" {

uint32_t UTL_BITMAP_Get_PrevBit(const uint8_t *bitmap, uint32_t *cursor) {
    const uint32_t c = *cursor;
    if (c < 2)
        return 0;
    // The byte that holds item c - 1, shifted to put that item in bit 0.
    const uint32_t j = (c - 2) >> 3, v = bitmap[j] >> (7 - ((c - 2) & 7));
    if (v != 0) {
        *cursor = c - 1 - static_cast<uint32_t>(__builtin_ctz(v));
        return 1;
    }
    return find_last(bitmap, j, cursor);
}

} // extern "C"
