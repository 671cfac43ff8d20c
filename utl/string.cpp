#include "utl/string.h"

namespace kelvor {
namespace {

constexpr bool is_upper(uint32_t c) {
    return c >= 'A' && c <= 'Z';
}
constexpr bool is_lower(uint32_t c) {
    return c >= 'a' && c <= 'z';
}

} // namespace

int32_t strncasecmp(const char *s1, const char *s2, uint32_t n) {
    const auto *a = reinterpret_cast<const unsigned char *>(s1);
    const auto *b = reinterpret_cast<const unsigned char *>(s2);
    for (; n != 0; --n, ++a, ++b) {
        uint32_t c1 = *a, c2 = *b;
        if (c1 == c2) {
            if (c1 == '\0')
                return 0;
        } else {
            // Only an upper-case letter facing a lower-case one is lowered.
            if (is_upper(c1) && is_lower(c2))
                c1 += 32;
            else if (is_lower(c1) && is_upper(c2))
                c2 += 32;
            if (c1 != c2)
                return static_cast<int32_t>(c1) - static_cast<int32_t>(c2);
        }
    }
    return 0;
}

int32_t strcasecmp(const char *s1, const char *s2) {
    return strncasecmp(s1, s2, UINT32_MAX);
}

} // namespace kelvor
