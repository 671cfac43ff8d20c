#include "utl/string.h"

namespace kelvor {
namespace {

constexpr bool is_upper(uint32_t c) {
    return c >= 'A' && c <= 'Z';
}
constexpr bool is_lower(uint32_t c) {
    return c >= 'a' && c <= 'z';
}

// Compares one position; true when the bytes are equal after folding. On a
// difference *diff is c1 - c2 with the folded value on the folded side.
constexpr bool same_folded(uint32_t c1, uint32_t c2, int32_t *diff) {
    if (c1 != c2) {
        if (is_upper(c1) && is_lower(c2))
            c1 += 32;
        else if (is_lower(c1) && is_upper(c2))
            c2 += 32;
    }
    *diff = static_cast<int32_t>(c1) - static_cast<int32_t>(c2);
    return c1 == c2;
}

// True when the walk goes on past this position: the bytes are equal, or
// equal after folding, and not NUL. Equal after folding means they differ in
// bit 0x20 alone and c1 | 0x20 is a lower-case letter, so one is the upper-
// and the other the lower-case form of one letter.
constexpr bool goes_on(uint32_t c1, uint32_t c2) {
    const uint32_t x = c1 ^ c2;
    return (x == 0 && c1 != 0) || (x == 0x20 && is_lower(c1 | 0x20));
}

// The result at the position where the walk stops.
constexpr int32_t stop(uint32_t c1, uint32_t c2) {
    int32_t diff = 0;
    if (c1 != c2)
        same_folded(c1, c2, &diff);
    return diff;
}

} // namespace

// Four positions a step, each read only once the one before it is known to
// be no NUL in either string.
int32_t strncasecmp(const char *s1, const char *s2, uint32_t n) {
    const auto *a = reinterpret_cast<const unsigned char *>(s1);
    const auto *b = reinterpret_cast<const unsigned char *>(s2);
    for (; n >= 4; n -= 4, a += 4, b += 4) {
        for (uint32_t i = 0; i < 4; ++i)
            if (!goes_on(a[i], b[i]))
                return stop(a[i], b[i]);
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
