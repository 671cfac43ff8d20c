// Port bitmap searches and counts on 512-byte VLAN sets and on 3-byte
// 24-port sets: kelvor against std::bitset, hwloc's bitmap and a find_bit
// word walk (bench/peers.h; the like-for-like peer of the backward walk,
// which neither std::bitset nor hwloc has) holding the same items, and for
// the count against a popcount built with kelvor's flags. Every peer is
// called through an out-of-line function, as kelvor's library functions
// are, so a walk costs one call per step for each of them.
// The sets are bench/inputs.h's. Names: bitmap/[24-port ]<operation>
// <shape>/<kelvor|bitset|hwloc|find_bit|popcount>.
#include <hwloc.h>

#include <bitset>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "bench/common.h"
#include "bench/peers.h"
#include "utl/bitmap.h"

namespace {

using kelvor::bench::expect;
using kelvor::bench::FbWord;
using kelvor::bench::kFbWordBits;
using kelvor::bench::timed;

template <uint32_t Bytes>
struct Sets {
    static constexpr uint32_t kItems = 8 * Bytes;
    static constexpr uint32_t kWords = (kItems + kFbWordBits - 1) / kFbWordBits;
    using Bits = std::bitset<kItems>;
    std::vector<uint8_t> kelvor = std::vector<uint8_t>(Bytes, 0); // item i: position i - 1
    Bits bits;
    hwloc_bitmap_t hwloc = hwloc_bitmap_alloc();
    FbWord words[kWords] = {}; // item i: bit i - 1
    Sets() {
        // As wide as the others, whatever the highest item.
        hwloc_bitmap_set(hwloc, kItems - 1);
        hwloc_bitmap_clr(hwloc, kItems - 1);
    }
    Sets(const Sets &) = delete;
    ~Sets() { hwloc_bitmap_free(hwloc); }
    void set(uint32_t item) {
        UTL_BITMAP_Set_Bit(kelvor.data(), item, Bytes);
        bits.set(item - 1);
        hwloc_bitmap_set(hwloc, item - 1);
        words[(item - 1) / kFbWordBits] |= FbWord{1} << ((item - 1) % kFbWordBits);
    }
};

// A shape's sets (bench/inputs.h), kept for the benchmarks' lifetime.
template <uint32_t Bytes>
Sets<Bytes> *make(const kelvor::bench::SetShape &shape) {
    static std::deque<Sets<Bytes>> all;
    Sets<Bytes> *s = &all.emplace_back();
    uint8_t items[Bytes] = {};
    kelvor::bench::make_set(shape, items);
    for (uint32_t i = 1; i <= Sets<Bytes>::kItems; ++i)
        if (UTL_BITMAP_Is_BitSet(items, i, Bytes))
            s->set(i);
    return s;
}

// The std::bitset peers, out of line.
template <typename Bits>
__attribute__((noinline)) size_t bits_first(const Bits &b) {
    return b._Find_first();
}
template <typename Bits>
__attribute__((noinline)) size_t bits_next(const Bits &b, size_t i) {
    return b._Find_next(i);
}
template <typename Bits>
__attribute__((noinline)) size_t bits_count(const Bits &b) {
    return b.count();
}
template <typename Bits>
__attribute__((noinline)) bool bits_any(const Bits &b) {
    return b.any();
}

// Walks: the sum of the items met, so nothing is optimised away and the
// walks can be compared.
uint64_t walk_kelvor(const uint8_t *b, uint32_t bytes) {
    uint64_t sum = 0;
    uint32_t c = 0;
    while (UTL_BITMAP_Get_NextBit(b, &c, bytes))
        sum += c;
    return sum;
}
uint64_t walk_back_kelvor(const uint8_t *b, uint32_t bytes) {
    uint64_t sum = 0;
    uint32_t c = 8 * bytes + 1;
    while (UTL_BITMAP_Get_PrevBit(b, &c))
        sum += c;
    return sum;
}
template <typename Bits>
uint64_t walk_bits(const Bits &b) {
    uint64_t sum = 0;
    for (size_t i = bits_first(b); i < b.size(); i = bits_next(b, i))
        sum += i + 1;
    return sum;
}
uint64_t walk_hwloc(hwloc_const_bitmap_t b) {
    uint64_t sum = 0;
    for (int i = hwloc_bitmap_next(b, -1); i != -1; i = hwloc_bitmap_next(b, i))
        sum += static_cast<uint64_t>(i) + 1;
    return sum;
}
uint64_t walk_fb(const FbWord *w, uint32_t bits) {
    uint64_t sum = 0;
    for (uint32_t i = kelvor::bench::fb_next(w, bits, 0); i < bits;
         i = kelvor::bench::fb_next(w, bits, i + 1))
        sum += i + 1;
    return sum;
}
uint64_t walk_back_fb(const FbWord *w, uint32_t bits) {
    uint64_t sum = 0;
    for (int32_t i = kelvor::bench::fb_prev(w, bits); i >= 0; i = kelvor::bench::fb_prev(w, i))
        sum += static_cast<uint64_t>(i) + 1;
    return sum;
}

template <uint32_t Bytes>
void register_size() {
    constexpr uint32_t items = Sets<Bytes>::kItems, nwords = Sets<Bytes>::kWords;
    for (const kelvor::bench::SetShape &shape : kelvor::bench::kSetShapes) {
        if (shape.bytes != Bytes)
            continue;
        Sets<Bytes> *s = make<Bytes>(shape);
        const char *prefix = kelvor::bench::set_prefix(shape);
        const bool empty = s->bits.none();
        const uint8_t *k = s->kelvor.data();
        const auto *b = &s->bits;
        hwloc_const_bitmap_t h = s->hwloc;
        const FbWord *w = s->words;

        const uint64_t walk = walk_kelvor(k, Bytes);
        expect(walk == walk_back_kelvor(k, Bytes) && walk == walk_bits(*b) &&
                   walk == walk_hwloc(h) && walk == walk_fb(w, items) &&
                   walk == walk_back_fb(w, items),
               "walks meet the same items");
        const uint32_t members = UTL_BITMAP_Get_Members(k, Bytes);
        expect(members == bits_count(*b) && static_cast<int>(members) == hwloc_bitmap_weight(h) &&
                   members == kelvor::bench::fb_count(w, nwords),
               "counts agree");
        const int32_t first = UTL_BITMAP_Get_FirstBit(k, Bytes);
        const int32_t want = empty ? -1 : static_cast<int32_t>(bits_first(*b) + 1);
        expect(first == want && first == (empty ? -1 : hwloc_bitmap_first(h) + 1) &&
                   first ==
                       (empty ? -1 : static_cast<int32_t>(kelvor::bench::fb_next(w, items, 0) + 1)),
               "first items agree");
        expect(UTL_BITMAP_Is_AnyBitSet(k, Bytes) == !empty && bits_any(*b) == !empty &&
                   hwloc_bitmap_iszero(h) == empty,
               "any item set");

        const std::string d = std::string(" ") + shape.name + "/";
        auto add = [prefix, &d](const std::string &op, const char *impl, auto f) {
            benchmark::RegisterBenchmark((std::string("bitmap/") + prefix + op + d + impl).c_str(),
                                         [f](benchmark::State &st) { timed(st, f); });
        };
        add("first item", "kelvor", [k] { return UTL_BITMAP_Get_FirstBit(k, Bytes); });
        add("first item", "bitset", [b] { return bits_first(*b); });
        add("first item", "hwloc", [h] { return hwloc_bitmap_first(h); });
        add("first item", "find_bit", [w] { return kelvor::bench::fb_next(w, items, 0); });
        add("any", "kelvor", [k] { return UTL_BITMAP_Is_AnyBitSet(k, Bytes); });
        add("any", "bitset", [b] { return bits_any(*b); });
        add("any", "hwloc", [h] { return hwloc_bitmap_iszero(h); });
        add("count", "kelvor", [k] { return UTL_BITMAP_Get_Members(k, Bytes); });
        add("count", "bitset", [b] { return bits_count(*b); });
        add("count", "hwloc", [h] { return hwloc_bitmap_weight(h); });
        add("count", "popcount", [w] { return kelvor::bench::fb_count(w, nwords); });
        if (!kelvor::bench::walked(shape))
            continue;
        add("forward walk", "kelvor", [k] { return walk_kelvor(k, Bytes); });
        add("forward walk", "bitset", [b] { return walk_bits(*b); });
        add("forward walk", "hwloc", [h] { return walk_hwloc(h); });
        add("forward walk", "find_bit", [w] { return walk_fb(w, items); });
        add("backward walk", "kelvor", [k] { return walk_back_kelvor(k, Bytes); });
        add("backward walk", "find_bit", [w] { return walk_back_fb(w, items); });
    }
}

void register_all() {
    register_size<kelvor::bench::kVlanBytes>();
    register_size<kelvor::bench::kPortBytes>();
}

} // namespace

KELVOR_BENCH_MAIN(register_all)
