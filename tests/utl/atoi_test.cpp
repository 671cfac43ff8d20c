// The number reader of the list parsers.
//
// Each text is read from a heap copy of exactly its length + 1, so the
// sanitizer build fails on any read past its NUL.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "tests/support/guarded.h"
#include "utl/bitmap_atoi.h"

namespace {

int32_t read(const std::string &s) {
    return kelvor::atoi(kelvor::test::exact_copy(s).get());
}

TEST(Atoi, Texts) {
    const struct {
        std::string text;
        int32_t value;
    } cases[] = {
        {"5", 5},
        {"  12", 12},
        {"\t\n5", 5},
        {"\v\f\r 5", 5},
        {"\xA0"
         "5",
         5},
        {"-7", 7},
        {"+7", 7},
        {"010", 8},
        {"08", 0},
        {"0", 0},
        {"-010", 10},
        {"-0x10", 0},
        {"0x1f", 31},
        {"0X1F", 31},
        {"0x", 0},
        {"0xg", 0},
        {"1fh", 31},
        {"10H", 16},
        {"ffh", 255},
        {"0x1fh", 31},
        {"1fh ", 1},
        {"-10h", 10},
        {"1,2", 1},
        {"1-3", 1},
        {"1 2", 1},
        {"12 ", 12},
        {"", -22},
        {"   ", -22},
        {"-", -22},
        {"+", -22},
        {"abc", -22},
        {"h", -22},
        {"0xh", -22},
        {",5", -22},
        {"-+5", 5},
        {"++5", 5},
        {"+-5", -22},
        {"--5", -22},
        {"2147483647", 2147483647},
        {"2147483648", INT32_MIN},
        {"4294967295", -1},
        {"4294967296", -34},
        {"0xffffffffh", -1},
        {"100000000h", -34},
        {"037777777777", -1},
        {"040000000000", -34},
        // Far past 64 bits: the value must not wrap back into range.
        {"18446744073709551616", -34},
        {"99999999999999999999999999999999", -34},
        // Leading zeros add no value.
        {"000000000000000000000000000000012", 10},
        // Only ASCII h/H is the suffix: 0xC8 lowered is 0xE8, not 'h'.
        {"10\xC8", 10},
    };
    for (const auto &c : cases)
        EXPECT_EQ(read(c.text), c.value) << "text \"" << c.text << "\"";
}

// Random values written in every form the reader knows come back as the
// same 32 bits; values above 32 bits give -34.
TEST(Atoi, RandomValuesInEveryBase) {
    const uint32_t seed = 77;
    std::mt19937_64 rng(seed);
    char buf[64];
    for (int k = 0; k < 3000; ++k) {
        const uint64_t wide = rng() >> (rng() % 64);
        const uint32_t v = static_cast<uint32_t>(wide);
        const int32_t as_signed = static_cast<int32_t>(v);
        const std::string forms[][2] = {
            {"%" PRIu32, ""},  {"0%" PRIo32, ""}, {"0x%" PRIx32, ""},
            {"%" PRIX32, "h"}, {"-%" PRIu32, ""}, {" \t%" PRIu32, ","},
        };
        for (const auto &f : forms) {
            snprintf(buf, sizeof buf, f[0].c_str(), v);
            const std::string text = buf + f[1];
            EXPECT_EQ(read(text), as_signed) << "seed " << seed << " text " << text;
        }
        if (wide > UINT32_MAX) {
            snprintf(buf, sizeof buf, "%" PRIu64, wide);
            EXPECT_EQ(read(buf), -34) << "seed " << seed << " text " << buf;
            snprintf(buf, sizeof buf, "%" PRIx64 "h", wide);
            EXPECT_EQ(read(buf), -34) << "seed " << seed << " text " << buf;
        }
    }
}

} // namespace
