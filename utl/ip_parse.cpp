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

// First c in s or null.
char *find(char *s, char c) {
    for (; *s != '\0'; ++s) {
        if (*s == c)
            return s;
    }
    return nullptr;
}

constexpr bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The decimal number of 1 to max_len digits at s and the byte after them;
// ok is false for no digit or more than max_len.
struct Decimal {
    const char *end;
    uint32_t value;
    bool ok;
};

Decimal read_decimal(const char *s, uint32_t max_len) {
    const char *const start = s;
    uint32_t value = 0;
    for (; is_digit(*s); ++s) {
        if (static_cast<uint32_t>(s - start) == max_len)
            return Decimal{s, value, false};
        value = value * 10 + static_cast<uint32_t>(*s - '0');
    }
    return Decimal{s, value, s != start};
}

// Exactly four fields of 1-3 digits, each at most 255, separated by single
// dots, and nothing else.
uint32_t parse_dotted_quad(const char *s) {
    uint32_t result = 0;
    for (uint32_t fields = 1;; ++fields) {
        const Decimal field = read_decimal(s, kMaxFieldLen);
        if (!field.ok || field.value > 255)
            return 0;
        result = result << 8 | field.value;
        if (*field.end == '\0')
            return fields == 4 ? result : 0;
        if (*field.end != '.' || fields == 4)
            return 0;
        s = field.end + 1;
    }
}

// 1-5 digits with a value from 1 to 65535, and nothing else.
bool read_port(const char *s, uint32_t *port) {
    const Decimal d = read_decimal(s, kMaxPortLen);
    if (!d.ok || *d.end != '\0' || d.value == 0 || d.value > 0xFFFF)
        return false;
    *port = d.value;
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
    if (char *slash = find(host, '/'))
        *slash = '\0';
    if (char *colon = find(host, ':')) {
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
