#include "tools/kelvorctl/args.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "tools/kelvorctl/hex.h"
#include "utl/bitmap.h"

namespace kelvorctl {
namespace {

constexpr size_t npos = std::string::npos;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

uint32_t parse_ports(const std::string &text) {
    uint8_t bitmap[kelvor::kPortBitmapBytes];
    return UTL_BITMAP_Parse_Portlist(text.c_str(), bitmap);
}

// The first of the ascending cuts at which stopped() holds, when it holds at
// every cut after one where it does; npos when it holds at none.
template <class F>
size_t first_cut(const std::vector<size_t> &cuts, F stopped) {
    const auto it =
        std::partition_point(cuts.begin(), cuts.end(), [&](size_t cut) { return !stopped(cut); });
    return it == cuts.end() ? npos : *it;
}

// Where the parser refused a character (result 2): the last byte of the
// shortest prefix it refuses with 2, as the end of a prefix never gives 2.
// Every number is first made to read as 1 (0...01), so that no number stops
// the parser before that character.
size_t refused_char(const std::string &text) {
    std::string ones = text;
    for (size_t i = 0; i < ones.size(); ++i)
        if (is_digit(ones[i]))
            ones[i] = i + 1 < ones.size() && is_digit(ones[i + 1]) ? '0' : '1';
    std::vector<size_t> cuts(text.size());
    std::iota(cuts.begin(), cuts.end(), 1);
    const size_t cut =
        first_cut(cuts, [&](size_t j) { return parse_ports(ones.substr(0, j)) == 2; });
    return cut == npos ? npos : cut - 1;
}

// The separator at which the parser refused a number (result 1); npos for
// the number read at the end. A prefix is cut only where no number goes on,
// and ended by a character the parser stops at (the list's 'h', which keeps
// the base, or an 'x') rather than read to its end.
size_t refused_number(const std::string &text, bool hex) {
    std::vector<size_t> cuts;
    for (size_t j = 1; j <= text.size(); ++j)
        if (j == text.size() || !is_digit(text[j]))
            cuts.push_back(j);
    const std::string stop = hex ? "h" : "x";
    const size_t cut =
        first_cut(cuts, [&](size_t j) { return parse_ports(text.substr(0, j) + stop) == 1; });
    return cut == npos ? npos : text.find_last_of(",-", cut - 1);
}

// The column of text[at] in characters, as a terminal shows it: a byte
// that continues a UTF-8 sequence adds none.
std::string column(const std::string &text, size_t at) {
    size_t col = 1;
    for (size_t i = 0; i < at; ++i)
        col += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    return std::to_string(col);
}

// The character at text[at] for a message: a whole UTF-8 character when one
// starts there, else as shown() has it.
std::string shown_at(const std::string &text, size_t at) {
    const auto c = static_cast<unsigned char>(text[at]);
    const size_t n = c >= 0xC2 && c <= 0xDF   ? 2
                     : c >= 0xE0 && c <= 0xEF ? 3
                     : c >= 0xF0 && c <= 0xF4 ? 4
                                              : 0;
    if (n == 0 || text.size() - at < n)
        return shown(text[at]);
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80)
            return shown(text[at]);
    return "'" + text.substr(at, n) + "'";
}

// The number the list parsers read in digits (base 16 when hex), from the
// VLAN parser, which sets it when it lies in 1-4096; 0 for any other.
uint32_t read_as(const std::string &digits, bool hex) {
    uint8_t bitmap[kelvor::kVlanBitmapBytes];
    UTL_BITMAP_Parse_Vlanlist((digits + (hex ? "h" : "")).c_str(), bitmap);
    const int32_t item = UTL_BITMAP_Get_FirstBit(bitmap, kelvor::kVlanBitmapBytes);
    return item < 0 ? 0 : static_cast<uint32_t>(item);
}

// The refused number that ends at separator at (npos: the end), in words.
std::string number_problem(const std::string &text, size_t at, bool hex) {
    const size_t end = at == npos ? text.size() : at;
    const size_t start = end == 0 ? 0 : text.find_last_of(",-", end - 1) + 1;
    std::string typed = text.substr(start, end - start);
    typed.erase(0, typed.find_first_not_of(" \t"));
    typed.erase(typed.find_last_not_of(" \t") + 1);
    const std::string where =
        at == npos ? "at the end"
                   : "before the " + shown(text[at]) + " at column " + column(text, at);
    // An empty item before a hyphen: the hyphen is read as a sign, then the
    // digits after it in base 10, which are shown as that number.
    const bool sign = typed.empty() && at != npos && text[at] == '-';
    if (sign) {
        const size_t digits = text.find_first_not_of("0123456789", at + 1);
        typed = text.substr(at + 1, (digits == npos ? text.size() : digits) - at - 1);
        if (!typed.empty())
            typed.erase(0, std::min(typed.find_first_not_of('0'), typed.size() - 1));
    }
    if (typed.find_first_of("0123456789") == npos)
        return "a number is missing " + where;
    const std::string ports = "1-" + std::to_string(kelvor::kPortBitmapBytes * 8);
    // A plain decimal number is read as itself, unless it passes 32 bits.
    const bool decimal = sign || !hex;
    const bool plain = typed.find_first_not_of("0123456789") == npos &&
                       (typed[0] != '0' || typed == "0") &&
                       (typed.size() < 10 || (typed.size() == 10 && typed <= "4294967295"));
    if (decimal && plain)
        return typed + " is outside " + ports; // at most 10 digits
    const uint32_t v = read_as(typed, hex);
    const std::string octal = decimal && typed[0] == '0' ? " (a leading 0 means octal)" : "";
    if (v == 0)
        return echoed(typed) + " is outside " + ports + octal;
    return echoed(typed) + " reads as " + std::to_string(v) + octal + ", outside " + ports;
}

// Why UTL_BITMAP_Parse_Portlist refused text with result, found by asking it
// about prefixes of text; general words when that finds nothing.
std::string portlist_problem(const std::string &list, uint32_t result) {
    const std::string text = list.c_str(); // the parser reads up to a NUL
    if (text.empty())
        return "the list is empty";
    const bool hex = text.back() == 'h' || text.back() == 'H';
    if (result == 1)
        return number_problem(text, refused_number(text, hex), hex);
    const size_t at = refused_char(text);
    if (at == npos)
        return "a character that a port list does not allow";
    const std::string col = column(text, at);
    if (text[at] == '-')
        return "a second '-' in one item at column " + col;
    return shown_at(text, at) + " at column " + col + " is not allowed in a port list";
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
    const size_t first = i;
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
    // "010" is 10 to some readers and 8 to others (the kernel's parameters):
    // the tool's numbers are decimal, and say so rather than guess.
    if (base == 10 && text.size() - first > 1 && text[first] == '0') {
        *why = "a leading zero is refused: numbers are decimal (write " +
               std::string(negative ? "-" : "") + std::to_string(v) + "), or hex after 0x";
        return false;
    }
    const int64_t s = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    if (s < min || s > max) {
        *why = "must be " + range;
        return false;
    }
    *out = s;
    return true;
}

std::string echoed(const std::string &text) {
    constexpr size_t kWhole = 64, kStart = 40;
    if (text.size() <= kWhole)
        return "'" + text + "'";
    size_t cut = kStart; // not inside a UTF-8 sequence
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return "'" + text.substr(0, cut) + "...' (" + std::to_string(text.size()) + " bytes)";
}

std::string param_value_problem(const std::string &value) {
    const size_t i = !value.empty() && (value[0] == '-' || value[0] == '+') ? 1 : 0;
    if (value.size() - i < 2 || value[i] != '0' || value[i + 1] < '0' || value[i + 1] > '9')
        return "";
    return "a leading zero is refused, as the kernel would read the value as octal: write it "
           "in decimal, or in hex after 0x";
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
    if (p.result != 0)
        p.why = portlist_problem(text, p.result);
    return p;
}

bool reads_as_written(const std::string &text, const uint8_t *bitmap) {
    constexpr uint32_t kPorts = kelvor::kPortBitmapBytes * 8;
    bool want[kPorts + 1] = {};
    size_t i = 0;
    // A port: decimal digits, no leading 0, 1 to kPorts.
    const auto port = [&](uint32_t *out) {
        const size_t start = i;
        uint32_t v = 0;
        while (i < text.size() && is_digit(text[i]) && i - start < 3)
            v = v * 10 + static_cast<uint32_t>(text[i++] - '0');
        *out = v;
        return i > start && text[start] != '0' && v <= kPorts;
    };
    while (true) {
        uint32_t lo = 0, hi = 0;
        if (!port(&lo))
            return false;
        hi = lo;
        if (i < text.size() && text[i] == '-' && (++i, !port(&hi) || hi < lo))
            return false;
        for (uint32_t p = lo; p <= hi; ++p)
            want[p] = true;
        if (i == text.size())
            break;
        if (text[i++] != ',')
            return false;
    }
    for (uint32_t p = 1; p <= kPorts; ++p)
        if (want[p] != (UTL_BITMAP_Is_BitSet(bitmap, p, kelvor::kPortBitmapBytes) != 0))
            return false;
    return true;
}

std::vector<uint32_t> bitmap_items(const uint8_t *bitmap, size_t size) {
    std::vector<uint32_t> items;
    const auto bytes = static_cast<uint32_t>(size);
    for (uint32_t i = 1; i <= bytes * 8; ++i)
        if (UTL_BITMAP_Is_BitSet(bitmap, i, bytes))
            items.push_back(i);
    return items;
}

std::string port_string(const uint8_t *bitmap, uint32_t size) {
    // The longest text of a bitmap is under 3.2 characters per item. A port
    // set's fits on the stack: every entry of every reply has two.
    char small[kelvor::kPortBitmapBytes * 8 * 4 + 1];
    if (size <= kelvor::kPortBitmapBytes) {
        UTL_BITMAP_To_PortString(bitmap, size, small);
        return small;
    }
    std::vector<char> buf(size_t{size} * 8 * 4 + 1);
    UTL_BITMAP_To_PortString(bitmap, size, buf.data());
    return buf.data();
}

} // namespace kelvorctl
