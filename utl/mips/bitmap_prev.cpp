// The backward walk, MIPS tier of utl/bitmap_prev.cpp (the same results).
//
// MIPS32 counts leading zeros but not trailing ones: the item of a value's
// lowest set bit is taken from the leading zeros of that bit alone. The
// cursor is read through its complement n = 1 - c, which gives the cursor's
// test (its sign), the byte's address and the shift; and the byte below the
// cursor's is tried before the word search, as a port set or a dense set
// often has the item there. Measured with GCC 12.2 (Debian's mipsel cross,
// kernel module flags), against the portable tier: the 24-port backward
// walks take 14 % (dense) to 19 % (sparse, 86 instructions: its goal) fewer
// instructions, the VLAN dense and mixed walks 14 % fewer; the VLAN sparse
// walk, which pays for the byte below at each step, 10 % more.
#include "utl/bitmap.h"
#include "utl/bitmap_word.h"

using namespace kelvor;

extern "C" {

uint32_t UTL_BITMAP_Get_PrevBit(const uint8_t *bitmap, uint32_t *cursor) {
    const uint32_t c = *cursor;
    // n = ~(c - 2), the complement of item c - 1's position, is negative for
    // the cursors 2 to 2^31 + 1: then n >> 3 is -1 less the index of its
    // byte, and n & 7 the count of the byte's positions after it. Cursors
    // past 2^31 + 1 (bitmaps of 2^28 bytes and more) take the portable step.
    const int32_t n = static_cast<int32_t>(1 - c);
    if (__builtin_expect(n >= 0, 0))
        return c < 2 ? 0 : prev_step(bitmap, c, cursor);
    const uint8_t *const after = bitmap - (n >> 3);
    const uint32_t shift = static_cast<uint32_t>(n) & 7;
    uint32_t v = uint32_t{after[-1]} >> shift;
    // Then the byte below, its bits 8 above (cursors from 10 have one).
    if (__builtin_expect(v == 0, 0) && c >= 10)
        v = (uint32_t{after[-2]} << 8) >> shift;
    if (v != 0) {
        *cursor = c - 32 + static_cast<uint32_t>(__builtin_clz(v & -v));
        return 1;
    }
    return c >= 18 ? find_last(bitmap, static_cast<uint32_t>(after - bitmap) - 2, cursor) : 0;
}

} // extern "C"
