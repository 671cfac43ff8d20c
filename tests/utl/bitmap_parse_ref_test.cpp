// The list parsers against a reference that follows their rules step by
// step, reading every number with atoi at its token start and setting every
// item with UTL_BITMAP_Set_Bit: random texts of digits, separators, blanks
// and other bytes (base-16 suffixes, octal zeros, numbers too long for 32
// bits among them), each in a heap block of exactly its length and NUL.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/support/guarded.h"
#include "utl/bitmap.h"
#include "utl/bitmap_atoi.h"

namespace {

using Bitmap = std::vector<uint8_t>;

bool token_char(char c) {
    return (c >= '0' && c <= '9') || c == ' ' || c == '\t';
}

bool within(int32_t n, int32_t lo, int32_t hi) {
    return n >= lo && n <= hi;
}

// Items lo to hi that the bitmap holds (1 to 8 * size), one at a time.
void set_range(Bitmap &b, int64_t lo, int64_t hi) {
    const int64_t items = static_cast<int64_t>(8 * b.size());
    for (int64_t i = lo < 1 ? 1 : lo; i <= hi && i <= items; ++i)
        UTL_BITMAP_Set_Bit(b.data(), static_cast<uint32_t>(i), static_cast<uint32_t>(b.size()));
}

uint32_t port_reference(const char *text, Bitmap &b) {
    b.assign(3, 0);
    const char *start = text;
    bool range = false;
    int32_t range_start = 0;
    const char *p = text;
    for (; *p != '\0'; ++p) {
        if (token_char(*p))
            continue;
        if (*p == ',') {
            const int32_t n = kelvor::atoi(start);
            if (!within(n, 1, 24))
                return 1;
            set_range(b, range ? range_start : n, n);
            range = false;
        } else if (*p == '-') {
            if (range)
                return 2;
            range_start = kelvor::atoi(start);
            if (!within(range_start, 1, 24))
                return 1;
            range = true;
        } else {
            return 2;
        }
        start = p + 1;
    }
    const int32_t n = kelvor::atoi(start);
    if (!within(n, 1, 24))
        return 1;
    set_range(b, range ? range_start : n, n);
    return 0;
}

uint32_t vlan_reference(const char *text, Bitmap &b) {
    b.assign(512, 0);
    const char *final_item = text;
    if (const char *last_comma = std::strrchr(text, ',')) {
        const char *start = text;
        bool range = false;
        int32_t range_start = 0;
        for (const char *p = text; p <= last_comma; ++p) {
            if (token_char(*p))
                continue;
            if (*p == ',' && !range) {
                const int32_t n = kelvor::atoi(start);
                if (within(n, 1, 4096))
                    set_range(b, n, n);
                if (!within(n, 1, 4095))
                    return 1;
            } else if (*p == ',') {
                const int32_t end = kelvor::atoi(start);
                range = false;
                if (end >= range_start) {
                    set_range(b, range_start, end);
                    if (end > 4095)
                        return 1;
                }
            } else if (*p == '-' && !range) {
                range_start = kelvor::atoi(start);
                if (!within(range_start, 1, 4095))
                    return 1;
                range = true;
            }
            // A second hyphen, or another byte: the token starts after it.
            start = p + 1;
        }
        final_item = last_comma + 1;
    }
    const int32_t first = kelvor::atoi(final_item);
    if (const char *hyphen = std::strchr(final_item, '-'))
        set_range(b, first, kelvor::atoi(hyphen + 1));
    else if (within(first, 1, 4096))
        set_range(b, first, first);
    return 0;
}

// Numbers that matter: in and out of the ranges, octal and base-16 forms,
// and ones that 32 bits cannot hold (some wrap to a number in range).
const char *const kNumbers[] = {
    "1",          "2",           "3",          "5",          "7",          "9",
    "12",         "24",          "25",         "0",          "08",         "010",
    "4095",       "4096",        "5000",       "ff",         "0x1f",       "123456789",
    "999999999",  "1000000000",  "4294967295", "4294967296", "4294967297", "4294967320",
    "2147483648", "99999999999", "100000001",  "10000000",   "0000000001",
};
const char *const kOthers[] = {",", ",", ",", "-", "-", " ", "\t", "x", "h", "H", "\n", "+"};

template <size_t N>
const char *pick(std::mt19937 &rng, const char *const (&from)[N]) {
    return from[rng() % N];
}

// Half the texts are lists (numbers joined by commas and hyphens, now and
// then a stray byte), half are any mix of the pieces; some end in h or H.
std::string random_text(std::mt19937 &rng) {
    std::string t;
    const int n = static_cast<int>(rng() % 12);
    if (rng() % 2 == 0) {
        for (int i = 0; i < n; ++i) {
            if (i != 0)
                t += rng() % 4 == 0 ? "-" : ",";
            t += pick(rng, kNumbers);
            if (rng() % 16 == 0)
                t += pick(rng, kOthers);
        }
    } else {
        for (int i = 0; i < n; ++i)
            t += rng() % 2 ? pick(rng, kNumbers) : pick(rng, kOthers);
    }
    if (rng() % 8 == 0)
        t += rng() % 2 ? "h" : "H";
    return t;
}

// Both parsers on one text against the references.
void expect_parsers_match(const std::string &text) {
    auto copy = kelvor::test::exact_copy(text);
    SCOPED_TRACE(testing::Message() << "text \"" << text << "\"");
    Bitmap want, got(3, 0xA5);
    uint32_t r = UTL_BITMAP_Parse_Portlist(copy.get(), got.data());
    EXPECT_EQ(r, port_reference(copy.get(), want)) << "port parser";
    EXPECT_EQ(got, want) << "port parser";
    got.assign(512, 0xA5);
    r = UTL_BITMAP_Parse_Vlanlist(copy.get(), got.data());
    EXPECT_EQ(r, vlan_reference(copy.get(), want)) << "VLAN parser";
    EXPECT_EQ(got, want) << "VLAN parser";
}

// Ranges of up to 17 items (and ends below the start) starting at every bit
// of the first and last bytes of both bitmaps and of a few between, and
// pairs of numbers, before a comma, after one, and in a base-16 list.
TEST(BitmapParseReference, ShortRangesAtEveryOffsetMatch) {
    std::vector<int> starts;
    for (int lo = 0; lo <= 4097; ++lo)
        if (lo <= 40 || lo >= 4070 || (lo >= 1016 && lo <= 1033))
            starts.push_back(lo);
    for (int lo : starts) {
        for (int hi = lo - 2; hi <= lo + 17; ++hi) {
            for (const char *join : {"-", ","}) {
                const std::string item = std::to_string(lo) + join + std::to_string(hi);
                expect_parsers_match(item);
                expect_parsers_match(item + ",7");
                expect_parsers_match("7," + item);
                expect_parsers_match(item + ",7h");
            }
            if (testing::Test::HasFailure())
                return;
        }
    }
}

TEST(BitmapParseReference, RandomTextsMatch) {
    const uint32_t seed = 4095;
    std::mt19937 rng(seed);
    for (int k = 0; k < 100000; ++k) {
        const std::string text = random_text(rng);
        auto copy = kelvor::test::exact_copy(text);
        SCOPED_TRACE(testing::Message()
                     << "seed " << seed << " case " << k << " text \"" << text << "\"");
        Bitmap want, got(3, 0xA5);
        uint32_t r = UTL_BITMAP_Parse_Portlist(copy.get(), got.data());
        ASSERT_EQ(r, port_reference(copy.get(), want)) << "port parser";
        ASSERT_EQ(got, want) << "port parser";

        got.assign(512, 0xA5);
        r = UTL_BITMAP_Parse_Vlanlist(copy.get(), got.data());
        ASSERT_EQ(r, vlan_reference(copy.get(), want)) << "VLAN parser";
        ASSERT_EQ(got, want) << "VLAN parser";
    }
}

} // namespace
