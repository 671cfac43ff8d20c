// Byte windows of bitmaps: count bytes from byte offset of a bitmap of size
// bytes, paired with a small bitmap of count bytes (DiffSize) or with the same
// window of a second bitmap of size bytes (SpecificSize). A valid window is a
// bitmap of count bytes of its own, so each member is the whole-bitmap
// operation on it.
#include "utl/bitmap.h"

namespace kelvor {
namespace {

// offset + count <= size, without forming the sum: an offset or count near
// 2^32 must not wrap into a window that looks valid.
constexpr bool window_ok(uint32_t size, uint32_t count, uint32_t offset) {
    // The order of the two tests matters: count <= size must hold first, or size - count would
    // wrap to a huge limit. With size 4 and count 1 the limit is 3, so offset 3 passes and 4
    // fails. An empty window passes at any offset up to and including size.
    return count <= size && offset <= size - count;
}

// Checked at compile time. The last case is the one a plain sum would let through: 0x80000000 +
// 0x80000000 is 0 in 32 bits, which is below any size.
static_assert(window_ok(4, 1, 3) && window_ok(4, 0, 4) && !window_ok(4, 1, 4) &&
                  !window_ok(4, 0, 5) && !window_ok(4, 1, UINT32_MAX) &&
                  !window_ok(4, UINT32_MAX, 1) && !window_ok(4, 0x80000000u, 0x80000000u),
              "window test");

} // namespace
} // namespace kelvor

using kelvor::window_ok;

extern "C" {

// Works in place on large. Byte 0 of small lines up with large[offset], so item 5 of small meets
// item 21 of large when offset is 2. The result 1 says that the window fitted, not that a bit
// changed.
uint32_t UTL_BITMAP_Or_2ListDiffSize(uint8_t *large, const uint8_t *small, uint32_t size,
                                     uint32_t count, uint32_t offset) {
    if (!window_ok(size, count, offset))
        return 0;
    UTL_BITMAP_Or_2List(large + offset, large + offset, small, count);
    return 1;
}

// destination is indexed by offset like large, while small starts at its own byte 0. Bytes of
// large outside the window are not carried over to destination.
uint32_t UTL_BITMAP_And_2ListDiffSize(uint8_t *destination, const uint8_t *large,
                                      const uint8_t *small, uint32_t size, uint32_t count,
                                      uint32_t offset) {
    if (!window_ok(size, count, offset))
        return 0;
    UTL_BITMAP_And_2List(destination + offset, large + offset, small, count);
    return 1;
}

uint32_t UTL_BITMAP_Xor_2ListDiffSize(uint8_t *destination, const uint8_t *large,
                                      const uint8_t *small, uint32_t size, uint32_t count,
                                      uint32_t offset) {
    if (!window_ok(size, count, offset))
        return 0;
    UTL_BITMAP_Xor_2List(destination + offset, large + offset, small, count);
    return 1;
}

uint32_t UTL_BITMAP_Maskout_ListDiffSize(uint8_t *destination, const uint8_t *large,
                                         const uint8_t *small, uint32_t size, uint32_t count,
                                         uint32_t offset) {
    if (!window_ok(size, count, offset))
        return 0;
    UTL_BITMAP_Maskout_List(destination + offset, large + offset, small, count);
    return 1;
}

uint32_t UTL_BITMAP_Not_DiffSize(uint8_t *bitmap, uint32_t size, uint32_t count, uint32_t offset) {
    if (!window_ok(size, count, offset))
        return 0;
    UTL_BITMAP_Not(bitmap + offset, bitmap + offset, count);
    return 1;
}

// Overwrites the window instead of merging into it: zero bits in small clear items in large. A
// count of 0 copies nothing and still gives 1.
uint32_t UTL_BITMAP_Set_ListDiffSize(uint8_t *large, const uint8_t *small, uint32_t size,
                                     uint32_t count, uint32_t offset) {
    if (!window_ok(size, count, offset))
        return 0;
    for (uint32_t i = 0; i < count; ++i)
        large[offset + i] = small[i];
    return 1;
}

// The reverse copy: the window lands at byte 0 of small, so its items come out numbered 8 * offset
// lower than in large.
uint32_t UTL_BITMAP_Get_ListDiffSize(const uint8_t *large, uint8_t *small, uint32_t size,
                                     uint32_t count, uint32_t offset) {
    if (!window_ok(size, count, offset))
        return 0;
    for (uint32_t i = 0; i < count; ++i)
        small[i] = large[offset + i];
    return 1;
}

uint32_t UTL_BITMAP_Clear_ListDiffSize(uint8_t *bitmap, uint32_t size, uint32_t count,
                                       uint32_t offset) {
    if (!window_ok(size, count, offset))
        return 0;
    UTL_BITMAP_Clear_List(bitmap + offset, count);
    return 1;
}

// A rejected window gives 0 as well, so a caller that must tell it from a 0 of the overlap test
// has to check the bounds itself.
uint32_t UTL_BITMAP_Is_OverlapDiffSize(const uint8_t *large, const uint8_t *small, uint32_t size,
                                       uint32_t count, uint32_t offset) {
    if (!window_ok(size, count, offset))
        return 0;
    return UTL_BITMAP_Is_Overlap(large + offset, small, count);
}

uint32_t UTL_BITMAP_Get_MembersDiffSize(const uint8_t *bitmap, uint32_t size, uint32_t count,
                                        uint32_t offset) {
    if (!window_ok(size, count, offset))
        return 0;
    return UTL_BITMAP_Get_Members(bitmap + offset, count);
}

uint32_t UTL_BITMAP_Get_ListSpecificSize(uint8_t *destination, const uint8_t *source, uint32_t size,
                                         uint32_t count, uint32_t offset) {
    if (!window_ok(size, count, offset))
        return 0;
    // Clears all size bytes, not just the window, so destination must not share storage with
    // source: the bits would be gone before the copy. The clear comes after the window test, so a
    // rejected call leaves destination as it was.
    UTL_BITMAP_Clear_List(destination, size);
    for (uint32_t i = 0; i < count; ++i)
        destination[offset + i] = source[offset + i];
    return 1;
}

// mask is a full-size bitmap here and is read from the same offset as destination, unlike small in
// the DiffSize form.
uint32_t UTL_BITMAP_Maskout_ListSpecificSize(uint8_t *destination, const uint8_t *mask,
                                             uint32_t size, uint32_t count, uint32_t offset) {
    if (!window_ok(size, count, offset))
        return 0;
    UTL_BITMAP_Maskout_List(destination + offset, destination + offset, mask + offset, count);
    return 1;
}

uint32_t UTL_BITMAP_Or_2ListSpecificSize(uint8_t *destination, const uint8_t *source, uint32_t size,
                                         uint32_t count, uint32_t offset) {
    if (!window_ok(size, count, offset))
        return 0;
    UTL_BITMAP_Or_2List(destination + offset, destination + offset, source + offset, count);
    return 1;
}

// Counts outside the window. With size 8, count 2 and offset 3, end is 5, and bytes 0 to 2 and 5
// to 7 are counted. A rejected window gives 0, not the count of the whole bitmap.
uint32_t UTL_BITMAP_Get_MembersExceptSpecificSize(const uint8_t *bitmap, uint32_t size,
                                                  uint32_t count, uint32_t offset) {
    if (!window_ok(size, count, offset))
        return 0;
    const uint32_t end = offset + count; // no wrap: the window test passed
    // Either run may be empty: the first when offset is 0, the second when the window ends at
    // size. As end <= size, the second length cannot wrap.
    return UTL_BITMAP_Get_Members(bitmap, offset) +
           UTL_BITMAP_Get_Members(bitmap + end, size - end);
}

} // extern "C"
