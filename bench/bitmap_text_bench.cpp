// Text form of port bitmaps: UTL_BITMAP_To_PortString against hwloc's
// hwloc_bitmap_list_snprintf, and the list parsers against
// hwloc_bitmap_list_sscanf, on the same items (hwloc index i is item i, so
// the texts are identical), the sets of bench/inputs.h. hwloc's bitmaps are
// kept as wide as kelvor's.
// Names: text/<operation> <text>/<kelvor|hwloc>.
#include <hwloc.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "bench/common.h"
#include "bench/inputs.h"
#include "utl/bitmap.h"

namespace {

using kelvor::bench::expect;
using kelvor::bench::kPortBytes;
using kelvor::bench::kVlanBytes;
using kelvor::bench::timed;

// One set of items held in both layouts, with its text. The benchmarks keep raw pointers into it,
// so a Case must stay at one address until they have run.
struct Case {
    std::string name;
    uint32_t bytes;
    std::vector<uint8_t> kelvor;
    hwloc_bitmap_t hwloc = hwloc_bitmap_alloc();
    std::string text;
    explicit Case(std::string n, uint32_t b) : name(std::move(n)), bytes(b), kelvor(b, 0) {
        // Item i is hwloc index i, so the highest index is 8 * b, not 8 * b - 1: 3 bytes hold
        // items 1 to 24 and need index 24. Setting and clearing it widens the bitmap without
        // adding an item.
        hwloc_bitmap_set(hwloc, 8 * b);
        hwloc_bitmap_clr(hwloc, 8 * b);
    }
    // A copy would free the same hwloc bitmap twice. This also rules out moving, so the container
    // must build each Case in place and never relocate it.
    Case(const Case &) = delete;
    ~Case() { hwloc_bitmap_free(hwloc); }
    void set(uint32_t item) {
        UTL_BITMAP_Set_Bit(kelvor.data(), item, bytes);
        hwloc_bitmap_set(hwloc, item);
    }
};

std::deque<Case> &cases() {
    static std::deque<Case> all;
    return all;
}

// The sets of bench/inputs.h, in kelvor's layout and in hwloc's.
void make_cases() {
    for (const kelvor::bench::TextSet &t : kelvor::bench::kTextSets) {
        Case &c = cases().emplace_back(t.name, t.bytes);
        // Sized for the largest set and used for the smaller ones too, so t.bytes must not exceed
        // kVlanBytes.
        uint8_t items[kVlanBytes] = {};
        kelvor::bench::make_text_set(t, items);
        for (uint32_t i = 1; i <= 8 * t.bytes; ++i)
            if (UTL_BITMAP_Is_BitSet(items, i, t.bytes))
                c.set(i);
    }
}

void register_all() {
    make_cases();
    // UTL_BITMAP_To_PortString is given no buffer size, so out_k must be large enough for the
    // longest text of any set.
    static char out_k[16384], out_h[16384];
    for (Case &c : cases()) {
        const uint8_t *k = c.kelvor.data();
        hwloc_const_bitmap_t h = c.hwloc;
        const uint32_t bytes = c.bytes;
        UTL_BITMAP_To_PortString(k, bytes, out_k);
        hwloc_bitmap_list_snprintf(out_h, sizeof out_h, h);
        expect(std::strcmp(out_k, out_h) == 0, "texts agree");
        // Copied because the format benchmarks write to out_k again, while the parsers need this
        // text later.
        c.text = out_k;

        const std::string f = "text/format " + c.name + "/";
        benchmark::RegisterBenchmark((f + "kelvor").c_str(), [k, bytes](benchmark::State &s) {
            timed(s, [&] { return UTL_BITMAP_To_PortString(k, bytes, out_k); });
        });
        benchmark::RegisterBenchmark((f + "hwloc").c_str(), [h](benchmark::State &s) {
            timed(s, [&] { return hwloc_bitmap_list_snprintf(out_h, sizeof out_h, h); });
        });
    }

    // Parsers: the texts above, read into a fresh bitmap each time.
    static uint8_t vlan[kVlanBytes], port[kPortBytes];
    static hwloc_bitmap_t parsed = hwloc_bitmap_alloc();
    // A second loop over the same cases, relying on the texts stored by the first. They are not
    // changed from here on, so the c_str() pointers stay valid for the lambdas.
    for (Case &c : cases()) {
        const char *text = c.text.c_str();
        const bool is_port = c.bytes == kPortBytes;
        // A port-sized case is named "typical" whatever its own name, so two of them would share
        // one benchmark name.
        const std::string p =
            std::string(is_port ? "text/parse port list " : "text/parse vlan list ") +
            (is_port ? "typical" : c.name) + "/";
        uint8_t *dst = is_port ? port : vlan;
        const uint32_t r =
            is_port ? UTL_BITMAP_Parse_Portlist(text, dst) : UTL_BITMAP_Parse_Vlanlist(text, dst);
        expect(r == 0 && hwloc_bitmap_list_sscanf(parsed, text) == 0, "lists parse");
        bool same = true;
        // The layouts differ, so the results are compared item by item instead of as memory. Index
        // 0 is no kelvor item and is checked separately below.
        for (uint32_t i = 1; i <= 8 * c.bytes; ++i)
            same &= UTL_BITMAP_Is_BitSet(dst, i, c.bytes) == (hwloc_bitmap_isset(parsed, i) != 0);
        expect(same && hwloc_bitmap_isset(parsed, 0) == 0, "parsed items agree");

        // The parser is chosen at registration, which keeps the choice out of the timed loop.
        if (is_port)
            benchmark::RegisterBenchmark((p + "kelvor").c_str(), [text](benchmark::State &s) {
                timed(s, [&] { return UTL_BITMAP_Parse_Portlist(text, port); });
            });
        else
            benchmark::RegisterBenchmark((p + "kelvor").c_str(), [text](benchmark::State &s) {
                timed(s, [&] { return UTL_BITMAP_Parse_Vlanlist(text, vlan); });
            });
        benchmark::RegisterBenchmark((p + "hwloc").c_str(), [text](benchmark::State &s) {
            timed(s, [&] { return hwloc_bitmap_list_sscanf(parsed, text); });
        });
    }
}

} // namespace

KELVOR_BENCH_MAIN(register_all)
