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
typedef Word AlignedWord __attribute__((may_alias));
typedef uint32_t Unaligned32 __attribute__((may_alias, aligned(1)));

// The word of bytes p[0] to p[kWordBytes - 1], in native order.
inline Word load_word(const uint8_t *p) {
    return *reinterpret_cast<const UnalignedWord *>(p);
}

// The same for p on a word boundary.
inline Word load_aligned_word(const uint8_t *p) {
    return *reinterpret_cast<const AlignedWord *>(__builtin_assume_aligned(p, kWordBytes));
}

// The 32-bit word of bytes p[0] to p[3], in native order.
inline uint32_t load_32(const uint8_t *p) {
    return *reinterpret_cast<const Unaligned32 *>(p);
}

// What the machine makes dear, as measured:
// - kTakenBranchCostly: on x86-64 a call of a few instructions costs a cycle
//   more for each taken branch (an AMD core), so the searches put the
//   common case on the straight path.
// - kSlowClz: baseline x86-64 has no lzcnt, and its leading-zero count, bsr,
//   runs as microcode on AMD cores (a throughput of 4 cycles, where tzcnt
//   takes under one); there the searches scan from the low end of a word.
#if defined(__x86_64__)
constexpr bool kTakenBranchCostly = true;
#else
constexpr bool kTakenBranchCostly = false;
#endif
#if defined(__x86_64__) && !defined(__LZCNT__)
constexpr bool kSlowClz = true;
#else
constexpr bool kSlowClz = false;
#endif

} // namespace kelvor

#endif
