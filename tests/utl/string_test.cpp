// Case-insensitive comparison with the narrow folding rule: worked cases,
// and the comparisons (which read several positions a step) against a plain
// reference walk, for every pair of bytes and for random strings at every n.
//
// Each string is compared from a heap copy of exactly its length + 1, so the
// sanitizer build fails on any read past its NUL.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <random>
#include <string>

#include "tests/support/guarded.h"
#include "utl/string.h"

namespace {

using kelvor::test::exact_copy;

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

// Plain reference of the rule, one position at a time: only an upper-case
// ASCII letter facing a lower-case one is lowered.
bool upper(uint32_t c) {
    return c >= 'A' && c <= 'Z';
}
bool lower(uint32_t c) {
    return c >= 'a' && c <= 'z';
}

int32_t reference(const char *s1, const char *s2, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t c1 = static_cast<uint8_t>(s1[i]), c2 = static_cast<uint8_t>(s2[i]);
        if (c1 != c2) {
            if (upper(c1) && lower(c2))
                c1 += 32;
            else if (lower(c1) && upper(c2))
                c2 += 32;
        }
        if (c1 != c2)
            return static_cast<int32_t>(c1) - static_cast<int32_t>(c2);
        if (c1 == 0)
            return 0;
    }
    return 0;
}
int32_t reference(const std::string &a, const std::string &b, uint32_t n) {
    return reference(a.c_str(), b.c_str(), n);
}

// Letters, their neighbours and high bytes.
const std::string kAlphabet = "aAzZbB@[`{_^\xC0\xE0\xFF";

std::string random_string(std::mt19937 &rng, uint32_t below) {
    std::string s(rng() % below, ' ');
    for (char &c : s)
        c = kAlphabet[rng() % kAlphabet.size()];
    return s;
}

// Flips the case of about a third of the letters, so that long equal
// stretches occur.
void shuffle_case(std::mt19937 &rng, std::string &s) {
    for (char &c : s)
        if (rng() % 3 == 0 && isalpha(static_cast<uint8_t>(c)))
            c = static_cast<char>(c ^ 0x20);
}

TEST(StringCompare, RandomPairsMatchReference) {
    const uint32_t seed = 110;
    std::mt19937 rng(seed);
    for (int k = 0; k < 3000; ++k) {
        const std::string a = random_string(rng, 5);
        // Mostly a case-shuffled copy.
        std::string b = a;
        if (rng() % 4 == 0)
            b = random_string(rng, 5);
        shuffle_case(rng, b);
        if (rng() % 4 == 0)
            b.resize(rng() % (b.size() + 1));
        SCOPED_TRACE(testing::Message()
                     << "seed " << seed << " case " << k << " \"" << a << "\" vs \"" << b << "\"");
        EXPECT_EQ(cmp(a, b), reference(a, b, UINT32_MAX));
        EXPECT_EQ(cmp(a, b), -cmp(b, a));
        for (uint32_t n = 0; n <= a.size() + 2; ++n)
            EXPECT_EQ(ncmp(a, b, n), reference(a, b, n)) << "n " << n;
    }
}

TEST(StringWalk, EveryPairOfBytes) {
    for (uint32_t c1 = 0; c1 < 256; ++c1) {
        for (uint32_t c2 = 0; c2 < 256; ++c2) {
            // The pair at each position of a four-byte block and of the tail.
            for (uint32_t at = 0; at < 7; ++at) {
                std::string a(at, 'q'), b(at, 'Q');
                a += static_cast<char>(c1);
                b += static_cast<char>(c2);
                if (c1 != 0)
                    a += "Zz";
                if (c2 != 0)
                    b += "zZ";
                const auto pa = exact_copy(a), pb = exact_copy(b);
                for (uint32_t n : {at, at + 1, at + 3, 100u}) {
                    ASSERT_EQ(kelvor::strncasecmp(pa.get(), pb.get(), n),
                              reference(pa.get(), pb.get(), n))
                        << "bytes " << c1 << " and " << c2 << " at " << at << ", n " << n;
                }
                ASSERT_EQ(kelvor::strcasecmp(pa.get(), pb.get()),
                          reference(pa.get(), pb.get(), UINT32_MAX))
                    << "bytes " << c1 << " and " << c2 << " at " << at;
            }
        }
    }
}

TEST(StringWalk, LongStringsAtEveryN) {
    const uint32_t seed = 110;
    std::mt19937 rng(seed);
    for (int k = 0; k < 2000; ++k) {
        const std::string a = random_string(rng, 24);
        std::string b = a;
        shuffle_case(rng, b);
        switch (rng() % 4) {
        case 0:
            b.resize(rng() % (b.size() + 1));
            break;
        case 1:
            if (!b.empty())
                b[rng() % b.size()] = kAlphabet[rng() % kAlphabet.size()];
            break;
        default:
            break;
        }
        const auto pa = exact_copy(a), pb = exact_copy(b);
        SCOPED_TRACE(testing::Message()
                     << "seed " << seed << " case " << k << " \"" << a << "\" vs \"" << b << "\"");
        for (uint32_t n = 0; n <= a.size() + 5; ++n) {
            ASSERT_EQ(kelvor::strncasecmp(pa.get(), pb.get(), n), reference(pa.get(), pb.get(), n))
                << "n " << n;
            ASSERT_EQ(kelvor::strncasecmp(pb.get(), pa.get(), n), reference(pb.get(), pa.get(), n))
                << "n " << n << ", swapped";
        }
        ASSERT_EQ(kelvor::strcasecmp(pa.get(), pb.get()),
                  reference(pa.get(), pb.get(), UINT32_MAX));
    }
}

} // namespace
