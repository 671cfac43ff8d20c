// The plain peers that kelvor is measured against, written the way a kernel
// library would write them and built with kelvor's own flags: on the host
// beside the benchmarks, for the target beside the instruction counter
// (bench/count_main.cpp). Only <stdint.h> and <stddef.h>, no libc.
#ifndef KELVOR_BENCH_PEERS_H
#define KELVOR_BENCH_PEERS_H

#include <stddef.h>
#include <stdint.h>

namespace kelvor::bench {

// Internet checksum as UTL_IP_CalcIpChksum gives it (folded, big-endian
// pairs, plus the low 16 bits of initial), summed as 32-bit words with the
// carry of each add folded back at once (add, set-on-carry, add: the MIPS
// kernel's csum_partial form), eight words a step.
uint32_t awc_checksum(uint32_t initial, const uint8_t *data, uint32_t length);

// Word walks over an array of machine words, item i + 1 at bit i % W of word
// i / W (the layout of find_next_bit and std::bitset). fb_next: the first
// set bit at or after from, or bits when none; fb_prev: the last set bit
// below before, or -1 when none.
using FbWord = unsigned long;
constexpr uint32_t kFbWordBits = 8 * sizeof(FbWord);
uint32_t fb_next(const FbWord *words, uint32_t bits, uint32_t from);
int32_t fb_prev(const FbWord *words, uint32_t before);
// The number of set bits of words whole words, with the compiler's best
// inline count for these flags: its popcount instruction where the target
// has one and the build may use it, else the halving sums.
uint32_t fb_count(const FbWord *words, uint32_t n);

// The text form "1-3,5,7-9" of a bitmap in kelvor's layout, written with a
// plain loop over the items (zero bytes passed over whole) and a digit loop
// per number. Returns the end of the text (at its NUL).
char *plain_format(const uint8_t *bitmap, uint32_t bytes, char *out);
// A plain decimal list parser ("1-3,5,7-9", digits only, no blanks, no
// other base) into a bitmap of bytes bytes in kelvor's layout, which it
// clears first. 0 read; 1 a number missing or outside 1..max; 2 any other
// character.
uint32_t plain_parse(const char *text, uint8_t *bitmap, uint32_t bytes, uint32_t max);

} // namespace kelvor::bench

#endif
