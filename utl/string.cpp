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

} // namespace

int32_t strncasecmp(const char *s1, const char *s2, uint32_t n) {
    const auto *a = reinterpret_cast<const unsigned char *>(s1);
    const auto *b = reinterpret_cast<const unsigned char *>(s2);
    for (; n != 0; --n, ++a, ++b) {
        int32_t diff;
        if (!same_folded(*a, *b, &diff))
            return diff;
        if (*a == '\0')
            return 0;
    }
    return 0;
}

int32_t strcasecmp(const char *s1, const char *s2) {
    return strncasecmp(s1, s2, UINT32_MAX);
}

} // namespace kelvor
