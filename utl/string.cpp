#include "utl/string.h"

namespace kelvor {
namespace {

constexpr bool is_upper(uint32_t c) {
    return c >= 'A' && c <= 'Z';
}
constexpr bool is_lower(uint32_t c) {
    return c >= 'a' && c <= 'z';
}

// True when the walk goes on past this position: the bytes are equal, or
// equal after folding, and not NUL. Equal after folding means they differ in
// bit 0x20 alone and c1 | 0x20 is a lower-case letter, so one is the upper-
// and the other the lower-case form of one letter.
constexpr bool goes_on(uint32_t c1, uint32_t c2) {
    const uint32_t x = c1 ^ c2;
    return (x == 0 && c1 != 0) || (x == 0x20 && is_lower(c1 | 0x20));
}

// The result where the walk stops: c1 - c2, the upper-case side lowered
// where an upper-case letter faces a lower-case one. Such a pair differs in
// bit 0x20, so bytes that do not (two NULs among them) are compared as they
// are, without the letter tests.
constexpr int32_t stop(uint32_t c1, uint32_t c2) {
    if (((c1 ^ c2) & 0x20) != 0) {
        if (is_upper(c1) && is_lower(c2))
            c1 += 32;
        else if (is_lower(c1) && is_upper(c2))
            c2 += 32;
    }
    return static_cast<int32_t>(c1) - static_cast<int32_t>(c2);
}

} // namespace

// Four positions a step, each read only once the one before it is known to
// be no NUL in either string. Written out: as a loop over the four, the
// compiler kept an index, with its adds and its test at every position.
int32_t strncasecmp(const char *s1, const char *s2, uint32_t n) {
    const auto *a = reinterpret_cast<const unsigned char *>(s1);
    const auto *b = reinterpret_cast<const unsigned char *>(s2);
    for (; n >= 4; n -= 4, a += 4, b += 4) {
        if (!goes_on(a[0], b[0]))
            return stop(a[0], b[0]);
        if (!goes_on(a[1], b[1]))
            return stop(a[1], b[1]);
        if (!goes_on(a[2], b[2]))
            return stop(a[2], b[2]);
        if (!goes_on(a[3], b[3]))
            return stop(a[3], b[3]);
    }
    // The last three at most: two, then one.
    if (n >= 2) {
        if (!goes_on(a[0], b[0]))
            return stop(a[0], b[0]);
        if (!goes_on(a[1], b[1]))
            return stop(a[1], b[1]);
        n -= 2;
        a += 2;
        b += 2;
    }
    if (n != 0 && !goes_on(a[0], b[0]))
        return stop(a[0], b[0]);
    return 0;
}

int32_t strcasecmp(const char *s1, const char *s2) {
    return strncasecmp(s1, s2, UINT32_MAX);
}

} // namespace kelvor
