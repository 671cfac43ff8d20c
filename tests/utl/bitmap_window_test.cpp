// Byte-window operations. Every member is driven through one frame of three
// buffers: d (a destination or single bitmap of size bytes), x (a second
// bitmap of size bytes: the large input, the mask or the source) and s (the
// small bitmap, count bytes). Each member is compared with a plain reference
// that applies the whole-bitmap operation and keeps its result inside the
// window only; guard bytes around every buffer show nothing outside is
// written.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/support/guarded.h"
#include "utl/bitmap.h"

namespace {

using Bytes = std::vector<uint8_t>;

using kelvor::test::Guarded;
using kelvor::test::hex;

// --- Plain reference ----------------------------------------------------------

bool valid(uint32_t size, uint32_t count, uint32_t offset) {
    // The sum is taken in 64 bits, so a pair that wraps in 32 bits is still rejected: count 1 at
    // offset UINT32_MAX gives 2^32, not 0. An offset equal to size is valid when count is 0.
    return uint64_t{offset} + uint64_t{count} <= uint64_t{size};
}

// Testing byte >= offset first keeps the subtraction from wrapping, and comparing the distance
// with count avoids forming offset + count. With count 0 no byte is in the window.
bool in_window(size_t byte, uint32_t count, uint32_t offset) {
    return byte >= offset && byte - offset < count;
}

// Tests the eight bits one after another, so 0x0F gives 4.
size_t popcount(uint8_t v) {
    size_t n = 0;
    for (int k = 0; k < 8; ++k)
        n += (v >> k) & 1;
    return n;
}

// The small bitmap laid over a whole bitmap of size bytes, 0 outside.
Bytes widen(const Bytes &s, uint32_t size, uint32_t count, uint32_t offset) {
    // Needs a valid window and at least count bytes in s, or the writes below run past w. For
    // example {0x81, 0x40} with size 4 and offset 1 becomes 00 81 40 00.
    Bytes w(size, 0);
    for (uint32_t i = 0; i < count; ++i)
        w[offset + i] = s[i];
    return w;
}

// d takes the whole-bitmap result on the window bytes only.
void keep_window(Bytes &d, const Bytes &whole, uint32_t count, uint32_t offset) {
    // The bytes of d outside the window keep their old values, which is how the references express
    // that a member leaves them alone. whole must have at least as many bytes as d.
    for (size_t i = 0; i < d.size(); ++i) {
        if (in_window(i, count, offset))
            d[i] = whole[i];
    }
}

// What a member does, written without windows: the frame before, and the
// frame after with the result. The reference is only run on a valid window.
struct Frame {
    // d and x hold size bytes each and s holds count bytes when the window is valid. A buffer that
    // a member does not take may be empty.
    Bytes d, x, s;
};
using Reference = uint32_t (*)(Frame &f, uint32_t size, uint32_t count, uint32_t offset);

template <typename Byte>
Bytes whole(uint32_t size, Byte fn) {
    // The operators promote bytes to int, so ~0x0F is a negative number. The cast below keeps its
    // low eight bits, 0xF0.
    Bytes r(size);
    for (uint32_t i = 0; i < size; ++i)
        r[i] = static_cast<uint8_t>(fn(i));
    return r;
}

// --- The members on the frame -----------------------------------------------

using Call = uint32_t (*)(uint8_t *d, uint8_t *x, uint8_t *s, uint32_t size, uint32_t count,
                          uint32_t offset);

// One row ties a member to its reference. The call lambda adapts the member's own parameter list
// to the common one and leaves the buffers it does not use unnamed; neither lambda captures
// anything, so both convert to plain function pointers.
struct Op {
    const char *name;
    Call call;
    Reference reference;
    // The property test runs such a member a second time with d passed as x too. The reference
    // must hold for that case as well, with x equal to d at the start.
    bool d_may_be_x; // the destination may be given as its same-size input
};

// Tests find rows by name through op_named or walk the whole table. A new row also needs an entry
// in the expectations of CountZeroAtEveryValidOffset, which compares the two sizes.
const Op kOps[] = {
    {"Or_2ListDiffSize",
     [](uint8_t *d, uint8_t *, uint8_t *s, uint32_t n, uint32_t c, uint32_t o) {
         // Here d is both an input and the destination, and x is not passed.
         return UTL_BITMAP_Or_2ListDiffSize(d, s, n, c, o);
     },
     [](Frame &f, uint32_t n, uint32_t c, uint32_t o) {
         const Bytes w = widen(f.s, n, c, o);
         keep_window(f.d, whole(n, [&](uint32_t i) { return f.d[i] | w[i]; }), c, o);
         return 1u;
     },
     false},
    {"And_2ListDiffSize",
     [](uint8_t *d, uint8_t *x, uint8_t *s, uint32_t n, uint32_t c, uint32_t o) {
         return UTL_BITMAP_And_2ListDiffSize(d, x, s, n, c, o);
     },
     [](Frame &f, uint32_t n, uint32_t c, uint32_t o) {
         const Bytes w = widen(f.s, n, c, o);
         // The inputs are x and the small bitmap, while bytes outside the window keep what d held,
         // not what x holds. With x byte 0xF0 and small byte 0x3C the result is 0x30.
         keep_window(f.d, whole(n, [&](uint32_t i) { return f.x[i] & w[i]; }), c, o);
         return 1u;
     },
     true},
    {"Xor_2ListDiffSize",
     [](uint8_t *d, uint8_t *x, uint8_t *s, uint32_t n, uint32_t c, uint32_t o) {
         return UTL_BITMAP_Xor_2ListDiffSize(d, x, s, n, c, o);
     },
     [](Frame &f, uint32_t n, uint32_t c, uint32_t o) {
         const Bytes w = widen(f.s, n, c, o);
         // For x bytes F0 0F and small bytes 3C 3C the window becomes CC 33.
         keep_window(f.d, whole(n, [&](uint32_t i) { return f.x[i] ^ w[i]; }), c, o);
         return 1u;
     },
     true},
    {"Maskout_ListDiffSize",
     [](uint8_t *d, uint8_t *x, uint8_t *s, uint32_t n, uint32_t c, uint32_t o) {
         return UTL_BITMAP_Maskout_ListDiffSize(d, x, s, n, c, o);
     },
     [](Frame &f, uint32_t n, uint32_t c, uint32_t o) {
         const Bytes w = widen(f.s, n, c, o);
         // Removes from x the items present in the small bitmap: 0xF0 & ~0x3C is 0xF0 & 0xC3,
         // which is 0xC0.
         keep_window(f.d, whole(n, [&](uint32_t i) { return f.x[i] & ~w[i]; }), c, o);
         return 1u;
     },
     true},
    {"Not_DiffSize",
     [](uint8_t *d, uint8_t *, uint8_t *, uint32_t n, uint32_t c, uint32_t o) {
         return UTL_BITMAP_Not_DiffSize(d, n, c, o);
     },
     [](Frame &f, uint32_t n, uint32_t c, uint32_t o) {
         // Only the window is inverted; an item outside it keeps its state.
         keep_window(f.d, whole(n, [&](uint32_t i) { return ~f.d[i]; }), c, o);
         return 1u;
     },
     false},
    {"Set_ListDiffSize",
     [](uint8_t *d, uint8_t *, uint8_t *s, uint32_t n, uint32_t c, uint32_t o) {
         return UTL_BITMAP_Set_ListDiffSize(d, s, n, c, o);
     },
     [](Frame &f, uint32_t n, uint32_t c, uint32_t o) {
         // A plain overwrite rather than a union: items that d had in the window and s lacks are
         // gone afterwards.
         keep_window(f.d, widen(f.s, n, c, o), c, o);
         return 1u;
     },
     false},
    {"Get_ListDiffSize",
     [](uint8_t *, uint8_t *x, uint8_t *s, uint32_t n, uint32_t c, uint32_t o) {
         // The one row whose destination is s. x is the source, and d is not passed.
         return UTL_BITMAP_Get_ListDiffSize(x, s, n, c, o);
     },
     [](Frame &f, uint32_t, uint32_t c, uint32_t o) {
         // s is written from its own byte 0 while x is read from byte o, so 11223344 with count 2
         // and offset 1 gives 2233.
         for (uint32_t i = 0; i < c; ++i)
             f.s[i] = f.x[o + i];
         return 1u;
     },
     false},
    {"Clear_ListDiffSize",
     [](uint8_t *d, uint8_t *, uint8_t *, uint32_t n, uint32_t c, uint32_t o) {
         return UTL_BITMAP_Clear_ListDiffSize(d, n, c, o);
     },
     [](Frame &f, uint32_t n, uint32_t c, uint32_t o) {
         // The all-zero whole bitmap is taken on the window only, so bytes before and after it
         // survive.
         keep_window(f.d, Bytes(n, 0), c, o);
         return 1u;
     },
     false},
    {"Is_OverlapDiffSize",
     [](uint8_t *, uint8_t *x, uint8_t *s, uint32_t n, uint32_t c, uint32_t o) {
         return UTL_BITMAP_Is_OverlapDiffSize(x, s, n, c, o);
     },
     [](Frame &f, uint32_t n, uint32_t c, uint32_t o) {
         // The widened bitmap is 0 outside the window, so the loop over all n bytes can find an
         // overlap only inside it. With count 0 the answer is 0, the same value an invalid window
         // returns.
         const Bytes w = widen(f.s, n, c, o);
         uint32_t any = 0;
         for (uint32_t i = 0; i < n; ++i)
             any |= (f.x[i] & w[i]) != 0;
         return any;
     },
     false},
    {"Get_MembersDiffSize",
     [](uint8_t *, uint8_t *x, uint8_t *, uint32_t n, uint32_t c, uint32_t o) {
         return UTL_BITMAP_Get_MembersDiffSize(x, n, c, o);
     },
     [](Frame &f, uint32_t n, uint32_t c, uint32_t o) {
         // A valid window with no items and an invalid window both give 0, so the result alone
         // does not tell them apart.
         size_t members = 0;
         for (uint32_t i = 0; i < n; ++i)
             members += in_window(i, c, o) ? popcount(f.x[i]) : 0;
         return static_cast<uint32_t>(members);
     },
     false},
    {"Get_ListSpecificSize",
     [](uint8_t *d, uint8_t *x, uint8_t *, uint32_t n, uint32_t c, uint32_t o) {
         return UTL_BITMAP_Get_ListSpecificSize(d, x, n, c, o);
     },
     [](Frame &f, uint32_t n, uint32_t c, uint32_t o) {
         // Unlike the other members that write d, this one defines all of it: bytes outside the
         // window become 0 instead of keeping their value. A valid window with count 0 therefore
         // clears d completely.
         f.d = whole(n, [&](uint32_t i) { return in_window(i, c, o) ? f.x[i] : 0; });
         return 1u;
     },
     false},
    {"Maskout_ListSpecificSize",
     [](uint8_t *d, uint8_t *x, uint8_t *, uint32_t n, uint32_t c, uint32_t o) {
         return UTL_BITMAP_Maskout_ListSpecificSize(d, x, n, c, o);
     },
     [](Frame &f, uint32_t n, uint32_t c, uint32_t o) {
         // The mask x has the same size as d and is read at the same byte index, not from its byte
         // 0. When d is also x, the window becomes 0.
         keep_window(f.d, whole(n, [&](uint32_t i) { return f.d[i] & ~f.x[i]; }), c, o);
         return 1u;
     },
     true},
    {"Or_2ListSpecificSize",
     [](uint8_t *d, uint8_t *x, uint8_t *, uint32_t n, uint32_t c, uint32_t o) {
         return UTL_BITMAP_Or_2ListSpecificSize(d, x, n, c, o);
     },
     [](Frame &f, uint32_t n, uint32_t c, uint32_t o) {
         // The source x is read at the same index as d. When d is also x, the frame does not
         // change.
         keep_window(f.d, whole(n, [&](uint32_t i) { return f.d[i] | f.x[i]; }), c, o);
         return 1u;
     },
     true},
    {"Get_MembersExceptSpecificSize",
     [](uint8_t *, uint8_t *x, uint8_t *, uint32_t n, uint32_t c, uint32_t o) {
         return UTL_BITMAP_Get_MembersExceptSpecificSize(x, n, c, o);
     },
     [](Frame &f, uint32_t n, uint32_t c, uint32_t o) {
         // The complement of Get_MembersDiffSize: with count 0 every item of x is counted, and
         // with a window over the whole bitmap none is. An invalid window returns 0, not the full
         // count.
         size_t members = 0;
         for (uint32_t i = 0; i < n; ++i)
             members += in_window(i, c, o) ? 0 : popcount(f.x[i]);
         return static_cast<uint32_t>(members);
     },
     false},
};

// A linear search by exact text. An unknown name records a failure and then returns the first row,
// because the reference must refer to something; the test goes on but has already failed.
const Op &op_named(const std::string &name) {
    for (const auto &op : kOps) {
        if (name == op.name)
            return op;
    }
    ADD_FAILURE() << "no member " << name;
    return kOps[0];
}

// Runs a member on guarded copies of the frame; with alias, d is passed in
// the place of x as well. Returns the result and leaves the frame's bytes in
// *after (d for both when aliased).
uint32_t run(const Op &op, const Frame &before, bool alias, uint32_t size, uint32_t count,
             uint32_t offset, Frame *after) {
    // The member works on copies, so before stays available for comparison and for messages. With
    // alias the separate x buffer is still built and its guards are still checked, but the member
    // never receives it.
    Guarded d(before.d), x(before.x), s(before.s);
    const uint32_t r =
        op.call(d.data(), alias ? d.data() : x.data(), s.data(), size, count, offset);
    // These are EXPECT checks because the fatal ASSERT forms can be used only in functions that
    // return void.
    EXPECT_TRUE(d.guards_intact()) << op.name << ": written outside d";
    EXPECT_TRUE(x.guards_intact()) << op.name << ": written outside x";
    EXPECT_TRUE(s.guards_intact()) << op.name << ": written outside s";
    *after = {d.bytes(), alias ? d.bytes() : x.bytes(), s.bytes()};
    return r;
}

// Puts the full input frame into the message, so a failing random case can be repeated from its
// text alone.
std::string describe(const Op &op, const Frame &f, uint32_t size, uint32_t count, uint32_t offset) {
    return std::string(op.name) + " size " + std::to_string(size) + " count " +
           std::to_string(count) + " offset " + std::to_string(offset) + " d " + hex(f.d) + " x " +
           hex(f.x) + " s " + hex(f.s);
}

// --- Worked examples ----------------------------------------------------------

// Bytes from hex text, two digits a byte: "0FF0" is {0x0F, 0xF0}.
Bytes from_hex(const char *text) {
    Bytes b;
    // p[1] is read only when p[0] is not the NUL, so the loop does not step past the end of the
    // text, and a single leftover digit is ignored. An empty text gives an empty buffer, used for
    // parameters the member does not take.
    for (const char *p = text; p[0] != '\0' && p[1] != '\0'; p += 2)
        b.push_back(static_cast<uint8_t>(std::stoul(std::string(p, 2), nullptr, 16)));
    return b;
}

TEST(BitmapWindowTest, Examples) {
    // The frame before (d, x, s in hex) and d and s after; x never changes.
    struct Case {
        const char *op, *d, *x, *s;
        uint32_t size, count, offset, result;
        const char *d_after, *s_after;
    };
    // In the member counts, FF, 0F and 01 hold 8, 4 and 1 items, 13 in total; leaving out byte 1
    // gives 9 and leaving out byte 2 gives 12. Count 2 at offset 2 exceeds size 3, so the result
    // is 0. Likewise Get_ListSpecificSize with count 3 at offset 1 returns 0 and keeps d at
    // 123456.
    const Case cases[] = {
        // Small items 1, 8 and 10 become large items 9, 16 and 18.
        {"Or_2ListDiffSize", "00000000", "", "8140", 4, 2, 1, 1, "00814000", "8140"},
        {"And_2ListDiffSize", "AAAAAAAA", "FFF00FFF", "3C3C", 4, 2, 1, 1, "AA300CAA", "3C3C"},
        {"Xor_2ListDiffSize", "AAAAAAAA", "FFF00FFF", "3C3C", 4, 2, 1, 1, "AACC33AA", "3C3C"},
        {"Maskout_ListDiffSize", "AAAAAAAA", "FFF00FFF", "3C3C", 4, 2, 1, 1, "AAC003AA", "3C3C"},
        {"Get_ListDiffSize", "", "11223344", "0000", 4, 2, 1, 1, "", "2233"},
        {"Set_ListDiffSize", "000000", "", "C0", 3, 1, 2, 1, "0000C0", "C0"},
        {"Not_DiffSize", "0FF000", "", "", 3, 2, 1, 1, "0F0FFF", ""},
        {"Clear_ListDiffSize", "0FF0FF", "", "", 3, 1, 2, 1, "0FF000", ""},
        // The last byte is inside a window.
        {"Clear_ListDiffSize", "FFFFFFFF", "", "", 4, 1, 3, 1, "FFFFFF00", ""},
        {"Is_OverlapDiffSize", "", "001000", "30", 3, 1, 1, 1, "", "30"},
        {"Is_OverlapDiffSize", "", "001000", "30", 3, 1, 2, 0, "", "30"},
        {"Is_OverlapDiffSize", "", "001000", "", 3, 0, 1, 0, "", ""},
        {"Get_ListSpecificSize", "123456", "FFFFFF", "", 3, 1, 1, 1, "00FF00", ""},
        {"Get_ListSpecificSize", "123456", "FFFFFF", "", 3, 0, 1, 1, "000000", ""},
        {"Get_ListSpecificSize", "123456", "FFFFFF", "", 3, 3, 1, 0, "123456", ""},
        {"Maskout_ListSpecificSize", "FFFFFF", "0F0F0F", "", 3, 2, 1, 1, "FFF0F0", ""},
        {"Or_2ListSpecificSize", "000100", "808080", "", 3, 1, 1, 1, "008100", ""},
        {"Get_MembersDiffSize", "", "FF0F01", "", 3, 2, 1, 5, "", ""},
        {"Get_MembersDiffSize", "", "FF0F01", "", 3, 0, 1, 0, "", ""},
        {"Get_MembersExceptSpecificSize", "", "FF0F01", "", 3, 1, 1, 9, "", ""},
        {"Get_MembersExceptSpecificSize", "", "FF0F01", "", 3, 1, 0, 5, "", ""},
        {"Get_MembersExceptSpecificSize", "", "FF0F01", "", 3, 1, 2, 12, "", ""},
        {"Get_MembersExceptSpecificSize", "", "FF0F01", "", 3, 0, 0, 13, "", ""},
        {"Get_MembersExceptSpecificSize", "", "FF0F01", "", 3, 0, 3, 13, "", ""},
        {"Get_MembersExceptSpecificSize", "", "FF0F01", "", 3, 3, 0, 0, "", ""},
        {"Get_MembersExceptSpecificSize", "", "FF0F01", "", 3, 2, 2, 0, "", ""},
    };
    for (const auto &c : cases) {
        const Op &op = op_named(c.op);
        const Frame before{from_hex(c.d), from_hex(c.x), from_hex(c.s)};
        SCOPED_TRACE(describe(op, before, c.size, c.count, c.offset));
        Frame after;
        EXPECT_EQ(run(op, before, false, c.size, c.count, c.offset, &after), c.result);
        EXPECT_EQ(after.d, from_hex(c.d_after));
        EXPECT_EQ(after.x, before.x);
        EXPECT_EQ(after.s, from_hex(c.s_after));
    }
}

// --- Window limits ----------------------------------------------------------

// A frame of random bytes for a bitmap of size bytes and a small one of
// small_size bytes.
Frame random_frame(std::mt19937 &rng, uint32_t size, uint32_t small_size) {
    // kind selects how each byte is made: one value in four gives 0x00, one gives 0xFF, and the
    // other two draw a random byte. Full and empty bytes are thus far more frequent than with
    // uniform bytes.
    std::uniform_int_distribution<int> kind(0, 3), any(0, 255);
    auto fill = [&](uint32_t n) {
        Bytes b(n);
        for (auto &v : b) {
            const int k = kind(rng);
            // The generator is drawn a second time only for kinds 2 and 3, so the number of draws
            // depends on the values already drawn.
            v = static_cast<uint8_t>(k == 0 ? 0x00 : k == 1 ? 0xFF : any(rng));
        }
        return b;
    };
    // Elements of a braced list are evaluated left to right, so the draws go to d, x and s in that
    // order and a fixed seed gives the same frame again.
    return {fill(size), fill(size), fill(small_size)};
}

TEST(BitmapWindowTest, InvalidWindowsReturnZeroAndTouchNothing) {
    struct Window {
        uint32_t size, count, offset;
    };
    // The first rows miss without wrapping: an empty window may start at byte 4 of 4 but not at
    // byte 5. In the wrapping rows a 32-bit sum would pass: for size 70, 0xFFFFFFFC + 8 becomes 4,
    // and for size 4, 0x80000000 twice becomes 0.
    const Window windows[] = {
        {4, 1, 4},
        {4, 0, 5},
        {4, 5, 0},
        {4, 3, 2},
        {0, 1, 0},
        {0, 0, 1},
        // Sums that wrap past 2^32 onto a small value.
        {4, 1, UINT32_MAX},
        {4, UINT32_MAX, 1},
        {4, 2, UINT32_MAX},
        {4, 0x80000000u, 0x80000000u},
        {70, 0xFFFFFFFCu, 8},
        {UINT32_MAX, 1, UINT32_MAX},
        {UINT32_MAX, UINT32_MAX, 1},
        {4, UINT32_MAX, UINT32_MAX},
        {4, 0, UINT32_MAX},
        {4, UINT32_MAX, 0},
    };
    std::mt19937 rng(110);
    for (const auto &w : windows) {
        // Nothing is read either: buffers far smaller than the window claims.
        const Frame before = random_frame(rng, 4, 4);
        for (const auto &op : kOps) {
            SCOPED_TRACE(describe(op, before, w.size, w.count, w.offset));
            Frame after;
            EXPECT_EQ(run(op, before, false, w.size, w.count, w.offset, &after), 0u);
            // This matters most for Get_ListSpecificSize, which writes every byte of d when the
            // window is valid but must leave all of them alone here.
            EXPECT_EQ(after.d, before.d);
            EXPECT_EQ(after.x, before.x);
            EXPECT_EQ(after.s, before.s);
        }
    }
}

TEST(BitmapWindowTest, CountZeroAtEveryValidOffset) {
    struct Expect {
        const char *op;
        uint32_t result; // kWhole: every member of x
        bool clears_d;
    };
    // A marker rather than a result; the comparison below replaces it with the item count of x.
    constexpr uint32_t kWhole = UINT32_MAX;
    const Expect expects[] = {
        {"Or_2ListDiffSize", 1, false},     {"And_2ListDiffSize", 1, false},
        {"Xor_2ListDiffSize", 1, false},    {"Maskout_ListDiffSize", 1, false},
        {"Not_DiffSize", 1, false},         {"Set_ListDiffSize", 1, false},
        {"Get_ListDiffSize", 1, false},     {"Clear_ListDiffSize", 1, false},
        {"Is_OverlapDiffSize", 0, false},   {"Get_MembersDiffSize", 0, false},
        {"Get_ListSpecificSize", 1, true},  {"Maskout_ListSpecificSize", 1, false},
        {"Or_2ListSpecificSize", 1, false}, {"Get_MembersExceptSpecificSize", kWhole, false},
    };
    // A fatal check, so a member added to kOps without an expectation here stops the test before
    // the loop.
    ASSERT_EQ(std::size(expects), std::size(kOps));
    // x holds 8 + 4 + 1 + 1 = 14 items, the value expected where the result is kWhole. s is empty,
    // as fits a count of 0.
    const Frame before{{0x12, 0x34, 0x56, 0x78}, {0xFF, 0x0F, 0x01, 0x80}, {}};
    for (const auto &e : expects) {
        const Op &op = op_named(e.op);
        // Offset 4 equals the size and is still valid, since 4 + 0 does not exceed 4.
        for (uint32_t offset = 0; offset <= 4; ++offset) {
            SCOPED_TRACE(describe(op, before, 4, 0, offset));
            Frame after;
            EXPECT_EQ(run(op, before, false, 4, 0, offset, &after),
                      e.result == kWhole ? 14u : e.result);
            EXPECT_EQ(after.d, e.clears_d ? Bytes(4, 0) : before.d);
            EXPECT_EQ(after.x, before.x);
        }
    }
}

// --- Properties -------------------------------------------------------------

struct Window {
    // The size is left out because the loops that use these windows already hold it as n. The
    // struct of the same name above is local to its test.
    uint32_t count, offset;
};

// Valid windows, windows that end at the last byte, and invalid ones that
// miss by one or wrap around 2^32.
std::vector<Window> windows_for(std::mt19937 &rng, uint32_t n) {
    // Both ends are included, so upto(0) gives 0 and the function works for an empty bitmap.
    auto upto = [&](uint32_t hi) { return std::uniform_int_distribution<uint32_t>(0, hi)(rng); };
    std::vector<Window> w;
    for (int i = 0; i < 4; ++i) {
        const uint32_t c = upto(n);
        // Drawing the offset from 0 to n - c keeps count + offset within n, so these four windows
        // are valid for every n.
        w.push_back({c, upto(n - c)});
    }
    const uint32_t c = upto(n);
    w.push_back({c, n - c}); // ends at the last byte
    // The whole bitmap and the empty window just past its last byte, both valid; for n = 0 they
    // are the same window.
    w.push_back({n, 0});
    w.push_back({0, n});
    w.push_back({c + 1, n - c}); // one past the end
    // Invalid although it covers no byte, because its start already lies beyond the end.
    w.push_back({0, n + 1});
    w.push_back({n + 1, 0});
    const uint32_t k = upto(n);
    // Modulo 2^32 the sum of the pair is k, which is at most n, so a 32-bit check would accept it.
    // With n = 4, c = 2 and k = 3 the count is 4294967292 and the offset is 7: the true sum is
    // 2^32 + 3.
    w.push_back({k - c - 1 - n, c + 1 + n}); // wraps to k
    // The same pair swapped, so that the offset is the huge value instead of the count.
    w.push_back({c + 1 + n, k - c - 1 - n});
    w.push_back({UINT32_MAX, UINT32_MAX});
    return w;
}

TEST(BitmapWindowTest, EveryMemberIsTheWholeOperationRestrictedToTheWindow) {
    const uint32_t seed = 20150928;
    std::mt19937 rng(seed);
    // These count windows, not member calls. Each of the 71 sizes brings seven valid and six
    // invalid windows, 497 and 426 in all, which is why both limits of 400 at the end hold.
    size_t valid_runs = 0, invalid_runs = 0;
    for (uint32_t n = 0; n <= 70; ++n) {
        for (const Window &w : windows_for(rng, n)) {
            const bool ok = valid(n, w.count, w.offset);
            // The small bitmap is count bytes; for an invalid window it is
            // never touched, so a few bytes stand in for it.
            const Frame before = random_frame(rng, n, ok ? w.count : 3);
            for (const auto &op : kOps) {
                for (bool alias : {false, true}) {
                    if (alias && !op.d_may_be_x)
                        continue;
                    // For an invalid window the expectation stays as it is here, an unchanged
                    // frame with result 0.
                    Frame expected = before;
                    // The aliased member sees d in both places, so the reference must start with x
                    // equal to d.
                    if (alias)
                        expected.x = expected.d;
                    uint32_t result = 0;
                    if (ok) {
                        // The reference works on two equal vectors instead of one shared buffer.
                        // This matches the aliased call because its result is complete before any
                        // byte of d is replaced.
                        result = op.reference(expected, n, w.count, w.offset);
                        if (alias)
                            expected.x = expected.d;
                    }
                    Frame after;
                    const uint32_t got = run(op, before, alias, n, w.count, w.offset, &after);
                    const std::string at = "seed " + std::to_string(seed) + " alias " +
                                           std::to_string(alias) + " " +
                                           describe(op, before, n, w.count, w.offset);
                    // The ASSERT forms end the test at the first mismatch, so the message
                    // describes one failing case.
                    ASSERT_EQ(got, result) << at;
                    ASSERT_EQ(after.d, expected.d) << at;
                    // For Get_ListDiffSize this compares the result; for the other members it
                    // shows that the small bitmap was only read.
                    ASSERT_EQ(after.s, expected.s) << at;
                    if (!alias) {
                        // x is an input of every member. When aliased it is d itself, which has
                        // been compared already.
                        ASSERT_EQ(after.x, before.x) << at;
                    }
                }
            }
            (ok ? valid_runs : invalid_runs)++;
        }
    }
    // Both kinds of window were tried in numbers.
    EXPECT_GT(valid_runs, 400u);
    EXPECT_GT(invalid_runs, 400u);
}

TEST(BitmapWindowTest, MembersInsideAndOutsideAddUpToAll) {
    const uint32_t seed = 4095;
    std::mt19937 rng(seed);
    for (uint32_t n = 0; n <= 70; ++n) {
        for (const Window &w : windows_for(rng, n)) {
            // For an invalid window both members return 0, which would not add up to the total of
            // a bitmap that has items.
            if (!valid(n, w.count, w.offset))
                continue;
            // Only the x part of the frame is used, so the small bitmap is asked for with 0 bytes.
            Guarded b(random_frame(rng, n, 0).x);
            size_t total = 0;
            for (uint8_t v : b.bytes())
                total += popcount(v);
            // Each item lies either inside or outside the window, so the two results must share
            // out the total with no item lost or counted twice, including for empty windows and a
            // window over the whole bitmap.
            EXPECT_EQ(UTL_BITMAP_Get_MembersDiffSize(b.data(), n, w.count, w.offset) +
                          UTL_BITMAP_Get_MembersExceptSpecificSize(b.data(), n, w.count, w.offset),
                      total)
                << "seed " << seed << " size " << n << " count " << w.count << " offset "
                << w.offset << " " << hex(b.bytes());
        }
    }
}

} // namespace
