// Dotted-quad and http/https URL parsing. Every failure gives 0.
#include "utl/ip.h"
#include "utl/string.h"

namespace kelvor {
namespace {

// Only the first 31 characters after the scheme are looked at; a host with a
// port takes at most 21 ("255.255.255.255:65535").
constexpr uint32_t kUrlBufSize = 32;
constexpr uint32_t kMaxFieldLen = 3;
constexpr uint32_t kMaxPortLen = 5;

// First c in s or null; Char is char or const char, as the caller's text.
template <typename Char>
Char *ip_strchr(Char *s, char c) {
    for (; *s != '\0'; ++s) {
        if (*s == c)
            return s;
    }
    return nullptr;
}

uint32_t ip_strlen(const char *s) {
    uint32_t n = 0;
    while (s[n] != '\0')
        ++n;
    return n;
}

constexpr bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Decimal value of len digits; false if any character is not a digit. len is
// at most 5, so the value cannot overflow.
bool read_decimal(const char *s, uint32_t len, uint32_t *value) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < len; ++i) {
        if (!is_digit(s[i]))
            return false;
        v = v * 10 + static_cast<uint32_t>(s[i] - '0');
    }
    *value = v;
    return true;
}

// Exactly four fields of 1-3 digits, each at most 255, separated by single
// dots. One pass: a field is its run of digits, which must end at a dot (not
// after the fourth field) or at the end of the text.
uint32_t parse_dotted_quad(const char *s) {
    uint32_t result = 0;
    for (uint32_t fields = 1;; ++fields) {
        uint32_t value = 0, len = 0;
        for (; is_digit(*s); ++s) {
            if (++len > kMaxFieldLen)
                return 0;
            value = value * 10 + static_cast<uint32_t>(*s - '0');
        }
        if (len == 0 || value > 255)
            return 0;
        result = result << 8 | value;
        if (*s == '\0')
            return fields == 4 ? result : 0;
        if (*s != '.' || fields == 4)
            return 0;
        ++s;
    }
}

// 1-5 digits with a value from 1 to 65535.
bool read_port(const char *s, uint32_t *port) {
    uint32_t len = ip_strlen(s);
    uint32_t value;
    if (len == 0 || len > kMaxPortLen || !read_decimal(s, len, &value) || value == 0 ||
        value > 0xFFFF)
        return false;
    *port = value;
    return true;
}

} // namespace
} // namespace kelvor

using namespace kelvor;

extern "C" {

uint32_t UTL_IP_GetIPFromStr(const char *text) {
    if (text == nullptr || *text == '\0')
        return 0;
    return parse_dotted_quad(text);
}

uint32_t UTL_IP_GetIPMaskFromStr(const char *text) {
    return UTL_IP_GetIPFromStr(text);
}

uint32_t UTL_IP_GetIPFromURL(const char *url, uint16_t *port) {
    if (port)
        *port = 0;
    // The comparison stops at the first difference, so a URL shorter than
    // the scheme is not read past its NUL.
    const char *rest;
    uint32_t default_port;
    if (kelvor::strncasecmp(url, "http://", 7) == 0) {
        rest = url + 7;
        default_port = 80;
    } else if (kelvor::strncasecmp(url, "https://", 8) == 0) {
        rest = url + 8;
        default_port = 443;
    } else {
        return 0;
    }

    char host[kUrlBufSize] = {};
    for (uint32_t i = 0; i < kUrlBufSize - 1 && rest[i] != '\0'; ++i)
        host[i] = rest[i];

    // The path goes first, so that a ":" inside it is no port.
    if (char *slash = ip_strchr(host, '/'))
        *slash = '\0';
    if (char *colon = ip_strchr(host, ':')) {
        *colon = '\0';
        uint32_t value;
        if (port && read_port(colon + 1, &value))
            *port = static_cast<uint16_t>(value);
    } else if (port) {
        *port = static_cast<uint16_t>(default_port);
    }

    if (host[0] == '\0')
        return 0;
    return parse_dotted_quad(host);
}

} // extern "C"
