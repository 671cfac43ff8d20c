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
    return c < 2 ? 0 : prev_step(bitmap, c, cursor);
}

} // extern "C"
