// Whole-bitmap set algebra: every bitmap has the same size, byte i meets
// byte i.
#include "utl/bitmap.h"

namespace kelvor {
namespace {

// out[i] = op(a[i], b[i]): both inputs of byte i are read before out[i] is
// written, which is what lets out be an input.
template <typename Op>
void combine(uint8_t *out, const uint8_t *a, const uint8_t *b, uint32_t size, Op op) {
    for (uint32_t i = 0; i < size; ++i)
        out[i] = static_cast<uint8_t>(op(a[i], b[i]));
}

} // namespace
} // namespace kelvor

using kelvor::combine;

extern "C" {

// Returns 1 at the first byte where both sets hold a common item; with size 0 nothing is compared
// and the result is 0.
uint32_t UTL_BITMAP_Is_Overlap(const uint8_t *first, const uint8_t *second, uint32_t size) {
    for (uint32_t i = 0; i < size; ++i) {
        if ((first[i] & second[i]) != 0)
            return 1;
    }
    return 0;
}

// Asks whether second lies within first, not the other way round: first 0xE0 with second 0xA0
// gives 1, while second 0x10 gives 0. An empty second, or size 0, gives 1.
uint32_t UTL_BITMAP_Is_Subset(const uint8_t *first, const uint8_t *second, uint32_t size) {
    for (uint32_t i = 0; i < size; ++i) {
        if ((second[i] & first[i]) != second[i])
            return 0;
    }
    return 1;
}

void UTL_BITMAP_Or_2List(uint8_t *destination, const uint8_t *first, const uint8_t *second,
                         uint32_t size) {
    combine(destination, first, second, size, [](uint8_t a, uint8_t b) { return a | b; });
}

void UTL_BITMAP_And_2List(uint8_t *destination, const uint8_t *first, const uint8_t *second,
                          uint32_t size) {
    combine(destination, first, second, size, [](uint8_t a, uint8_t b) { return a & b; });
}

void UTL_BITMAP_Xor_2List(uint8_t *destination, const uint8_t *first, const uint8_t *second,
                          uint32_t size) {
    combine(destination, first, second, size, [](uint8_t a, uint8_t b) { return a ^ b; });
}

// Keeps the items of first that second lacks, so the order of the inputs matters: 0xF0 with 0x30
// leaves 0xC0.
void UTL_BITMAP_Maskout_List(uint8_t *destination, const uint8_t *first, const uint8_t *second,
                             uint32_t size) {
    combine(destination, first, second, size, [](uint8_t a, uint8_t b) { return a & ~b; });
}

// Flips all 8 * size bits, so a position the caller leaves unused comes out set. Source and
// destination may be the same array, since each byte depends only on itself.
void UTL_BITMAP_Not(uint8_t *destination, const uint8_t *source, uint32_t size) {
    for (uint32_t i = 0; i < size; ++i)
        destination[i] = static_cast<uint8_t>(~source[i]);
}

uint32_t UTL_BITMAP_Is_Equal(const uint8_t *first, const uint8_t *second, uint32_t size) {
    for (uint32_t i = 0; i < size; ++i) {
        if (first[i] != second[i])
            return 0;
    }
    return 1;
}

// Item n moves to item 8 * size + 1 - n: with size 3, item 3 (0x20 in byte 0) becomes 0x04 in byte
// 2, item 22. The two arrays must not overlap, because destination is cleared before source is
// read.
uint32_t UTL_BITMAP_Reverse_List(const uint8_t *source, uint8_t *destination, uint32_t size) {
    UTL_BITMAP_Clear_List(destination, size);
    for (uint32_t i = 0; i < size; ++i) {
        const uint8_t b = source[i];
        // The clear above already left the matching destination byte zero.
        if (b == 0)
            continue;
        uint8_t mirrored = 0;
        for (unsigned k = 0; k < 8; ++k) {
            if ((b & (0x80u >> k)) != 0)
                mirrored = static_cast<uint8_t>(mirrored | (1u << k));
        }
        destination[size - 1 - i] = mirrored;
    }
    return 1;
}

} // extern "C"
