// Case-insensitive comparison of NUL-terminated byte strings.
//
// The folding rule is narrow on purpose: only when an ASCII upper-case letter
// meets an ASCII lower-case letter is the upper-case side lowered. A letter
// facing a non-letter keeps its value, so "A" vs "_" is 0x41 - 0x5F = -30,
// and bytes 0x80-0xFF are never folded. Null pointers are not accepted.
#ifndef KELVOR_UTL_STRING_H
#define KELVOR_UTL_STRING_H

#include <stdint.h>

namespace kelvor {

// 0 when equal under the rule; else the difference of the first pair of bytes
// that still differ after folding (folded value on the folded side).
int32_t strcasecmp(const char *s1, const char *s2);

// As strcasecmp over at most the first n positions; 0 when n is 0, without
// reading either string.
int32_t strncasecmp(const char *s1, const char *s2, uint32_t n);

} // namespace kelvor

#endif
