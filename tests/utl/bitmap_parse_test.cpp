// Port-list and VLAN-list parsers.
//
// Every text is handed over as a heap copy of exactly its length + 1, so the
// sanitizer build fails on any read past its NUL.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/support/guarded.h"
#include "utl/bitmap.h"

namespace {

using Bitmap = std::vector<uint8_t>;
using kelvor::test::exact_copy;

struct Range {
    uint32_t first, last;
};

Bitmap bitmap_of(size_t size, const std::vector<Range> &ranges) {
    Bitmap b(size, 0);
    for (const Range &r : ranges)
        for (uint32_t i = r.first; i <= r.last; ++i)
            b.at((i - 1) / 8) |= static_cast<uint8_t>(0x80u >> ((i - 1) % 8));
    return b;
}

std::string items_text(const Bitmap &b) {
    std::string s;
    for (size_t i = 1; i <= 8 * b.size(); ++i)
        if (b[(i - 1) / 8] & (0x80u >> ((i - 1) % 8)))
            s += (s.empty() ? "" : " ") + std::to_string(i);
    return s.empty() ? "none" : s;
}

// Runs a parser on a copy of text with a bitmap full of stale items (which
// must be cleared first); returns the result and the bitmap.
template <typename Parser>
std::pair<uint32_t, Bitmap> parse(Parser parser, const std::string &text, size_t size) {
    auto copy = exact_copy(text);
    Bitmap b(size, 0xA5);
    const uint32_t r = parser(copy.get(), b.data());
    EXPECT_EQ(std::string(copy.get()), text) << "text changed";
    return {r, b};
}

std::pair<uint32_t, Bitmap> port(const std::string &t) {
    return parse(UTL_BITMAP_Parse_Portlist, t, 3);
}
std::pair<uint32_t, Bitmap> vlan(const std::string &t) {
    return parse(UTL_BITMAP_Parse_Vlanlist, t, 512);
}

struct Case {
    std::string text;
    uint32_t port_result;
    std::vector<Range> port_items;
    uint32_t vlan_result;
    std::vector<Range> vlan_items;
};

void check(const Case &c) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    const auto p = port(c.text);
    EXPECT_EQ(p.first, c.port_result) << "port parser";
    EXPECT_EQ(items_text(p.second), items_text(bitmap_of(3, c.port_items))) << "port parser";
    const auto v = vlan(c.text);
    EXPECT_EQ(v.first, c.vlan_result) << "VLAN parser";
    EXPECT_EQ(items_text(v.second), items_text(bitmap_of(512, c.vlan_items))) << "VLAN parser";
}

TEST(BitmapParse, Lists) {
    const Case cases[] = {
        {"5", 0, {{5, 5}}, 0, {{5, 5}}},
        {"1,3", 0, {{1, 1}, {3, 3}}, 0, {{1, 1}, {3, 3}}},
        {"1-3", 0, {{1, 3}}, 0, {{1, 3}}},
        {"1-3,5", 0, {{1, 3}, {5, 5}}, 0, {{1, 3}, {5, 5}}},
        {"1-3,5-7,9", 0, {{1, 3}, {5, 7}, {9, 9}}, 0, {{1, 3}, {5, 7}, {9, 9}}},
        {"1 , 2", 0, {{1, 2}}, 0, {{1, 2}}},
        {"\t1 - 3 ,5\t", 0, {{1, 3}, {5, 5}}, 0, {{1, 3}, {5, 5}}},
        {"1 2", 0, {{1, 1}}, 0, {{1, 1}}},
        {"3-1", 0, {}, 0, {}},
        {"3-1,5", 0, {{5, 5}}, 0, {{5, 5}}},
        {"-1", 0, {{1, 1}}, 0, {{1, 1}}},
        {"-3,5", 0, {{3, 3}, {5, 5}}, 0, {{3, 3}, {5, 5}}},
        {"1,-3", 0, {{1, 1}, {3, 3}}, 0, {{1, 1}, {3, 3}}},
        {"1,,2", 1, {{1, 1}}, 1, {{1, 1}}},
        {",1", 1, {}, 1, {}},
        {",", 1, {}, 1, {}},
        {"1,", 1, {{1, 1}}, 0, {{1, 1}}},
        {"", 1, {}, 0, {}},
        {"1-", 1, {}, 0, {}},
        {"-", 1, {}, 0, {}},
        {"0", 1, {}, 0, {}},
        {"24", 0, {{24, 24}}, 0, {{24, 24}}},
        {"25", 1, {}, 0, {{25, 25}}},
        {"1-24", 0, {{1, 24}}, 0, {{1, 24}}},
        {"1-25", 1, {}, 0, {{1, 25}}},
        {"1-3-5", 2, {}, 0, {{1, 3}}},
        {"1-3-5,7", 2, {}, 0, {{1, 5}, {7, 7}}},
        {"a", 2, {}, 0, {}},
        {"1,a", 2, {{1, 1}}, 0, {{1, 1}}},
        {"1,a,5", 2, {{1, 1}}, 1, {{1, 1}}},
        {"1,2x5,7", 2, {{1, 1}}, 0, {{1, 1}, {5, 5}, {7, 7}}},
        {"1-3x,5", 2, {}, 0, {{5, 5}}},
        {"x-5", 2, {}, 0, {{1, 5}}},
        {"1\n", 2, {}, 0, {{1, 1}}},
        {"010", 0, {{8, 8}}, 0, {{8, 8}}},
        {"08", 1, {}, 0, {}},
        {"10,12h", 2, {{16, 16}}, 0, {{16, 16}, {18, 18}}},
        {"4095", 1, {}, 0, {{4095, 4095}}},
        {"4096", 1, {}, 0, {{4096, 4096}}},
        {"4095,1", 1, {}, 0, {{1, 1}, {4095, 4095}}},
        {"4096,1", 1, {}, 1, {{4096, 4096}}},
        {"4000-4095,5", 1, {}, 0, {{5, 5}, {4000, 4095}}},
        {"1-5000", 1, {}, 0, {{1, 4096}}},
        {"5000", 1, {}, 0, {}},
        {"1,5000", 1, {{1, 1}}, 0, {{1, 1}}},
        {"5000,1", 1, {}, 1, {}},
        {"0-3", 1, {}, 0, {{1, 3}}},
        {"1-2,4-5,7-8,10-11,13-14,16-17,19-20,22-23",
         0,
         {{1, 2}, {4, 5}, {7, 8}, {10, 11}, {13, 14}, {16, 17}, {19, 20}, {22, 23}},
         0,
         {{1, 2}, {4, 5}, {7, 8}, {10, 11}, {13, 14}, {16, 17}, {19, 20}, {22, 23}}},
        // A leading range ending above 4095 sets up to 4096, then fails.
        {"1-2147483647,5", 1, {}, 1, {{1, 4096}}},
        // A leading range ending below its start sets nothing and goes on.
        {"5-2147483648,7", 1, {}, 0, {{7, 7}}},
        {"1-,5", 1, {}, 0, {{5, 5}}},
        // Blanks and tabs only around numbers; other white space is refused.
        {"1,\v2", 2, {{1, 1}}, 0, {{1, 1}, {2, 2}}},
        {"1,\xA0"
         "2",
         2,
         {{1, 1}},
         0,
         {{1, 1}, {2, 2}}},
        // Base 16 for the whole list when it ends with 'h' or 'H', except a
        // number read after a sign.
        {"a-ch", 2, {}, 0, {{10, 12}}},
        {"1,-10H", 2, {{1, 1}}, 0, {{1, 1}, {10, 16}}},
        {"10,12h ", 2, {{10, 10}}, 0, {{10, 10}, {12, 12}}},
        // The 'x' of a leading 0x is an other character, but not in the
        // final item, which is not classified.
        {"0x10,0X11", 2, {}, 0, {{10, 10}, {17, 17}}},
        {"4096,1h", 1, {}, 1, {}},
    };
    for (const Case &c : cases)
        check(c);
}

// An other character before the first comma or hyphen ends the token, as it
// does later in the list.
TEST(BitmapParse, VlanOtherCharacterBeforeFirstSeparator) {
    const Case cases[] = {
        {"x5,7", 2, {}, 0, {{5, 5}, {7, 7}}},
        {"5x3,7", 2, {}, 0, {{3, 3}, {7, 7}}},
        {"5x3-4,7", 2, {}, 0, {{3, 4}, {7, 7}}},
        {"x,7", 2, {}, 1, {}},
    };
    for (const Case &c : cases)
        check(c);
}

// A final range whose start reads as a large negative number, or whose end
// is huge, runs only over items 1 to 4096. Each text is parsed many times:
// a loop over the numbers themselves would take hours and time the test out.
TEST(BitmapParse, RangeLoopsStayWithinSettableItems) {
    const Case cases[] = {
        {"2147483648-3", 1, {}, 0, {{1, 3}}},    {"2147483649-5", 1, {}, 0, {{1, 5}}},
        {"4294967295-2", 1, {}, 0, {{1, 2}}},    {"1,2147483648-4096", 1, {{1, 1}}, 0, {{1, 4096}}},
        {"1-2147483647", 1, {}, 0, {{1, 4096}}}, {"2147483648-2147483647", 1, {}, 0, {{1, 4096}}},
        {"2147483648-3,5", 1, {}, 1, {}},
    };
    for (const Case &c : cases)
        check(c);
    for (int k = 0; k < 1000; ++k)
        for (const Case &c : cases) {
            ASSERT_EQ(vlan(c.text).first, c.vlan_result) << c.text;
            ASSERT_EQ(port(c.text).first, c.port_result) << c.text;
        }
}

// The sets the parsers produce do not depend on the stale content of the
// bitmap, and a failing list keeps what was set before the failure.
TEST(BitmapParse, ClearsFirstKeepsItemsBeforeFailure) {
    Bitmap b(3, 0xFF);
    EXPECT_EQ(UTL_BITMAP_Parse_Portlist(exact_copy("2,30").get(), b.data()), 1u);
    EXPECT_EQ(b, bitmap_of(3, {{2, 2}}));
    Bitmap v(512, 0xFF);
    EXPECT_EQ(UTL_BITMAP_Parse_Vlanlist(exact_copy("2,9999,3").get(), v.data()), 1u);
    EXPECT_EQ(v, bitmap_of(512, {{2, 2}}));
}

// Random bitmaps (sparse, dense, runs, random bytes, the longest text)
// written by the formatter read back to the same items.
TEST(BitmapParse, FormatterTextReadsBack) {
    const uint32_t seed = 3105;
    std::mt19937 rng(seed);
    for (int k = 0; k < 4000; ++k) {
        const size_t size = k % 2 ? 512 : 3;
        Bitmap b(size, 0);
        const int mode = (k / 2) % 5;
        if (mode == 3) {
            for (auto &byte : b)
                byte = static_cast<uint8_t>(rng());
        } else if (mode == 4) {
            for (size_t i = 1; i <= 8 * size; ++i)
                if ((i + k) % 3 != 0)
                    b[(i - 1) / 8] |= static_cast<uint8_t>(0x80u >> ((i - 1) % 8));
        } else {
            // Runs of random length, set with a chance that makes the map
            // sparse (mode 0), dense (1) or half full (2).
            const uint32_t chance = mode == 0 ? 5 : mode == 1 ? 95 : 50;
            const uint32_t max_run = mode == 2 ? 40 : 3;
            for (size_t i = 1; i <= 8 * size;) {
                const size_t run = 1 + rng() % max_run;
                const bool on = rng() % 100 < chance;
                for (size_t n = 0; n < run && i <= 8 * size; ++n, ++i)
                    if (on)
                        b[(i - 1) / 8] |= static_cast<uint8_t>(0x80u >> ((i - 1) % 8));
            }
        }
        std::vector<char> text(13000);
        UTL_BITMAP_To_PortString(b.data(), static_cast<uint32_t>(size), text.data());
        const std::string t = text.data();
        SCOPED_TRACE(testing::Message() << "seed " << seed << " case " << k << " text " << t);

        Bitmap wide(512, 0);
        std::copy(b.begin(), b.end(), wide.begin());
        const auto v = vlan(t);
        EXPECT_EQ(v.first, 0u);
        EXPECT_EQ(v.second, wide);
        if (size == 3) {
            const auto p = port(t);
            EXPECT_EQ(p.first, t.empty() ? 1u : 0u);
            EXPECT_EQ(p.second, b);
        }
    }
}

} // namespace
