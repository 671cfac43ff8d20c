// Number reader of the list parsers (internal to the bitmap unit and its
// tests). Internal linkage on purpose: the kernel and libc have an atoi of
// their own, and the module must not define that global symbol.
//
// atoi(text) reads the leading number of text and ignores what follows it:
//   - white space (9-13, 0x20 and 0xA0, the kernel's space class) is skipped;
//   - a '+' or '-' is stepped over and forces base 10; it never negates;
//   - otherwise a text whose last byte (the one before its NUL, not the last
//     byte of the number) is 'h' or 'H' is read in base 16, else 0x means
//     base 16, a leading 0 base 8, anything else base 10;
//   - no digit gives -22, a value above 4294967295 gives -34, and values from
//     2^31 up come back as the same 32 bits taken as signed.
// Nothing past the text's NUL is read.
#ifndef KELVOR_UTL_BITMAP_ATOI_H
#define KELVOR_UTL_BITMAP_ATOI_H

#include <stdint.h>

namespace kelvor {
namespace {

constexpr int32_t kAtoiInvalid = -22;  // no digit where the number starts
constexpr int32_t kAtoiOverflow = -34; // above 4294967295

// The kernel's white-space class.
constexpr bool atoi_is_space(uint8_t c) {
    return (c >= 9 && c <= 13) || c == 0x20 || c == 0xA0;
}

// The base-16 suffix. The kernel lowers an upper-case byte by adding 0x20
// before comparing with 'h': of its upper-case class only 'H' becomes 'h'.
constexpr bool atoi_is_hex_suffix(uint8_t c) {
    return c == 'h' || c == 'H';
}

// 1 when text, which ends (at its NUL) at end, ends in the base-16 suffix.
inline bool atoi_ends_hex(const uint8_t *text, const uint8_t *end) {
    return end != text && atoi_is_hex_suffix(end[-1]);
}

// Value of c as a hexadecimal letter; 16 when it is none.
constexpr uint32_t atoi_letter(uint32_t c) {
    const uint32_t lower = c | 0x20u;
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : 16;
}

// The same 32 bits taken as signed.
constexpr int32_t atoi_as_signed(uint32_t v) {
    return v <= 0x7FFFFFFFu ? static_cast<int32_t>(v) : -static_cast<int32_t>(~v) - 1;
}

struct AtoiNumber {
    int32_t value;      // the number, -22 or -34
    const uint8_t *end; // the first byte after its digits
};

// The core: the longest run at p of digits of base ('0'-'9', and the
// hexadecimal letters when letters count), with the results of atoi for no
// digit and for a value above 32 bits.
inline AtoiNumber atoi_digits(const uint8_t *p, uint32_t base, bool letters) {
    const uint32_t limit = letters || base < 10 ? base : 10; // digit values taken
    const uint8_t *const first = p;
    uint32_t value = 0;
    bool over = false;
    for (;; ++p) {
        uint32_t d = *p - uint32_t{'0'};
        if (letters && d >= 10)
            d = atoi_letter(*p);
        if (d >= limit)
            break;
        // Below 2^28 no step of a base up to 16 overflows; once over, the
        // value no longer matters.
        if (value >> 28 == 0)
            value = value * base + d;
        else if (!over)
            over = __builtin_mul_overflow(value, base, &value) ||
                   __builtin_add_overflow(value, d, &value);
    }
    if (p == first)
        return AtoiNumber{kAtoiInvalid, p};
    return AtoiNumber{over ? kAtoiOverflow : atoi_as_signed(value), p};
}

// The base of a number at p with no sign before it: 16 in a text that ends
// in the suffix (hex); else 16 for 0x followed by a hexadecimal digit, 8 for
// another leading 0, and 10.
inline uint32_t atoi_base(const uint8_t *p, bool hex) {
    if (hex || (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
                (p[2] - uint32_t{'0'} < 10 || atoi_letter(p[2]) < 16)))
        return 16;
    return p[0] == '0' ? 8 : 10;
}

// atoi of a text for which hex tells whether the whole text ends in the
// suffix, so that a parser reading many numbers of one list looks for its
// end once.
inline int32_t atoi_in(const uint8_t *p, bool hex) {
    while (atoi_is_space(*p))
        ++p;
    uint32_t base;
    if (*p == '+' || *p == '-') {
        ++p;
        base = 10;
    } else if (*p == '\0') {
        return kAtoiInvalid;
    } else {
        base = atoi_base(p, hex);
    }
    if (*p == '+')
        ++p;
    // p[1] is read only when p[0] is '0', so never past the NUL.
    if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        p += 2;
    return atoi_digits(p, base, true).value;
}

inline int32_t atoi(const char *text) {
    const auto *t = reinterpret_cast<const uint8_t *>(text);
    const uint8_t *end = t;
    while (*end != '\0')
        ++end;
    return atoi_in(t, atoi_ends_hex(t, end));
}

} // namespace
} // namespace kelvor

#endif
