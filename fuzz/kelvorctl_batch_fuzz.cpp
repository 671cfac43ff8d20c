// kelvorctl's batch input and argument parsing: the input is a batch stream
// read line by line by BatchReader; each line's message must equal a plain
// hex reference, and each line also goes through the argument readers.
//
// Checks: lines are numbered 1, 2, ... and there are as many as the stream
// holds; a line of blanks or a comment is skipped, and any other line is
// taken exactly when the reference decodes it, with the same bytes, and
// refused with a reason otherwise; parse_hex with a small
// byte limit agrees with the reference too; hex text reads back through
// to_hex; parse_int and read_portlist agree with their references, and
// parse_timeout_ms stays within 1 ms to 3600 s.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tools/kelvorctl/args.h"
#include "tools/kelvorctl/hex.h"
#include "utl/bitmap.h"

namespace {

using kelvorctl::Bytes;

[[noreturn]] void fail(const char *what, const std::string &line) {
    std::fprintf(
        stderr, "kelvorctl_batch_fuzz: %s; line \"%s\"\n", what,
        kelvorctl::to_hex(reinterpret_cast<const uint8_t *>(line.data()), line.size()).c_str());
    std::abort();
}

// Only blanks, or '#' as the first other character.
bool reference_skip(const std::string &line) {
    const size_t first = line.find_first_not_of(" \t");
    return first == std::string::npos || line[first] == '#';
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Groups of an even number of hex digits between blanks, at least one byte,
// at most max bytes; nullopt for anything else.
std::optional<Bytes> reference_hex(const std::string &text, size_t max) {
    Bytes out;
    std::string group;
    auto end_group = [&] {
        if (group.size() % 2 != 0)
            return false;
        for (size_t i = 0; i < group.size(); i += 2)
            out.push_back(static_cast<uint8_t>(hex_digit(group[i]) << 4 | hex_digit(group[i + 1])));
        group.clear();
        return true;
    };
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            if (!end_group())
                return std::nullopt;
        } else if (hex_digit(c) < 0) {
            return std::nullopt;
        } else {
            group += c;
        }
    }
    if (!end_group() || out.empty() || out.size() > max)
        return std::nullopt;
    return out;
}

// An optional sign, "0x" (with digits after it) or decimal digits without a
// leading zero, nothing else.
std::optional<int64_t> reference_int(const std::string &t, int64_t min, int64_t max) {
    size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
        negative = t[i++] == '-';
    int base = 10;
    if (t.size() > i + 2 && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i == t.size())
        return std::nullopt;
    if (base == 10 && t.size() - i > 1 && t[i] == '0') // decimal, so no leading zero
        return std::nullopt;
    long double v = 0;
    for (; i < t.size(); ++i) {
        const int d = hex_digit(t[i]);
        if (d < 0 || d >= base)
            return std::nullopt;
        v = v * base + d;
    }
    if (negative)
        v = -v;
    if (v < min || v > max)
        return std::nullopt;
    return static_cast<int64_t>(v);
}

void check_arguments(const std::string &line) {
    int64_t value = 0;
    std::string why;
    const int64_t lo = -2147483648LL, hi = 4294967295LL;
    const bool ok = kelvorctl::parse_int(line, lo, hi, &value, &why);
    const auto want = reference_int(line, lo, hi);
    if (ok != want.has_value() || (ok && value != *want) || (!ok && why.empty()))
        fail("parse_int differs from the reference", line);

    int ms = 0;
    why.clear();
    if (kelvorctl::parse_timeout_ms(line, &ms, &why) ? (ms < 1 || ms > 3600000) : why.empty())
        fail("parse_timeout_ms outside 1 ms to 3600 s, or refused without a reason", line);

    const kelvorctl::PortList p = kelvorctl::read_portlist(line);
    uint8_t bitmap[3];
    const uint32_t r = UTL_BITMAP_Parse_Portlist(line.c_str(), bitmap);
    if (p.result != r || std::memcmp(p.bitmap, bitmap, 3) != 0 || (r != 0) == p.why.empty())
        fail("read_portlist differs from the port parser, or says no reason", line);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string input(reinterpret_cast<const char *>(data), size);

    // The reference's lines: split at "\n", a "\r" right before it dropped.
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < input.size()) {
        size_t nl = input.find('\n', start);
        const bool last = nl == std::string::npos;
        std::string line = input.substr(start, last ? std::string::npos : nl - start);
        if (!last && !line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = last ? input.size() : nl + 1;
    }

    std::istringstream in(input);
    kelvorctl::BatchReader reader(in);
    kelvorctl::BatchLine got;
    size_t n = 0;
    while (reader.next(&got)) {
        if (n == lines.size())
            fail("more lines than the stream holds", "");
        const std::string &line = lines[n++];
        if (got.number != n)
            fail("lines are not numbered in order", line);
        if (got.skip != reference_skip(line) || (got.skip && got.ok))
            fail("a blank or comment line not skipped, or another line skipped", line);
        if (!got.skip) {
            const auto want = reference_hex(line, kelvorctl::kMaxMessage);
            if (got.ok != want.has_value() || (got.ok && got.message != *want))
                fail("batch line differs from the hex reference", line);
            if (!got.ok && got.error.empty())
                fail("a refused line without a reason", line);
        }
        if (got.ok) {
            Bytes back;
            std::string error;
            if (!kelvorctl::parse_hex(kelvorctl::to_hex(got.message), &back, &error) ||
                back != got.message)
                fail("to_hex does not read back", line);
        }
        // A small byte limit, so that the too-long path is reached too.
        const size_t max = 1 + line.size() % 8;
        Bytes small;
        std::string error;
        const bool ok = kelvorctl::parse_hex(line, &small, &error, max);
        const auto want_small = reference_hex(line, max);
        if (ok != want_small.has_value() || (ok && small != *want_small) || (!ok && error.empty()))
            fail("parse_hex with a byte limit differs from the reference", line);
        check_arguments(line);
    }
    if (n != lines.size())
        fail("fewer lines than the stream holds", "");
    return 0;
}
