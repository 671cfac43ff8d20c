// Machine words over bitmap bytes (internal to the bitmap unit): loads at any
// alignment, never from outside the bytes a caller hands over.
#ifndef KELVOR_UTL_BITMAP_WORD_H
#define KELVOR_UTL_BITMAP_WORD_H

#include <stdint.h>

namespace kelvor {

// 32-bit on the target, 64-bit where the registers are.
using Word = unsigned long;
constexpr uint32_t kWordBytes = sizeof(Word);

// The word of bytes p[0] to p[kWordBytes - 1], in native order.
inline Word load_word(const uint8_t *p) {
    Word w;
    __builtin_memcpy(&w, p, sizeof w);
    return w;
}

} // namespace kelvor

#endif
