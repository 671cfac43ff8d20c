// The comparisons read several positions a step: against a plain reference
// walk, for every pair of bytes, and for long strings at every n, each string
// in a heap block of exactly its length and NUL, so that the sanitizer build
// catches a read past a NUL.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "utl/string.h"

namespace {

bool upper(uint32_t c) {
    return c >= 'A' && c <= 'Z';
}
bool lower(uint32_t c) {
    return c >= 'a' && c <= 'z';
}

// One position at a time, folding one side only when an upper-case letter
// meets a lower-case one.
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

// A copy of s in a block that ends with its NUL.
std::unique_ptr<char[]> exact(const std::string &s) {
    auto p = std::make_unique<char[]>(s.size() + 1);
    std::memcpy(p.get(), s.c_str(), s.size() + 1);
    return p;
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
                const auto pa = exact(a), pb = exact(b);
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
    const std::string alphabet = "aAzZbB@[`{_^\xC0\xE0\xFF";
    for (int k = 0; k < 2000; ++k) {
        std::string a(rng() % 24, ' ');
        for (char &c : a)
            c = alphabet[rng() % alphabet.size()];
        std::string b = a;
        for (char &c : b)
            if (rng() % 3 == 0 && isalpha(static_cast<uint8_t>(c)))
                c = static_cast<char>(c ^ 0x20);
        switch (rng() % 4) {
        case 0:
            b.resize(rng() % (b.size() + 1));
            break;
        case 1:
            if (!b.empty())
                b[rng() % b.size()] = alphabet[rng() % alphabet.size()];
            break;
        default:
            break;
        }
        const auto pa = exact(a), pb = exact(b);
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
