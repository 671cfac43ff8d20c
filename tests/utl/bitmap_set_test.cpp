// Whole-bitmap operations: the worked examples, then every operation against
// a plain per-item reference on seeded random bitmaps of 0 to 70 bytes, with
// guard bytes around every buffer and the destination aliased to each input.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/support/guarded.h"
#include "utl/bitmap.h"

namespace {

using Bytes = std::vector<uint8_t>;

using kelvor::test::Guarded;
using kelvor::test::hex;

// About half the bytes come out as 0x00 or 0xFF and the rest take a value from 0 to 255. A second
// number is drawn only in that last case, so the sequence depends on earlier draws, and a failure
// is reproduced by replaying the test from its seed.
Bytes random_bytes(std::mt19937 &rng, size_t n) {
    Bytes b(n);
    // Mostly sparse or dense bytes, so that tests decide late as well as early.
    std::uniform_int_distribution<int> kind(0, 3), any(0, 255);
    for (auto &v : b) {
        const int k = kind(rng);
        v = static_cast<uint8_t>(k == 0 ? 0x00 : k == 1 ? 0xFF : any(rng));
    }
    return b;
}

// Reference: item n (from 1) of a bitmap, read one bit at a time.
bool item(const Bytes &b, size_t n) {
    // Item 1 is the top bit of byte 0. Item 10 gives byte (10 - 1) / 8 = 1 and shift 7 - 1 = 6,
    // the 0x40 bit. n must be at least 1, as n - 1 is unsigned and would wrap, and at most 8 *
    // b.size().
    return (b[(n - 1) / 8] >> (7 - (n - 1) % 8)) & 1;
}
// Writes the position that item() reads and leaves the other bits of the byte alone. It clears as
// well as sets, so the previous content of the bitmap doesn't matter.
void put_item(Bytes &b, size_t n, bool on) {
    const auto mask = static_cast<uint8_t>(0x80 >> ((n - 1) % 8));
    b[(n - 1) / 8] = static_cast<uint8_t>(on ? b[(n - 1) / 8] | mask : b[(n - 1) / 8] & ~mask);
}

// --- Combining operations and the complement -------------------------------

using Combine = void (*)(uint8_t *, const uint8_t *, const uint8_t *, uint32_t);

// States one operation twice: fn works on whole bitmaps with the destination first, per_item gives
// the answer for a single position. The order of first and second matters for Maskout_List, which
// keeps what is in first and not in second.
struct CombineOp {
    const char *name;
    Combine fn;
    bool (*per_item)(bool first, bool second);
};

const CombineOp kCombineOps[] = {
    {"Or_2List", UTL_BITMAP_Or_2List, [](bool a, bool b) { return a || b; }},
    {"And_2List", UTL_BITMAP_And_2List, [](bool a, bool b) { return a && b; }},
    {"Xor_2List", UTL_BITMAP_Xor_2List, [](bool a, bool b) { return a != b; }},
    {"Maskout_List", UTL_BITMAP_Maskout_List, [](bool a, bool b) { return a && !b; }},
    // The complement as a combining operation that ignores its second input.
    {"Not",
     [](uint8_t *d, const uint8_t *a, const uint8_t *, uint32_t n) { UTL_BITMAP_Not(d, a, n); },
     [](bool a, bool) { return !a; }},
};

const CombineOp &combine_op(const std::string &name) {
    for (const auto &op : kCombineOps) {
        if (name == op.name)
            return op;
    }
    // An unknown name fails the test but still yields a valid reference, so the caller can carry
    // on without a null check.
    ADD_FAILURE() << "no operation " << name;
    return kCombineOps[0];
}

// Where the result goes: a buffer of its own, or over one of the inputs.
enum class Into { kOwn, kFirst, kSecond };

// Runs op on copies of first and second (both of size bytes) and returns
// the destination's bytes; a failure if anything outside was written, or an
// input that is not the destination changed.
Bytes combine(const CombineOp &op, const Bytes &first, const Bytes &second, Into into,
              const Bytes &old_destination) {
    // The third buffer exists even when the result goes over an input, so that a stray write to it
    // can be noticed. Only first.size() reaches the operation, so the three must be equally long.
    Guarded a(first), b(second), d(old_destination);
    uint8_t *dest = into == Into::kFirst ? a.data() : into == Into::kSecond ? b.data() : d.data();
    op.fn(dest, a.data(), b.data(), static_cast<uint32_t>(first.size()));
    EXPECT_TRUE(a.guards_intact() && b.guards_intact() && d.guards_intact()) << op.name;
    // An input is compared with its original only when it isn't the destination, since in the
    // aliased placements it rightly holds the result.
    if (into != Into::kFirst) {
        EXPECT_EQ(a.bytes(), first) << op.name << ": first changed";
    }
    if (into != Into::kSecond) {
        EXPECT_EQ(b.bytes(), second) << op.name << ": second changed";
    }
    if (into != Into::kOwn) {
        EXPECT_EQ(d.bytes(), old_destination) << op.name << ": unused buffer changed";
    }
    return into == Into::kFirst ? a.bytes() : into == Into::kSecond ? b.bytes() : d.bytes();
}

TEST(BitmapSetTest, CombiningExamplesInEveryPlacement) {
    struct Case {
        const char *op;
        Bytes first, second, expected;
    };
    const Case cases[] = {
        {"Or_2List", {0xF0}, {0x3C}, {0xFC}},
        {"And_2List", {0xF0}, {0x3C}, {0x30}},
        {"Xor_2List", {0xF0}, {0x3C}, {0xCC}},
        {"Maskout_List", {0xFF, 0x0F}, {0x81, 0x01}, {0x7E, 0x0E}},
        // The third argument is the one complemented.
        {"Maskout_List", {0x81, 0x01}, {0xFF, 0x0F}, {0x00, 0x00}},
        {"Not", {0x40, 0x00, 0x81}, {0x00, 0x00, 0x00}, {0xBF, 0xFF, 0x7E}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.op) + " " + hex(c.first) + " " + hex(c.second));
        const CombineOp &op = combine_op(c.op);
        // No expected byte in the table is 0x5A, so a destination byte that the operation failed
        // to write shows up as a mismatch.
        const Bytes old(c.first.size(), 0x5A);
        EXPECT_EQ(combine(op, c.first, c.second, Into::kOwn, old), c.expected);
        EXPECT_EQ(combine(op, c.first, c.second, Into::kFirst, old), c.expected);
        EXPECT_EQ(combine(op, c.first, c.second, Into::kSecond, old), c.expected);
    }
}

TEST(BitmapSetTest, CombiningMatchesPerItemReference) {
    const uint32_t seed = 20150928;
    std::mt19937 rng(seed);
    for (size_t n = 0; n <= 70; ++n) {
        for (int round = 0; round < 4; ++round) {
            const Bytes first = random_bytes(rng, n), second = random_bytes(rng, n);
            const Bytes old = random_bytes(rng, n);
            for (const auto &op : kCombineOps) {
                // The reference is computed once per operation from the untouched inputs and
                // serves all three placements, since aliasing must not alter the result. At size 0
                // the loop doesn't run and the expected bitmap is empty.
                Bytes expected(n, 0);
                for (size_t k = 1; k <= 8 * n; ++k)
                    put_item(expected, k, op.per_item(item(first, k), item(second, k)));
                for (Into into : {Into::kOwn, Into::kFirst, Into::kSecond}) {
                    ASSERT_EQ(combine(op, first, second, into, old), expected)
                        << op.name << " seed " << seed << " size " << n << " placement "
                        << static_cast<int>(into) << " first " << hex(first) << " second "
                        << hex(second);
                }
            }
        }
    }
}

// --- Tests ------------------------------------------------------------------

using Predicate = uint32_t (*)(const uint8_t *, const uint8_t *, uint32_t);

struct PredicateOp {
    const char *name;
    Predicate fn;
};

const PredicateOp kOverlap{"Is_Overlap", UTL_BITMAP_Is_Overlap};
const PredicateOp kSubset{"Is_Subset", UTL_BITMAP_Is_Subset};
const PredicateOp kEqual{"Is_Equal", UTL_BITMAP_Is_Equal};

// Returns the raw number, not a bool, so that callers can insist on exactly 0 or 1. Both bitmaps
// must have the same size, as only that of first is passed on.
uint32_t ask(const PredicateOp &op, const Bytes &first, const Bytes &second) {
    Guarded a(first), b(second);
    const uint32_t r = op.fn(a.data(), b.data(), static_cast<uint32_t>(first.size()));
    EXPECT_EQ(a.bytes(), first) << op.name;
    EXPECT_EQ(b.bytes(), second) << op.name;
    return r;
}

TEST(BitmapSetTest, PredicateExamples) {
    struct Case {
        // A reference is enough here because the operations are constants at namespace scope and
        // outlive the table.
        const PredicateOp &op;
        Bytes first, second;
        uint32_t expected;
    };
    const Case cases[] = {
        {kOverlap, {0xF0}, {0x3C}, 1},
        {kOverlap, {0xF0}, {0x0F}, 0},
        {kOverlap, {0x0F, 0x00, 0x01}, {0xF0, 0x00, 0x01}, 1}, // decided by the last byte
        {kOverlap, {}, {}, 0},
        {kEqual, {0xF0}, {0x3C}, 0},
        {kEqual, {0x40, 0x00, 0x81}, {0x40, 0x00, 0x81}, 1},
        {kEqual, {0x40, 0x00, 0x81}, {0x40, 0x00, 0x80}, 0},
        {kEqual, {}, {}, 1},
        // Is_Subset asks whether the second lies inside the first.
        {kSubset, {0xF0}, {0x30}, 1},
        {kSubset, {0x30}, {0xF0}, 0},
        {kSubset, {0x12, 0x34}, {0x00, 0x00}, 1},
        {kSubset, {0x00, 0x00}, {0x00, 0x00}, 1},
        {kSubset, {0x00, 0x00}, {0x00, 0x01}, 0},
        {kSubset, {0xFF, 0xFE}, {0xFF, 0x01}, 0}, // decided by the last byte
        {kSubset, {}, {}, 1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ask(c.op, c.first, c.second), c.expected)
            << c.op.name << " " << hex(c.first) << " " << hex(c.second);
    }
}

TEST(BitmapSetTest, PredicatesMatchPerItemReference) {
    const uint32_t seed = 4096;
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> coin(0, 1);
    for (size_t n = 0; n <= 70; ++n) {
        for (int round = 0; round < 8; ++round) {
            const Bytes first = random_bytes(rng, n);
            Bytes second = random_bytes(rng, n);
            // Near misses: second equal to, or inside, first but for one item.
            if (n > 0 && coin(rng)) {
                // Odd rounds copy first; even rounds keep only the items that both share, so first
                // 0xF0 and second 0x3C give 0x30. Independent random bitmaps would seldom be equal
                // or nested at the larger sizes.
                for (size_t i = 0; i < n; ++i)
                    second[i] = round % 2 ? first[i] : static_cast<uint8_t>(first[i] & second[i]);
                // Toggles one bit, which may add or remove an item: equality is lost after a copy,
                // while the subset relation breaks only if the new item is missing from first. The
                // modulo relies on n > 0, checked above.
                if (coin(rng))
                    second[rng() % n] ^= static_cast<uint8_t>(1u << (rng() % 8));
            }
            // These starting values are also the answers for size 0: empty bitmaps don't overlap,
            // yet each is a subset of the other.
            bool overlap = false, subset = true;
            for (size_t k = 1; k <= 8 * n; ++k) {
                overlap = overlap || (item(first, k) && item(second, k));
                subset = subset && (!item(second, k) || item(first, k));
            }
            // Equal bitmaps are also subsets, so a failed subset test settles the answer and the
            // item-by-item comparison is skipped.
            const bool equal = subset && [&] {
                for (size_t k = 1; k <= 8 * n; ++k) {
                    if (item(first, k) != item(second, k))
                        return false;
                }
                return true;
            }();
            const std::string at =
                "seed " + std::to_string(seed) + " " + hex(first) + " " + hex(second);
            ASSERT_EQ(ask(kOverlap, first, second), overlap ? 1u : 0u) << at;
            ASSERT_EQ(ask(kSubset, first, second), subset ? 1u : 0u) << at;
            ASSERT_EQ(ask(kEqual, first, second), equal ? 1u : 0u) << at;
        }
    }
}

// --- Mirror -----------------------------------------------------------------

Bytes mirror(const Bytes &source, const Bytes &old_destination) {
    Guarded s(source), d(old_destination);
    // Here the source comes before the destination, the reverse of the combining operations. The
    // return value must be 1 for an empty bitmap too.
    EXPECT_EQ(UTL_BITMAP_Reverse_List(s.data(), d.data(), static_cast<uint32_t>(source.size())),
              1u);
    EXPECT_TRUE(s.guards_intact() && d.guards_intact());
    EXPECT_EQ(s.bytes(), source) << "source changed";
    return d.bytes();
}

TEST(BitmapSetTest, MirrorExamples) {
    struct Case {
        Bytes source, old_destination, expected;
    };
    const Case cases[] = {
        // Items 2, 17, 24 become 23, 8, 1.
        {{0x40, 0x00, 0x81}, {0xFF, 0xFF, 0xFF}, {0x81, 0x00, 0x02}},
        {{0x01}, {0x00}, {0x80}},
        // Bytes that receive no item are 0, whatever they held.
        {{0x00, 0x00}, {0x12, 0x34}, {0x00, 0x00}},
        {{}, {}, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(mirror(c.source, c.old_destination), c.expected) << hex(c.source);
}

TEST(BitmapSetTest, MirrorMovesItemNToTheOtherEndAndTwiceIsIdentity) {
    const uint32_t seed = 322;
    std::mt19937 rng(seed);
    for (size_t n = 0; n <= 70; ++n) {
        const Bytes source = random_bytes(rng, n);
        Bytes expected(n, 0);
        // For n = 3, item 2 lands on 25 - 2 = 23 and item 24 on 1.
        for (size_t k = 1; k <= 8 * n; ++k)
            put_item(expected, 8 * n + 1 - k, item(source, k));
        // The destination starts with random bytes, so bits left over from it would spoil the
        // comparison.
        const Bytes once = mirror(source, random_bytes(rng, n));
        ASSERT_EQ(once, expected) << "seed " << seed << " " << hex(source);
        // Mirroring again sends 8n + 1 - k back to k, which checks the operation without using the
        // reference.
        ASSERT_EQ(mirror(once, random_bytes(rng, n)), source)
            << "seed " << seed << " " << hex(source);
    }
}

} // namespace
