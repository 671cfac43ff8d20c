// The dotted-quad parser reads its text in one pass: against a reference
// that cuts the text at each dot and checks the field as a whole, on random
// texts of digits, dots and a few other bytes, each in a heap block of
// exactly its length and NUL.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "tests/support/guarded.h"
#include "utl/ip.h"

namespace {

// Fields up to the next dot or the end; 1 to 3 digits, at most 255; exactly
// four of them.
uint32_t reference(const std::string &text) {
    if (text.empty())
        return 0;
    uint32_t result = 0;
    size_t start = 0;
    for (int fields = 1;; ++fields) {
        const size_t dot = text.find('.', start);
        const std::string field =
            text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (field.empty() || field.size() > 3)
            return 0;
        uint32_t value = 0;
        for (char c : field) {
            if (c < '0' || c > '9')
                return 0;
            value = value * 10 + static_cast<uint32_t>(c - '0');
        }
        if (value > 255)
            return 0;
        result = result << 8 | value;
        if (dot == std::string::npos)
            return fields == 4 ? result : 0;
        if (fields == 4)
            return 0;
        start = dot + 1;
    }
}

TEST(IpParsePass, RandomTextsMatchTheReference) {
    const uint32_t seed = 1071;
    std::mt19937 rng(seed);
    const std::string alphabet = "0123456789012345678901....... x:/\xB0";
    int accepted = 0;
    for (int k = 0; k < 200000; ++k) {
        std::string text(rng() % 20, ' ');
        for (char &c : text)
            c = alphabet[rng() % alphabet.size()];
        if (k % 2 == 0) {
            // Mostly well-formed: four fields of 1 to 4 digits.
            text.clear();
            for (int f = 0; f < 4; ++f) {
                if (f != 0)
                    text += '.';
                const int len = 1 + static_cast<int>(rng() % 4);
                for (int i = 0; i < len; ++i)
                    text += static_cast<char>('0' + rng() % (i == 0 ? 3 : 10));
            }
            if (rng() % 8 == 0)
                text.insert(rng() % (text.size() + 1), 1, alphabet[rng() % alphabet.size()]);
        }
        const auto p = kelvor::test::exact_copy(text);
        const uint32_t want = reference(text);
        accepted += want != 0;
        ASSERT_EQ(UTL_IP_GetIPFromStr(p.get()), want)
            << "seed " << seed << " case " << k << " \"" << text << "\"";
        ASSERT_EQ(UTL_IP_GetIPMaskFromStr(p.get()), want);
    }
    EXPECT_GT(accepted, 10000);
}

} // namespace
