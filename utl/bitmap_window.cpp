// Byte windows of bitmaps: count bytes from byte offset of a bitmap of size
// bytes, paired with a small bitmap of count bytes (DiffSize) or with the same
// window of a second bitmap of size bytes (SpecificSize).
#include "utl/bitmap.h"
#include "utl/bitmap_tables.h"

namespace kelvor {
namespace {

// offset + count <= size, without forming the sum: an offset or count near
// 2^32 must not wrap into a window that looks valid.
constexpr bool window_ok(uint32_t size, uint32_t count, uint32_t offset) {
    return count <= size && offset <= size - count;
}

static_assert(window_ok(4, 1, 3) && window_ok(4, 0, 4) && !window_ok(4, 1, 4) &&
                  !window_ok(4, 0, 5) && !window_ok(4, 1, UINT32_MAX) &&
                  !window_ok(4, UINT32_MAX, 1) && !window_ok(4, 0x80000000u, 0x80000000u),
              "window test");

uint32_t members(const uint8_t *bytes, uint32_t n) {
    uint32_t total = 0;
    for (uint32_t i = 0; i < n; ++i)
        total += bm_byte_members(bytes[i]);
    return total;
}

// out[i] = op(a[i], b[i]) for i below count, each byte of a and b read before
// out[i] is written, so out may be a (a combiner works in place).
template <typename Op>
void combine(uint8_t *out, const uint8_t *a, const uint8_t *b, uint32_t count, Op op) {
    for (uint32_t i = 0; i < count; ++i)
        out[i] = static_cast<uint8_t>(op(a[i], b[i]));
}

constexpr auto kOr = [](uint8_t a, uint8_t b) { return a | b; };
constexpr auto kAnd = [](uint8_t a, uint8_t b) { return a & b; };
constexpr auto kXor = [](uint8_t a, uint8_t b) { return a ^ b; };
constexpr auto kMaskout = [](uint8_t a, uint8_t b) { return a & ~b; };

} // namespace
} // namespace kelvor

using kelvor::combine;
using kelvor::window_ok;

extern "C" {

uint32_t UTL_BITMAP_Or_2ListDiffSize(uint8_t *large, const uint8_t *small, uint32_t size,
                                     uint32_t count, uint32_t offset) {
    if (!window_ok(size, count, offset))
        return 0;
    combine(large + offset, large + offset, small, count, kelvor::kOr);
    return 1;
}

// The three below read both inputs of byte offset + i before writing it, so
// the destination may be the large bitmap.
uint32_t UTL_BITMAP_And_2ListDiffSize(uint8_t *destination, const uint8_t *large,
                                      const uint8_t *small, uint32_t size, uint32_t count,
                                      uint32_t offset) {
    if (!window_ok(size, count, offset))
        return 0;
    combine(destination + offset, large + offset, small, count, kelvor::kAnd);
    return 1;
}

uint32_t UTL_BITMAP_Xor_2ListDiffSize(uint8_t *destination, const uint8_t *large,
                                      const uint8_t *small, uint32_t size, uint32_t count,
                                      uint32_t offset) {
    if (!window_ok(size, count, offset))
        return 0;
    combine(destination + offset, large + offset, small, count, kelvor::kXor);
    return 1;
}

uint32_t UTL_BITMAP_Maskout_ListDiffSize(uint8_t *destination, const uint8_t *large,
                                         const uint8_t *small, uint32_t size, uint32_t count,
                                         uint32_t offset) {
    if (!window_ok(size, count, offset))
        return 0;
    combine(destination + offset, large + offset, small, count, kelvor::kMaskout);
    return 1;
}

uint32_t UTL_BITMAP_Not_DiffSize(uint8_t *bitmap, uint32_t size, uint32_t count, uint32_t offset) {
    if (!window_ok(size, count, offset))
        return 0;
    for (uint32_t i = 0; i < count; ++i)
        bitmap[offset + i] = static_cast<uint8_t>(~bitmap[offset + i]);
    return 1;
}

uint32_t UTL_BITMAP_Set_ListDiffSize(uint8_t *large, const uint8_t *small, uint32_t size,
                                     uint32_t count, uint32_t offset) {
    if (!window_ok(size, count, offset))
        return 0;
    for (uint32_t i = 0; i < count; ++i)
        large[offset + i] = small[i];
    return 1;
}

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
    for (uint32_t i = 0; i < count; ++i)
        bitmap[offset + i] = 0;
    return 1;
}

uint32_t UTL_BITMAP_Is_OverlapDiffSize(const uint8_t *large, const uint8_t *small, uint32_t size,
                                       uint32_t count, uint32_t offset) {
    if (!window_ok(size, count, offset))
        return 0;
    for (uint32_t i = 0; i < count; ++i) {
        if ((large[offset + i] & small[i]) != 0)
            return 1;
    }
    return 0;
}

uint32_t UTL_BITMAP_Get_MembersDiffSize(const uint8_t *bitmap, uint32_t size, uint32_t count,
                                        uint32_t offset) {
    if (!window_ok(size, count, offset))
        return 0;
    return kelvor::members(bitmap + offset, count);
}

uint32_t UTL_BITMAP_Get_ListSpecificSize(uint8_t *destination, const uint8_t *source, uint32_t size,
                                         uint32_t count, uint32_t offset) {
    if (!window_ok(size, count, offset))
        return 0;
    for (uint32_t i = 0; i < size; ++i)
        destination[i] = 0;
    for (uint32_t i = 0; i < count; ++i)
        destination[offset + i] = source[offset + i];
    return 1;
}

uint32_t UTL_BITMAP_Maskout_ListSpecificSize(uint8_t *destination, const uint8_t *mask,
                                             uint32_t size, uint32_t count, uint32_t offset) {
    if (!window_ok(size, count, offset))
        return 0;
    combine(destination + offset, destination + offset, mask + offset, count, kelvor::kMaskout);
    return 1;
}

uint32_t UTL_BITMAP_Or_2ListSpecificSize(uint8_t *destination, const uint8_t *source, uint32_t size,
                                         uint32_t count, uint32_t offset) {
    if (!window_ok(size, count, offset))
        return 0;
    combine(destination + offset, destination + offset, source + offset, count, kelvor::kOr);
    return 1;
}

uint32_t UTL_BITMAP_Get_MembersExceptSpecificSize(const uint8_t *bitmap, uint32_t size,
                                                  uint32_t count, uint32_t offset) {
    if (!window_ok(size, count, offset))
        return 0;
    const uint32_t end = offset + count; // no wrap: the window test passed
    return kelvor::members(bitmap, offset) + kelvor::members(bitmap + end, size - end);
}

} // extern "C"
