// The dotted-quad and URL parsers and the case-insensitive comparisons on
// arbitrary text in exact-size heap buffers (AddressSanitizer catches a read
// past the NUL), each against a plain reference.
//
// Input: the first text runs to the first NUL, the second (for the
// comparisons) from there to the next NUL; the first byte also gives the
// comparisons' n.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "utl/ip.h"
#include "utl/string.h"

namespace {

// Aborts so that the fuzzer records the input as a crash. The comparison callers pass two texts
// joined by a closing quote, vs and an opening quote, which prints as "a" vs "b".
[[noreturn]] void fail(const char *what, const std::string &text) {
    std::fprintf(stderr, "ip_text_fuzz: %s; text \"%s\"\n", what, text.c_str());
    std::abort();
}

std::unique_ptr<char[]> exact_copy(const std::string &s) {
    std::unique_ptr<char[]> p(new char[s.size() + 1]);
    std::memcpy(p.get(), s.c_str(), s.size() + 1);
    return p;
}

// True for an empty string, so callers test for emptiness before they hand the text to std::stoi,
// which throws when there are no digits.
bool all_digits(const std::string &s) {
    for (unsigned char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Exactly four "."-separated decimal fields of 1-3 digits, each at most 255.
uint32_t reference_quad(const std::string &s) {
    uint32_t value = 0;
    size_t start = 0;
    for (int field = 0; field < 4; ++field) {
        const size_t dot = s.find('.', start);
        const std::string f = s.substr(start, dot == std::string::npos ? dot : dot - start);
        // The length test comes before std::stoi, so the number has at most three digits and
        // cannot overflow.
        if (f.empty() || f.size() > 3 || !all_digits(f) || std::stoi(f) > 255)
            return 0;
        value = value << 8 | static_cast<uint32_t>(std::stoi(f));
        // Only the fourth field may lack a dot after it. "1.2.3" fails at field 2, which has none,
        // and "1.2.3.4.5" at field 3, which has one.
        if ((dot == std::string::npos) != (field == 3))
            return 0; // too few fields, or a fifth
        start = dot + 1;
    }
    return value;
}

uint32_t reference_url(const std::string &url, uint16_t *port) {
    *port = 0;
    auto scheme = [&](const char *s) {
        const size_t n = std::strlen(s);
        if (url.size() < n)
            return false;
        for (size_t i = 0; i < n; ++i) {
            const unsigned char c = url[i];
            if (c != s[i] && !(c >= 'A' && c <= 'Z' && c + 32 == s[i]))
                return false;
        }
        return true;
    };
    size_t skip;
    uint16_t default_port;
    if (scheme("http://")) {
        skip = 7;
        default_port = 80;
    } else if (scheme("https://")) {
        skip = 8;
        default_port = 443;
    } else {
        return 0;
    }
    // Only 31 characters after the scheme count, and the cut can show in the port: a 27-character
    // host followed by ":8080" leaves ":808", so the port is 808 while the host is refused.
    std::string rest = url.substr(skip, 31);
    rest = rest.substr(0, rest.find('/'));
    const size_t colon = rest.find(':');
    std::string host = rest.substr(0, colon);
    if (colon == std::string::npos) {
        *port = default_port;
    } else {
        const std::string p = rest.substr(colon + 1);
        // Five digits at most keep std::stoi within int; 0 and 65536 to 99999 are then refused by
        // range.
        if (!p.empty() && p.size() <= 5 && all_digits(p) && std::stoi(p) >= 1 &&
            std::stoi(p) <= 65535)
            *port = static_cast<uint16_t>(std::stoi(p));
    }
    return host.empty() ? 0 : reference_quad(host);
}

bool is_upper(unsigned char c) {
    return c >= 'A' && c <= 'Z';
}
bool is_lower(unsigned char c) {
    return c >= 'a' && c <= 'z';
}

// The narrow folding rule: only an upper-case letter facing a lower-case one
// is lowered.
int32_t reference_compare(const std::string &a, const std::string &b, uint64_t n) {
    // Positions past the end of a string read as 0, so the loop stops at the shared end even when
    // n is ~0ull.
    for (size_t i = 0; i < n; ++i) {
        int c1 = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        int c2 = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        if (c1 == c2) {
            if (c1 == 0)
                return 0;
            continue;
        }
        // 'A' against 'a' is equal, but 'A' against '_' stays 65 - 95 = -30, because '_' is no
        // lower-case letter. The caller compares the exact difference, not just its sign.
        if (is_upper(c1) && is_lower(c2))
            c1 += 32;
        else if (is_lower(c1) && is_upper(c2))
            c2 += 32;
        if (c1 != c2)
            return c1 - c2;
    }
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *bytes = reinterpret_cast<const char *>(data);
    const size_t len1 = strnlen(bytes, size);
    const std::string first(bytes, len1);
    // Steps over the NUL when there is one: for "ab", NUL, "cd" the second text starts at 3.
    // Without a NUL it starts at size and is empty.
    const size_t at2 = len1 < size ? len1 + 1 : size;
    const std::string second(bytes + at2, strnlen(bytes + at2, size - at2));

    auto text = exact_copy(first);
    const uint32_t want = reference_quad(first);
    if (UTL_IP_GetIPFromStr(text.get()) != want)
        fail("GetIPFromStr differs from the reference", first);
    if (UTL_IP_GetIPMaskFromStr(text.get()) != want)
        fail("GetIPMaskFromStr differs from GetIPFromStr", first);

    uint16_t want_port;
    const uint32_t want_host = reference_url(first, &want_port);
    // Preset to a non-zero value, so a parser that leaves the port unwritten on a refused URL
    // fails the comparison with 0.
    uint16_t port = 0xBEEF;
    if (UTL_IP_GetIPFromURL(text.get(), &port) != want_host)
        fail("GetIPFromURL host differs from the reference", first);
    if (port != want_port)
        fail("GetIPFromURL port differs from the reference", first);
    if (UTL_IP_GetIPFromURL(text.get(), nullptr) != want_host)
        fail("GetIPFromURL without a port output answers otherwise", first);

    auto other = exact_copy(second);
    if (kelvor::strcasecmp(text.get(), other.get()) != reference_compare(first, second, ~0ull))
        fail("strcasecmp differs from the reference", first + "\" vs \"" + second);
    // Gives 0 to 39, so the limit can fall inside or beyond the texts; an empty input has no first
    // byte to read.
    const uint32_t n = size == 0 ? 0 : data[0] % 40;
    if (kelvor::strncasecmp(text.get(), other.get(), n) != reference_compare(first, second, n))
        fail("strncasecmp differs from the reference", first + "\" vs \"" + second);
    return 0;
}
