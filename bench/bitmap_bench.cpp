// Port bitmap searches and counts on 512-byte VLAN bitmaps: kelvor against
// std::bitset<4096> and hwloc's bitmap holding the same items. Every peer is
// called through an out-of-line function, as kelvor's library functions are,
// so a walk costs one call per step for each of them.
// Names: bitmap/<operation> <density>/<kelvor|bitset|hwloc>.
//
// Neither peer steps backwards, so the backward walk is set against their
// forward walks over the same items.
#include <hwloc.h>

#include <bitset>
#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "bench/common.h"
#include "utl/bitmap.h"

namespace {

using kelvor::bench::expect;
constexpr uint32_t kBytes = 512;
constexpr uint32_t kItems = 8 * kBytes;
using Bits = std::bitset<kItems>;

struct Sets {
    std::vector<uint8_t> kelvor = std::vector<uint8_t>(kBytes, 0); // item i: position i - 1
    Bits bits;
    hwloc_bitmap_t hwloc = hwloc_bitmap_alloc();
    Sets() = default;
    Sets(const Sets &) = delete;
    ~Sets() { hwloc_bitmap_free(hwloc); }
};

void set_item(Sets &s, uint32_t item) {
    UTL_BITMAP_Set_Bit(s.kelvor.data(), item, kBytes);
    s.bits.set(item - 1);
    hwloc_bitmap_set(s.hwloc, item - 1);
}

// sparse: 10 items; mixed: half of the 32-byte blocks empty, the others
// half full at random; dense: nine items in ten; empty: none; last: item
// 4096 alone.
Sets *make(const std::string &density) {
    static std::deque<Sets> all;
    Sets *s = &all.emplace_back();
    // As wide as the others, whatever the highest item.
    hwloc_bitmap_set(s->hwloc, kItems - 1);
    hwloc_bitmap_clr(s->hwloc, kItems - 1);
    std::mt19937 rng(4096);
    if (density == "sparse") {
        for (int n = 0; n < 10;) {
            const uint32_t item = 1 + rng() % kItems;
            if (!s->bits.test(item - 1)) {
                set_item(*s, item);
                ++n;
            }
        }
    } else if (density == "mixed") {
        for (uint32_t block = 0; block < kItems / 256; ++block) {
            if (rng() & 1)
                continue;
            for (uint32_t i = 1; i <= 256; ++i)
                if (rng() & 1)
                    set_item(*s, block * 256 + i);
        }
    } else if (density == "last") {
        set_item(*s, kItems);
    } else if (density == "dense") {
        for (uint32_t i = 1; i <= kItems; ++i)
            if (rng() % 10 != 0)
                set_item(*s, i);
    }
    return s;
}

// The peers, out of line.
__attribute__((noinline)) size_t bits_first(const Bits &b) {
    return b._Find_first();
}
__attribute__((noinline)) size_t bits_next(const Bits &b, size_t i) {
    return b._Find_next(i);
}
__attribute__((noinline)) size_t bits_count(const Bits &b) {
    return b.count();
}
__attribute__((noinline)) bool bits_any(const Bits &b) {
    return b.any();
}

// Walks: the sum of the items met, so nothing is optimised away and the
// walks can be compared.
uint64_t walk_kelvor(const uint8_t *b) {
    uint64_t sum = 0;
    uint32_t c = 0;
    while (UTL_BITMAP_Get_NextBit(b, &c, kBytes))
        sum += c;
    return sum;
}
uint64_t walk_back_kelvor(const uint8_t *b) {
    uint64_t sum = 0;
    uint32_t c = kItems + 1;
    while (UTL_BITMAP_Get_PrevBit(b, &c))
        sum += c;
    return sum;
}
uint64_t walk_bits(const Bits &b) {
    uint64_t sum = 0;
    for (size_t i = bits_first(b); i < kItems; i = bits_next(b, i))
        sum += i + 1;
    return sum;
}
uint64_t walk_hwloc(hwloc_const_bitmap_t b) {
    uint64_t sum = 0;
    for (int i = hwloc_bitmap_next(b, -1); i != -1; i = hwloc_bitmap_next(b, i))
        sum += static_cast<uint64_t>(i) + 1;
    return sum;
}

template <typename F>
void timed(benchmark::State &state, F f) {
    for (auto _ : state) {
        auto r = f();
        benchmark::DoNotOptimize(r);
    }
}

void register_all() {
    for (const std::string density : {"sparse", "mixed", "dense", "empty", "last"}) {
        Sets *s = make(density);
        const bool empty = density == "empty";
        const uint8_t *k = s->kelvor.data();
        const Bits *b = &s->bits;
        hwloc_const_bitmap_t h = s->hwloc;

        const uint64_t walk = walk_kelvor(k);
        expect(walk == walk_back_kelvor(k) && walk == walk_bits(*b) && walk == walk_hwloc(h),
               "walks meet the same items");
        const uint32_t members = UTL_BITMAP_Get_Members(k, kBytes);
        expect(members == bits_count(*b) && static_cast<int>(members) == hwloc_bitmap_weight(h),
               "counts agree");
        const int32_t first = UTL_BITMAP_Get_FirstBit(k, kBytes);
        expect(first == (empty ? -1 : static_cast<int32_t>(bits_first(*b) + 1)) &&
                   first == (empty ? -1 : hwloc_bitmap_first(h) + 1),
               "first items agree");
        expect(UTL_BITMAP_Is_AnyBitSet(k, kBytes) == !empty && bits_any(*b) == !empty &&
                   hwloc_bitmap_iszero(h) == empty,
               "any item set");

        const std::string d = " " + density + "/";
        auto add = [](const std::string &name, auto f) {
            benchmark::RegisterBenchmark(name.c_str(), [f](benchmark::State &st) { timed(st, f); });
        };
        add("bitmap/first item" + d + "kelvor", [k] { return UTL_BITMAP_Get_FirstBit(k, kBytes); });
        add("bitmap/first item" + d + "bitset", [b] { return bits_first(*b); });
        add("bitmap/first item" + d + "hwloc", [h] { return hwloc_bitmap_first(h); });
        add("bitmap/any" + d + "kelvor", [k] { return UTL_BITMAP_Is_AnyBitSet(k, kBytes); });
        add("bitmap/any" + d + "bitset", [b] { return bits_any(*b); });
        add("bitmap/any" + d + "hwloc", [h] { return hwloc_bitmap_iszero(h); });
        if (empty || density == "last")
            continue;
        add("bitmap/forward walk" + d + "kelvor", [k] { return walk_kelvor(k); });
        add("bitmap/forward walk" + d + "bitset", [b] { return walk_bits(*b); });
        add("bitmap/forward walk" + d + "hwloc", [h] { return walk_hwloc(h); });
        add("bitmap/backward walk" + d + "kelvor", [k] { return walk_back_kelvor(k); });
        add("bitmap/backward walk" + d + "bitset", [b] { return walk_bits(*b); });
        add("bitmap/backward walk" + d + "hwloc", [h] { return walk_hwloc(h); });
        add("bitmap/count" + d + "kelvor", [k] { return UTL_BITMAP_Get_Members(k, kBytes); });
        add("bitmap/count" + d + "bitset", [b] { return bits_count(*b); });
        add("bitmap/count" + d + "hwloc", [h] { return hwloc_bitmap_weight(h); });
    }
}

} // namespace

KELVOR_BENCH_MAIN(register_all)
