// Machine words over bitmap bytes (internal to the bitmap unit): loads at any
// alignment, never from outside the bytes a caller hands over.
#ifndef KELVOR_UTL_BITMAP_WORD_H
#define KELVOR_UTL_BITMAP_WORD_H

#include <stdint.h>

namespace kelvor {

// 32-bit on the target, 64-bit where the registers are.
using Word = unsigned long;
constexpr uint32_t kWordBytes = sizeof(Word);

// A word at any alignment. Not a __builtin_memcpy into a local: under the
// kernel's -fstack-protector-strong GCC keeps such a local on the stack on
// MIPS (a store and a load more per word, and a canary per call).
typedef Word UnalignedWord __attribute__((may_alias, aligned(1)));

// The word of bytes p[0] to p[kWordBytes - 1], in native order.
inline Word load_word(const uint8_t *p) {
    return *reinterpret_cast<const UnalignedWord *>(p);
}

} // namespace kelvor

#endif
