// Single items, fills, searches and counts of port bitmaps.
#include "utl/bitmap.h"
#include "utl/bitmap_word.h"

namespace kelvor {
namespace {

// Item in 1..8 * size, written without forming 8 * size (no wrap-around for
// large sizes).
inline bool bm_in_range(uint32_t item, uint32_t size) {
    return item != 0 && ((item - 1) >> 3) < size;
}

inline uint8_t bm_mask(uint32_t item) {
    return static_cast<uint8_t>(0x80u >> ((item - 1) & 7));
}

// Each byte of w replaced by its number of set bits: the usual halving sums.
constexpr uint32_t byte_bits(uint32_t w) {
    w -= (w >> 1) & 0x55555555u;
    w = (w & 0x33333333u) + ((w >> 2) & 0x33333333u);
    return (w + (w >> 4)) & 0x0F0F0F0Fu;
}

// The sum of the four bytes of w.
inline uint32_t byte_sum(uint32_t w) {
    w = (w & 0x00FF00FFu) + ((w >> 8) & 0x00FF00FFu);
    return (w & 0xFFFFu) + (w >> 16);
}

// Entry x: the number of set bits of the byte x.
struct ByteBits {
    uint8_t v[256];
    constexpr ByteBits() : v() {
        for (uint32_t x = 1; x < 256; ++x)
            v[x] = static_cast<uint8_t>(v[x >> 1] + (x & 1));
    }
    constexpr uint32_t operator[](uint32_t x) const { return v[x]; }
};
constexpr ByteBits kByteBits;
static_assert(kByteBits[0] == 0 && kByteBits[0x81] == 2 && kByteBits[0xFF] == 8 &&
                  kByteBits[0x7E] == byte_bits(0x7E),
              "byte bit counts");

} // namespace
} // namespace kelvor

using namespace kelvor;

extern "C" {

uint32_t UTL_BITMAP_Set_Bit(uint8_t *bitmap, uint32_t item, uint32_t size) {
    if (!bm_in_range(item, size))
        return 0;
    bitmap[(item - 1) >> 3] |= bm_mask(item);
    return 1;
}

uint32_t UTL_BITMAP_Clear_Bit(uint8_t *bitmap, uint32_t item, uint32_t size) {
    if (!bm_in_range(item, size))
        return 0;
    bitmap[(item - 1) >> 3] &= static_cast<uint8_t>(~bm_mask(item));
    return 1;
}

uint32_t UTL_BITMAP_Is_BitSet(const uint8_t *bitmap, uint32_t item, uint32_t size) {
    if (!bm_in_range(item, size))
        return 0;
    return (bitmap[(item - 1) >> 3] & bm_mask(item)) != 0;
}

void UTL_BITMAP_Set_AllBit(uint8_t *bitmap, uint32_t size) {
    if (size != 0)
        __builtin_memset(bitmap, 0xFF, size);
}

void UTL_BITMAP_Clear_List(uint8_t *bitmap, uint32_t size) {
    if (size != 0)
        __builtin_memset(bitmap, 0, size);
}

int32_t UTL_BITMAP_Get_FirstBit(const uint8_t *bitmap, uint32_t size) {
    uint32_t item;
    if (size == kPortBitmapBytes) {
        const uint32_t w = port_word(bitmap);
        return w != 0 ? static_cast<int32_t>(word_first_item(0, w)) : -1;
    }
    return find_first(bitmap, 0, size, &item) != 0 ? static_cast<int32_t>(item) : -1;
}

uint32_t UTL_BITMAP_Is_AnyBitSet(const uint8_t *bitmap, uint32_t size) {
    uint32_t item;
    if (size == kPortBitmapBytes)
        return port_word(bitmap) != 0;
    return find_first(bitmap, 0, size, &item);
}

uint32_t UTL_BITMAP_Get_Members(const uint8_t *bitmap, uint32_t size) {
    const uint8_t *p = bitmap;
    uint32_t n = 0;
    for (uint32_t words = size / kWordBytes; words != 0;) {
        // Up to 31 words' bit counts summed bytewise (31 * 8 < 256), then
        // the bytes' sum.
        const uint32_t stretch = words < 31 ? words : 31;
        uint32_t sums = 0;
        for (const uint8_t *const stop = p + kWordBytes * stretch; p != stop; p += kWordBytes)
            sums += byte_bits(word_at(p));
        n += byte_sum(sums);
        words -= stretch;
    }
    for (; p != bitmap + size; ++p)
        n += kByteBits[*p];
    return n;
}

} // extern "C"
