// Case-insensitive comparison with the narrow folding rule.
//
// Each string is compared from a heap copy of exactly its length + 1, so the
// sanitizer build fails on any read past its NUL.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "utl/string.h"

namespace {

std::unique_ptr<char[]> exact_copy(const std::string &s) {
    auto p = std::make_unique<char[]>(s.size() + 1);
    memcpy(p.get(), s.c_str(), s.size() + 1);
    return p;
}

int32_t cmp(const std::string &a, const std::string &b) {
    return kelvor::strcasecmp(exact_copy(a).get(), exact_copy(b).get());
}
int32_t ncmp(const std::string &a, const std::string &b, uint32_t n) {
    return kelvor::strncasecmp(exact_copy(a).get(), exact_copy(b).get(), n);
}

TEST(StringCompare, Strcasecmp) {
    const struct {
        std::string a, b;
        int32_t result;
    } cases[] = {
        {"Vlan", "vLAN", 0},
        {"abc", "ABD", -1},
        {"abc", "ab", 99},
        {"ab", "abc", -99},
        {"", "", 0},
        {"A", "_", -30}, // an upper-case letter against a non-letter: unfolded
        {"_", "A", 30},
        {"a", "_", 2},
        {"B", "[", -25},
        {"[", "{", -32}, // non-letters never fold
        {"@", "`", -32},
        {"\xC0", "\xE0", -32}, // nor do bytes outside ASCII
        {"\xFF", "a", 0xFF - 'a'},
        {"a", "\xFF", 'a' - 0xFF},
        {"Z", "z", 0},
        {"HTTPS", "http", 'S'}, // S faces the NUL: unfolded
        {"http", "HTTPS", -'S'},
    };
    for (const auto &c : cases)
        EXPECT_EQ(cmp(c.a, c.b), c.result) << "\"" << c.a << "\" vs \"" << c.b << "\"";
}

TEST(StringCompare, Strncasecmp) {
    const struct {
        std::string a, b;
        uint32_t n;
        int32_t result;
    } cases[] = {
        {"abc", "xyz", 0, 0},
        {"VLAN100", "vlan", 4, 0},
        {"VLAN100", "vlan", 5, 49},
        {"abc", "abd", 2, 0},
        {"abc", "abd", 3, -1},
        {"ab", "abc", 2, 0},
        {"ab", "abc", 3, -99},
        {"", "", 0, 0},
        {"", "", 1, 0},
        {"", "", 0xFFFFFFFFu, 0},
        {"Ab", "aB", 0xFFFFFFFFu, 0},
        {"A", "_", 1, -30},
        {"HTTP://", "http://", 7, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ncmp(c.a, c.b, c.n), c.result)
            << "\"" << c.a << "\" vs \"" << c.b << "\" n " << c.n;
    // n = 0 reads neither string.
    EXPECT_EQ(kelvor::strncasecmp(nullptr, nullptr, 0), 0);
}

// Plain reference of the rule: only an upper-case letter facing a lower-case
// one is lowered.
int32_t reference(const std::string &a, const std::string &b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        int c1 = i < a.size() ? static_cast<uint8_t>(a[i]) : 0;
        int c2 = i < b.size() ? static_cast<uint8_t>(b[i]) : 0;
        if (c1 != c2) {
            if (isupper(c1) && islower(c2) && c1 < 0x80 && c2 < 0x80)
                c1 = tolower(c1);
            else if (islower(c1) && isupper(c2) && c1 < 0x80 && c2 < 0x80)
                c2 = tolower(c2);
        }
        if (c1 != c2)
            return c1 - c2;
        if (c1 == 0)
            return 0;
    }
    return 0;
}

// Random strings over letters, their neighbours and high bytes, at every n.
TEST(StringCompare, RandomPairsMatchReference) {
    const uint32_t seed = 110;
    std::mt19937 rng(seed);
    const std::string alphabet = "aAzZbB@[`{_^\xC0\xE0\xFF";
    auto random_string = [&] {
        std::string s(rng() % 5, ' ');
        for (char &c : s)
            c = alphabet[rng() % alphabet.size()];
        return s;
    };
    for (int k = 0; k < 3000; ++k) {
        const std::string a = random_string();
        // Mostly a case-shuffled copy, so that long equal stretches occur.
        std::string b = a;
        if (rng() % 4 == 0)
            b = random_string();
        for (char &c : b)
            if (rng() % 3 == 0 && isalpha(static_cast<uint8_t>(c)))
                c = static_cast<char>(c ^ 0x20);
        if (rng() % 4 == 0)
            b.resize(rng() % (b.size() + 1));
        SCOPED_TRACE(testing::Message()
                     << "seed " << seed << " case " << k << " \"" << a << "\" vs \"" << b << "\"");
        EXPECT_EQ(cmp(a, b), reference(a, b, SIZE_MAX));
        EXPECT_EQ(cmp(a, b), -cmp(b, a));
        for (uint32_t n = 0; n <= a.size() + 2; ++n)
            EXPECT_EQ(ncmp(a, b, n), reference(a, b, n)) << "n " << n;
    }
}

} // namespace
