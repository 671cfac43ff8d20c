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

// The kernel's upper-case class (ASCII and Latin-1 capitals).
constexpr bool atoi_is_upper(uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7);
}

// The base-16 suffix test: an upper-case byte is lowered before comparing.
constexpr bool atoi_is_hex_suffix(uint8_t c) {
    return (atoi_is_upper(c) ? static_cast<uint8_t>(c + 0x20) : c) == 'h';
}

// Value of c as a digit of any base up to 16; 16 when c is no such digit.
constexpr uint32_t atoi_digit(uint8_t c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 16;
}

// The same 32 bits taken as signed.
constexpr int32_t atoi_as_signed(uint32_t v) {
    return v <= 0x7FFFFFFFu ? static_cast<int32_t>(v) : -static_cast<int32_t>(~v) - 1;
}

// 1 when the last byte before the NUL of text calls for base 16.
inline bool atoi_text_is_hex(const char *text) {
    const auto *p = reinterpret_cast<const uint8_t *>(text);
    if (*p == 0)
        return false;
    while (p[1] != 0)
        ++p;
    return atoi_is_hex_suffix(*p);
}

// atoi with the suffix test already made on the whole text, so that a parser
// reading many numbers of one list scans the list once. hex_text must be
// atoi_text_is_hex of a text that ends where text does.
inline int32_t atoi_in(const char *text, bool hex_text) {
    const auto *p = reinterpret_cast<const uint8_t *>(text);
    while (atoi_is_space(*p))
        ++p;
    uint32_t base;
    if (*p == '+' || *p == '-') {
        ++p;
        base = 10;
    } else if (*p == 0) {
        return kAtoiInvalid;
    } else {
        base = hex_text ? 16 : 0;
    }
    if (*p == '+')
        ++p;
    if (base == 0) {
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && atoi_digit(p[2]) < 16)
            base = 16;
        else if (p[0] == '0')
            base = 8;
        else
            base = 10;
    }
    // p[1] is read only when p[0] is '0', so never past the NUL.
    if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        p += 2;
    uint32_t value = 0;
    bool any = false, over = false;
    for (uint32_t d; (d = atoi_digit(*p)) < base; ++p) {
        any = true;
        if (!over)
            over = __builtin_mul_overflow(value, base, &value) ||
                   __builtin_add_overflow(value, d, &value);
    }
    if (!any)
        return kAtoiInvalid;
    return over ? kAtoiOverflow : atoi_as_signed(value);
}

inline int32_t atoi(const char *text) {
    return atoi_in(text, atoi_text_is_hex(text));
}

} // namespace
} // namespace kelvor

#endif
