#include "tools/kelvorctl/args.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "tools/kelvorctl/hex.h"
#include "utl/bitmap.h"

namespace kelvorctl {
namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

bool is_digit_char(char c) {
    return c >= '0' && c <= '9';
}

// The number the port-list parser reads at the start of a token: blanks
// skipped, the first run of digits, octal after a leading 0, hex when the
// list ends in 'h'. -1 when there is no digit; capped far above 24.
long token_value(const std::string &token, bool hex, std::string *digits) {
    size_t i = 0;
    while (i < token.size() && is_blank(token[i]))
        ++i;
    const int base = hex ? 16 : (i < token.size() && token[i] == '0') ? 8 : 10;
    long v = -1;
    for (; i < token.size(); ++i) {
        const char c = token[i];
        const int d = hex || is_digit_char(c) ? digit_value(c) : -1;
        if (d < 0 || d >= base)
            break;
        digits->push_back(c);
        v = (v < 0 ? 0 : v) * base + d;
        if (v > 1000000)
            v = 1000000;
    }
    return v;
}

// Why UTL_BITMAP_Parse_Portlist gave up on text, found by walking the list as
// it does; empty when the walk finds nothing (the caller then says it in
// general words).
std::string diagnose_portlist(const std::string &text) {
    const bool hex = !text.empty() && (text.back() == 'h' || text.back() == 'H');
    if (text.empty())
        return "the list is empty";
    size_t start = 0;
    bool range = false;
    auto check = [&](size_t end, const char *where) -> std::string {
        std::string digits;
        const std::string token = text.substr(start, end - start);
        long v = token_value(token, hex, &digits);
        if (digits.empty() && end < text.size() && text[end] == '-' && !range && start == end) {
            // An empty token before '-' is read with the hyphen as a sign.
            std::string rest = text.substr(end + 1);
            v = token_value(rest, hex, &digits);
        }
        if (digits.empty())
            return std::string("a number is missing ") + where;
        if (v < 1 || v > 24) {
            // An empty token before '-' has no text of its own: show the digits read.
            const size_t first = token.find_first_not_of(" \t");
            std::string typed = first == std::string::npos ? digits : token.substr(first);
            typed = typed.substr(0, typed.find_last_not_of(" \t") + 1);
            if (v >= 1000000)
                return "'" + typed + "' is outside 1-24";
            if (typed == std::to_string(v))
                return typed + " is outside 1-24";
            return "'" + typed + "' reads as " + std::to_string(v) +
                   (typed[0] == '0' && !hex ? " (a leading 0 means octal)" : "") + ", outside 1-24";
        }
        return "";
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if ((c >= '0' && c <= '9') || is_blank(c))
            continue;
        const std::string col = std::to_string(i + 1);
        if (c == '-' && range)
            return "a second '-' in one item at column " + col;
        if (c == ',' || c == '-') {
            const std::string where = std::string("before the ") + shown(c) + " at column " + col;
            std::string why = check(i, where.c_str());
            if (!why.empty())
                return why;
            range = c == '-';
            start = i + 1;
            continue;
        }
        return shown(c) + " at column " + col + " is not allowed in a port list";
    }
    return check(text.size(), "at the end");
}

} // namespace

bool parse_int(const std::string &text, int64_t min, int64_t max, int64_t *out, std::string *why) {
    const std::string range = "from " + std::to_string(min) + " to " + std::to_string(max);
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    int base = 10;
    if (text.size() - i > 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i == text.size()) {
        *why = "not a number";
        return false;
    }
    uint64_t v = 0;
    for (; i < text.size(); ++i) {
        const int d = digit_value(text[i]);
        if (d < 0 || d >= base) {
            *why = "not a number";
            return false;
        }
        v = v * base + d;
        if (v > (uint64_t{1} << 40)) {
            *why = "must be " + range;
            return false;
        }
    }
    const int64_t s = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    if (s < min || s > max) {
        *why = "must be " + range;
        return false;
    }
    *out = s;
    return true;
}

bool parse_timeout_ms(const std::string &text, int *out_ms, std::string *why) {
    std::string number = text;
    double scale = 1000;
    if (number.size() > 2 && number.compare(number.size() - 2, 2, "ms") == 0) {
        number.resize(number.size() - 2);
        scale = 1;
    } else if (number.size() > 1 && number.back() == 's') {
        number.pop_back();
    }
    const bool digits_only =
        !number.empty() && number.find_first_not_of("0123456789.") == std::string::npos;
    char *end = nullptr;
    errno = 0;
    const double v = digits_only ? std::strtod(number.c_str(), &end) : NAN;
    if (!digits_only || end == nullptr || *end != '\0' || errno != 0 || !std::isfinite(v)) {
        *why = "not a duration (seconds, e.g. 1, 0.5 or 250ms)";
        return false;
    }
    const double ms = v * scale;
    if (ms < 1 || ms > 3600 * 1000.0) {
        *why = "must be from 1ms to 3600s";
        return false;
    }
    *out_ms = static_cast<int>(std::lround(ms));
    return true;
}

PortList read_portlist(const std::string &text) {
    PortList p;
    p.result = UTL_BITMAP_Parse_Portlist(text.c_str(), p.bitmap);
    if (p.result != 0) {
        p.why = diagnose_portlist(text);
        if (p.why.empty())
            p.why = p.result == 1 ? "a number is missing or outside 1-24"
                                  : "a character that a port list does not allow";
    }
    return p;
}

std::string port_string(const uint8_t *bitmap, uint32_t size) {
    // The longest text of a bitmap is under 3.2 characters per item.
    std::vector<char> buf(size_t{size} * 8 * 4 + 1);
    UTL_BITMAP_To_PortString(bitmap, size, buf.data());
    return buf.data();
}

} // namespace kelvorctl
