// Text form of port bitmaps.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/support/guarded.h"
#include "utl/bitmap.h"

namespace {

using Bitmap = std::vector<uint8_t>;

Bitmap bitmap_of(uint32_t size, std::initializer_list<uint32_t> items) {
    Bitmap b(size, 0);
    for (uint32_t i : items)
        b.at((i - 1) / 8) |= static_cast<uint8_t>(0x80u >> ((i - 1) % 8));
    return b;
}

// Plain reference: walk the items one by one and write each maximal run.
std::vector<std::string> reference_pieces(const Bitmap &b) {
    std::vector<std::string> pieces;
    const uint32_t n = static_cast<uint32_t>(b.size()) * 8;
    auto set = [&](uint32_t i) { return (b[(i - 1) / 8] & (0x80u >> ((i - 1) % 8))) != 0; };
    for (uint32_t i = 1; i <= n;) {
        if (!set(i)) {
            ++i;
            continue;
        }
        uint32_t last = i;
        while (last + 1 <= n && set(last + 1))
            ++last;
        pieces.push_back(last == i ? std::to_string(i)
                                   : std::to_string(i) + "-" + std::to_string(last));
        i = last + 1;
    }
    return pieces;
}

std::string join(const std::vector<std::string> &pieces, size_t count) {
    std::string s;
    for (size_t k = 0; k < count; ++k)
        s += (k ? "," : "") + pieces[k];
    return s;
}

// The longest prefix made of whole pieces that fits in limit characters.
std::string reference_cut(const std::vector<std::string> &pieces, size_t limit) {
    size_t k = 0, len = 0;
    for (; k < pieces.size() && len + (k ? 1 : 0) + pieces[k].size() <= limit; ++k)
        len += (k ? 1 : 0) + pieces[k].size();
    return join(pieces, k);
}

// Formats into a heap buffer of exactly the expected length + 1, so ASan
// catches a write past the text's NUL.
std::string format_exact(const Bitmap &b, size_t expected_len) {
    auto out = std::make_unique<char[]>(expected_len + 1);
    char *r = UTL_BITMAP_To_PortString(b.data(), static_cast<uint32_t>(b.size()), out.get());
    EXPECT_EQ(r, out.get());
    return std::string(out.get(), strnlen(out.get(), expected_len + 1));
}

// Runs of two items with one clear item between them: the longest text.
Bitmap longest(uint32_t size) {
    Bitmap b(size, 0);
    for (uint32_t i = 1; i <= 8 * size; ++i)
        if (i % 3 != 0)
            b[(i - 1) / 8] |= static_cast<uint8_t>(0x80u >> ((i - 1) % 8));
    return b;
}

TEST(BitmapText, PortSets) {
    struct Case {
        std::initializer_list<uint32_t> items;
        const char *text;
    };
    const Case cases[] = {
        {{}, ""},
        {{1}, "1"},
        {{1, 2}, "1-2"},
        {{1, 2, 3}, "1-3"},
        {{1, 3}, "1,3"},
        {{1, 3, 4}, "1,3-4"},
        {{2, 3, 5, 6}, "2-3,5-6"},
        {{1, 2, 3, 5, 7, 8, 9}, "1-3,5,7-9"},
        {{1, 2, 4, 5, 7}, "1-2,4-5,7"},
        {{24}, "24"},
        {{23, 24}, "23-24"},
        {{8, 9}, "8-9"},
        {{1, 16, 17, 24}, "1,16-17,24"},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24},
         "1-24"},
    };
    for (const Case &c : cases) {
        const Bitmap b = bitmap_of(3, c.items);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(format_exact(b, strlen(c.text)), c.text);
        EXPECT_STREQ(UTL_BITMAP_ToStr(b.data(), 3), c.text);
    }
}

TEST(BitmapText, SizesAndNull) {
    // A run across a byte boundary, items beyond 8 * size never shown.
    EXPECT_EQ(format_exact(bitmap_of(2, {8, 9}), 3), "8-9");
    EXPECT_EQ(format_exact(Bitmap(1, 0xFF), 3), "1-8");

    char out[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(UTL_BITMAP_To_PortString(nullptr, 0, out), out);
    EXPECT_EQ(out[0], '\0');
    EXPECT_EQ(out[1], 'x');
    EXPECT_STREQ(UTL_BITMAP_ToStr(nullptr, 0), "");

    const uint8_t b[1] = {0x80};
    EXPECT_EQ(UTL_BITMAP_To_PortString(b, 1, nullptr), nullptr);
}

// Numbers of one to eight digits, at each change of length, alone and as
// the ends of runs, in a bitmap of items up to 10^7 + 8.
TEST(BitmapText, NumbersOfEveryLength) {
    Bitmap b(1250001, 0);
    auto set = [&](uint32_t i) {
        b.at((i - 1) / 8) |= static_cast<uint8_t>(0x80u >> ((i - 1) % 8));
    };
    for (uint32_t p = 10; p <= 10000000; p *= 10) {
        set(p - 1);
        set(p);
        set(p + 2);
        set(p + 3);
        set(p + 5);
    }
    for (uint32_t i : {1u, 1234567u, 10000008u})
        set(i);
    const std::vector<std::string> pieces = reference_pieces(b);
    const std::string want = join(pieces, pieces.size());
    EXPECT_EQ(format_exact(b, want.size()), want);
}

TEST(BitmapText, LongestTexts) {
    const struct {
        uint32_t size;
        size_t len;
    } cases[] = {{3, 41}, {8, 122}, {15, 247}, {16, 271}, {512, 12916}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size);
        const Bitmap b = longest(c.size);
        const std::string text = format_exact(b, c.len);
        EXPECT_EQ(text.size(), c.len);
        EXPECT_EQ(text, join(reference_pieces(b), reference_pieces(b).size()));
    }
    EXPECT_EQ(format_exact(longest(3), 41), "1-2,4-5,7-8,10-11,13-14,16-17,19-20,22-23");
}

// The static buffer holds 254 characters: a longer text ends after the last
// whole piece that fits, and a range is never cut down to its first item.
TEST(BitmapText, ToStrCutsAtPieceBoundaries) {
    struct Case {
        const char *name;
        std::vector<uint32_t> items;
        size_t shown; // characters of the result
    };
    std::vector<uint32_t> singles; // 101, 103, ... 63 three-digit pieces
    for (uint32_t i = 0; i < 63; ++i)
        singles.push_back(101 + 2 * i);
    auto with = [&](std::vector<uint32_t> head, size_t keep, std::vector<uint32_t> tail) {
        head.insert(head.end(), singles.begin(), singles.begin() + keep);
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const Case cases[] = {
        {"exactly 254", with({10}, 63, {}), 254},
        {"255, last single dropped", with({1, 2}, 63, {}), 251},
        {"last range dropped whole", with({10}, 62, {300, 301}), 250},
        {"range ending at 254", with({10}, 61, {300, 301}), 254},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap b(40, 0);
        for (uint32_t i : c.items)
            b[(i - 1) / 8] |= static_cast<uint8_t>(0x80u >> ((i - 1) % 8));
        const auto pieces = reference_pieces(b);
        const std::string shown = UTL_BITMAP_ToStr(b.data(), 40);
        EXPECT_EQ(shown.size(), c.shown);
        EXPECT_EQ(shown, reference_cut(pieces, 254));
    }
}

// 16-byte and 512-byte bitmaps with long texts (the longest, and random
// ones): the result stays in the buffer, ends with a NUL, and reads back to
// the lowest items of the bitmap.
TEST(BitmapText, ToStrShowsTheLowestItems) {
    const uint32_t seed = 42;
    std::mt19937 rng(seed);
    std::vector<Bitmap> maps = {longest(16), longest(512), Bitmap(512, 0xFF), Bitmap(512, 0x55)};
    for (int k = 0; k < 200; ++k) {
        Bitmap b(k % 2 ? 512 : 16);
        const uint32_t density = rng() % 100;
        for (auto &byte : b)
            for (int bit = 0; bit < 8; ++bit)
                byte = static_cast<uint8_t>(byte << 1 | (rng() % 100 < density));
        maps.push_back(b);
    }
    for (size_t m = 0; m < maps.size(); ++m) {
        SCOPED_TRACE(testing::Message() << "seed " << seed << " bitmap " << m);
        const Bitmap &b = maps[m];
        const char *shown = UTL_BITMAP_ToStr(b.data(), static_cast<uint32_t>(b.size()));
        ASSERT_NE(memchr(shown, '\0', 255), nullptr);
        const std::string s = shown;
        const auto pieces = reference_pieces(b);
        EXPECT_EQ(s, reference_cut(pieces, 254));

        // Parse back: exactly the lowest items, as many as were shown.
        auto copy = kelvor::test::exact_copy(s);
        Bitmap back(512, 0);
        EXPECT_EQ(UTL_BITMAP_Parse_Vlanlist(copy.get(), back.data()), 0u);
        const uint32_t n = UTL_BITMAP_Get_Members(back.data(), 512);
        Bitmap lowest(512, 0);
        for (uint32_t i = 1, got = 0; i <= 8 * b.size() && got < n; ++i)
            if (b[(i - 1) / 8] & (0x80u >> ((i - 1) % 8))) {
                lowest[(i - 1) / 8] |= static_cast<uint8_t>(0x80u >> ((i - 1) % 8));
                ++got;
            }
        EXPECT_EQ(back, lowest);
    }
}

// Random bitmaps of 0 to 70 bytes and 512 bytes against the reference.
TEST(BitmapText, MatchesReferenceOnRandomBitmaps) {
    const uint32_t seed = 7;
    std::mt19937 rng(seed);
    for (int k = 0; k < 600; ++k) {
        const uint32_t size = k % 10 == 0 ? 512 : rng() % 71;
        Bitmap b(size);
        const uint32_t density = rng() % 100;
        for (auto &byte : b)
            for (int bit = 0; bit < 8; ++bit)
                byte = static_cast<uint8_t>(byte << 1 | (rng() % 100 < density));
        SCOPED_TRACE(testing::Message() << "seed " << seed << " case " << k << " size " << size);
        const auto pieces = reference_pieces(b);
        const std::string want = join(pieces, pieces.size());
        EXPECT_EQ(format_exact(b, want.size()), want);
        EXPECT_EQ(std::string(UTL_BITMAP_ToStr(b.data(), size)), reference_cut(pieces, 254));
    }
}

} // namespace
