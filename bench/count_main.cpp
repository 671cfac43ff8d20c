// Driver of the target instruction counts (bench/mips-count): runs one row,
// kelvor or a peer, a given number of times between two marker calls, so
// that a single-step trace of the program counts exactly the instructions
// executed inside the calls (the callee and all it calls, up to its return;
// the driver's own instructions are told apart by their bench_drv_ names,
// the platform services' stand-ins by their plat_ and virtual_netlink_
// names). The command rows count from the receive callback's first
// instruction to the reply's send (to the callback's return when there is no
// reply): the send pauses the count, and the driver resumes it before each
// delivery.
//
// Usage: bench_count --list          rows, one "name<TAB>calls" a line
//        bench_count --check         every row once; kelvor and its peers
//                                    must agree (exit 1 when not)
//        bench_count ROW TIMES       ROW run TIMES times, between the markers
// A row name is <area>/<row>/<implementation>; calls is the number of calls
// (or walks) one run makes, which the counts are divided by.
#include <arpa/inet.h>
#include <strings.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/count_platform.h"
#include "bench/inputs.h"
#include "bench/peers.h"
#include "core/module.h"
#include "utl/bitmap.h"
#include "utl/ip.h"
#include "utl/string.h"

namespace {

using kelvor::bench::FbWord;
using kelvor::bench::kFbWordBits;

// A row: prepare makes its data (before the first marker, for this row
// alone, as a single-step trace of everything else would be slow), run
// makes the calls and nothing else, result condenses what they left for the
// comparison of kelvor and its peers.
struct Row;
using PrepareFn = void (*)(const Row &);
using RunFn = uint32_t (*)(const Row &, uint32_t times);
struct Row {
    std::string name;
    PrepareFn prepare;
    RunFn run;
    uint32_t a, b; // the row's data: sizes, offsets, indexes, reply bytes
    uint32_t calls;
};

// XORs each byte in and then multiplies, so the order of the bytes counts as well as their values.
// With n 0 it returns the start value, a constant that is equal for a row and its peer.
uint32_t hash(const void *p, size_t n) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i)
        h = (h ^ static_cast<const uint8_t *>(p)[i]) * 16777619u;
    return h;
}

// --- Data ----------------------------------------------------------------------

namespace in = kelvor::bench;
constexpr uint32_t kSets = sizeof in::kSetShapes / sizeof in::kSetShapes[0];
constexpr uint32_t kTexts = sizeof in::kTextSets / sizeof in::kTextSets[0];
constexpr uint32_t kCompares = sizeof in::kCompares / sizeof in::kCompares[0];

alignas(64) uint8_t packet[65536 + 64];

void prepare_packet(const Row &) {
    in::random_bytes(packet, sizeof packet);
}

struct Set {
    uint32_t bytes;
    uint8_t k[in::kVlanBytes];                  // kelvor's layout
    FbWord w[in::kVlanBytes * 8 / kFbWordBits]; // find_bit's layout
};
Set sets[kSets];

void prepare_set(const Row &r) {
    Set &s = sets[r.a];
    s = Set{};
    s.bytes = in::kSetShapes[r.a].bytes;
    in::make_set(in::kSetShapes[r.a], s.k);
    for (uint32_t i = 0; i < 8 * s.bytes; ++i)
        if (s.k[i >> 3] & (0x80u >> (i & 7)))
            s.w[i / kFbWordBits] |= FbWord{1} << (i % kFbWordBits);
}

struct Text {
    uint8_t k[in::kVlanBytes];
    char text[16384];
};
Text texts[kTexts];
char text_out[16384];
uint8_t parsed[in::kVlanBytes];

void prepare_text(const Row &r) {
    Text &t = texts[r.a];
    t = Text{};
    in::make_text_set(in::kTextSets[r.a], t.k);
    UTL_BITMAP_To_PortString(t.k, in::kTextSets[r.a].bytes, t.text);
}

char dotted_text[2][in::kDottedTexts][in::kDottedChars];

void prepare_dotted(const Row &r) {
    in::make_dotted(r.a != 0, dotted_text[r.a]);
}

// The command path: the request delivered, and what the services saw
// (bench/count_platform.h).
alignas(8) uint8_t request[in::kLargestMessage + 1];
in::CountPlatform &plat = in::count_platform;

void prepare_command(const Row &r) {
    in::make_request(in::kCommandRows[r.a], plat.port, request);
    plat.request = request;
    plat.request_size = in::kCommandRows[r.a].size;
}

// For rows whose data is constant or which have none.
void prepare_nothing(const Row &) {}

} // namespace

namespace {

// --- The rows: the driver's side of every call -------------------------------

uint32_t bench_drv_csum_kelvor(const Row &r, uint32_t times) {
    uint32_t acc = 0;
    for (uint32_t t = 0; t < times; ++t)
        acc += UTL_IP_CalcIpChksum(0, packet + r.b, r.a);
    return acc;
}
uint32_t bench_drv_csum_awc(const Row &r, uint32_t times) {
    uint32_t acc = 0;
    for (uint32_t t = 0; t < times; ++t)
        acc += kelvor::bench::awc_checksum(0, packet + r.b, r.a);
    return acc;
}

uint32_t bench_drv_first_kelvor(const Row &r, uint32_t times) {
    const Set &s = sets[r.a];
    uint32_t acc = 0;
    for (uint32_t t = 0; t < times; ++t) {
        const int32_t i = UTL_BITMAP_Get_FirstBit(s.k, s.bytes);
        // An empty set counts as 0, which no item can be, as items start at 1.
        acc += i < 0 ? 0 : static_cast<uint32_t>(i);
    }
    return acc;
}
uint32_t bench_drv_first_fb(const Row &r, uint32_t times) {
    const Set &s = sets[r.a];
    const uint32_t bits = 8 * s.bytes;
    uint32_t acc = 0;
    for (uint32_t t = 0; t < times; ++t) {
        const uint32_t i = kelvor::bench::fb_next(s.w, bits, 0);
        // fb_next counts bits from 0 and gives bits for none, so both are mapped to kelvor's
        // numbering: bit 9 becomes item 10, none becomes 0.
        acc += i == bits ? 0 : i + 1;
    }
    return acc;
}
uint32_t bench_drv_any_kelvor(const Row &r, uint32_t times) {
    const Set &s = sets[r.a];
    uint32_t acc = 0;
    for (uint32_t t = 0; t < times; ++t)
        acc += UTL_BITMAP_Is_AnyBitSet(s.k, s.bytes);
    return acc;
}
// Adds exactly 1 for a set that is not empty. The kelvor row adds the function's own return value,
// so the two agree only if that is 1 and not some other non-zero value.
uint32_t bench_drv_any_fb(const Row &r, uint32_t times) {
    const Set &s = sets[r.a];
    const uint32_t bits = 8 * s.bytes;
    uint32_t acc = 0;
    for (uint32_t t = 0; t < times; ++t)
        acc += kelvor::bench::fb_next(s.w, bits, 0) != bits;
    return acc;
}
uint32_t bench_drv_count_kelvor(const Row &r, uint32_t times) {
    const Set &s = sets[r.a];
    uint32_t acc = 0;
    for (uint32_t t = 0; t < times; ++t)
        acc += UTL_BITMAP_Get_Members(s.k, s.bytes);
    return acc;
}
uint32_t bench_drv_count_fb(const Row &r, uint32_t times) {
    const Set &s = sets[r.a];
    // Rounded up to whole words: 24 bits take one word. fb_count counts that word entirely, which
    // is right because prepare_set leaves the bits beyond the set clear.
    const uint32_t words = (8 * s.bytes + kFbWordBits - 1) / kFbWordBits;
    uint32_t acc = 0;
    for (uint32_t t = 0; t < times; ++t)
        acc += kelvor::bench::fb_count(s.w, words);
    return acc;
}
uint32_t bench_drv_walk_kelvor(const Row &r, uint32_t times) {
    const Set &s = sets[r.a];
    uint32_t acc = 0;
    for (uint32_t t = 0; t < times; ++t) {
        // The cursor starts before item 1 and is moved by the call itself. It is reset here for
        // each walk; otherwise the second walk would begin where the first ended.
        uint32_t c = 0;
        while (UTL_BITMAP_Get_NextBit(s.k, &c, s.bytes))
            acc += c;
    }
    return acc;
}
uint32_t bench_drv_walk_fb(const Row &r, uint32_t times) {
    const Set &s = sets[r.a];
    const uint32_t bits = 8 * s.bytes;
    uint32_t acc = 0;
    for (uint32_t t = 0; t < times; ++t)
        for (uint32_t i = kelvor::bench::fb_next(s.w, bits, 0); i < bits;
             i = kelvor::bench::fb_next(s.w, bits, i + 1))
            acc += i + 1;
    return acc;
}
uint32_t bench_drv_back_kelvor(const Row &r, uint32_t times) {
    const Set &s = sets[r.a];
    uint32_t acc = 0;
    for (uint32_t t = 0; t < times; ++t) {
        // Starts one past the last item, 25 for a 24-port set. The call is given no size, so this
        // start is what bounds the walk.
        uint32_t c = 8 * s.bytes + 1;
        while (UTL_BITMAP_Get_PrevBit(s.k, &c))
            acc += c;
    }
    return acc;
}
uint32_t bench_drv_back_fb(const Row &r, uint32_t times) {
    const Set &s = sets[r.a];
    uint32_t acc = 0;
    // fb_prev excludes its bound, so passing i itself moves below the bit just found; from bit 0
    // it returns -1 and the walk ends.
    for (uint32_t t = 0; t < times; ++t)
        for (int32_t i = kelvor::bench::fb_prev(s.w, 8 * s.bytes); i >= 0;
             i = kelvor::bench::fb_prev(s.w, static_cast<uint32_t>(i)))
            acc += static_cast<uint32_t>(i) + 1;
    return acc;
}

// The text rows return what they wrote in text_out or parsed: the
// comparison hashes it afterwards.
uint32_t bench_drv_format_kelvor(const Row &r, uint32_t times) {
    const uint8_t *k = texts[r.a].k;
    const uint32_t bytes = in::kTextSets[r.a].bytes;
    for (uint32_t t = 0; t < times; ++t)
        UTL_BITMAP_To_PortString(k, bytes, text_out);
    return 0;
}
uint32_t bench_drv_format_plain(const Row &r, uint32_t times) {
    const uint8_t *k = texts[r.a].k;
    const uint32_t bytes = in::kTextSets[r.a].bytes;
    for (uint32_t t = 0; t < times; ++t)
        kelvor::bench::plain_format(k, bytes, text_out);
    return 0;
}
uint32_t bench_drv_parse_kelvor(const Row &r, uint32_t times) {
    const char *text = texts[r.a].text;
    const bool port = in::kTextSets[r.a].bytes == in::kPortBytes;
    uint32_t acc = 0;
    for (uint32_t t = 0; t < times; ++t)
        acc += port ? UTL_BITMAP_Parse_Portlist(text, parsed)
                    : UTL_BITMAP_Parse_Vlanlist(text, parsed);
    return acc;
}
uint32_t bench_drv_parse_plain(const Row &r, uint32_t times) {
    const char *text = texts[r.a].text;
    const uint32_t bytes = in::kTextSets[r.a].bytes;
    uint32_t acc = 0;
    for (uint32_t t = 0; t < times; ++t)
        acc += kelvor::bench::plain_parse(text, parsed, bytes, 8 * bytes);
    return acc;
}

uint32_t bench_drv_dotted_kelvor(const Row &r, uint32_t times) {
    uint32_t acc = 0;
    for (uint32_t t = 0; t < times; ++t)
        for (const char *text : dotted_text[r.a])
            acc += UTL_IP_GetIPFromStr(text);
    return acc;
}
uint32_t bench_drv_dotted_glibc(const Row &r, uint32_t times) {
    uint32_t acc = 0;
    for (uint32_t t = 0; t < times; ++t)
        for (const char *text : dotted_text[r.a]) {
            in_addr a;
            acc += inet_pton(AF_INET, text, &a) == 1 ? ntohl(a.s_addr) : 0;
        }
    return acc;
}

// glibc declares strncasecmp pure: a pointer the compiler cannot follow
// keeps it from calling once for all the loop's turns.
const char *launder(const char *p) {
    // Emits no instruction, but as an in-and-out operand p may have changed as far as the compiler
    // knows.
    asm volatile("" : "+r"(p));
    return p;
}

int32_t sign(int32_t v) {
    return (v > 0) - (v < 0);
}
uint32_t bench_drv_casecmp_kelvor(const Row &r, uint32_t times) {
    const in::Compare &c = in::kCompares[r.a];
    uint32_t acc = 0;
    for (uint32_t t = 0; t < times; ++t)
        acc += static_cast<uint32_t>(sign(kelvor::strncasecmp(launder(c.a), c.b, c.n)));
    return acc;
}
uint32_t bench_drv_casecmp_glibc(const Row &r, uint32_t times) {
    const in::Compare &c = in::kCompares[r.a];
    uint32_t acc = 0;
    for (uint32_t t = 0; t < times; ++t)
        acc += static_cast<uint32_t>(sign(::strncasecmp(launder(c.a), c.b, c.n)));
    return acc;
}

// The command rows return the bytes sent.
uint32_t bench_drv_command_kelvor(const Row &, uint32_t times) {
    plat.sent_bytes = 0;
    for (uint32_t t = 0; t < times; ++t) {
        bench_drv_mark_resume();
        plat.rcv(request);
    }
    return plat.sent_bytes;
}
uint32_t bench_drv_command_baseline(const Row &, uint32_t times) {
    plat.sent_bytes = 0;
    for (uint32_t t = 0; t < times; ++t) {
        bench_drv_mark_resume();
        in::bench_baseline_rcv(request);
    }
    return plat.sent_bytes;
}

} // namespace

// A function of known length, which bench/mips-count checks its count
// against: 1 + 10 * 3 + 2 = 33 instructions a call.
extern "C" void bench_known33(void);
#if defined(__mips__)
// noreorder keeps the instructions as written. The nop after each branch sits in its delay slot
// and is executed too, which makes a loop turn three instructions and the return two; $8 is a
// scratch register and needs no saving.
asm(".text\n"
    ".globl bench_known33\n"
    ".set push\n.set noreorder\n"
    "bench_known33:\n"
    "  li $8, 10\n"
    "1: addiu $8, $8, -1\n"
    "  bnez $8, 1b\n"
    "  nop\n"
    "  jr $31\n"
    "  nop\n"
    ".set pop\n");
#else
// On other processors this lets the calibration row link and run; the figure of 33 applies to the
// MIPS body.
extern "C" void bench_known33(void) {}
#endif

namespace {

uint32_t bench_drv_known(const Row &, uint32_t times) {
    for (uint32_t t = 0; t < times; ++t)
        bench_known33();
    return 0;
}

std::vector<Row> make_rows() {
    std::vector<Row> rows;
    auto add = [&](const std::string &name, PrepareFn prepare, RunFn run, uint32_t a, uint32_t b,
                   uint32_t calls) {
        rows.push_back({name, prepare, run, a, b, calls});
    };
    add("calibration/known 33 instructions/asm", prepare_nothing, bench_drv_known, 0, 0, 1);
    for (uint32_t n : in::kChecksumSizes)
        for (uint32_t off : in::kChecksumOffsets) {
            const std::string row =
                "checksum/" + std::to_string(n) + " offset " + std::to_string(off) + "/";
            add(row + "kelvor", prepare_packet, bench_drv_csum_kelvor, n, off, 1);
            add(row + "add-with-carry", prepare_packet, bench_drv_csum_awc, n, off, 1);
        }
    struct Op {
        const char *name;
        RunFn kelvor, peer;
        bool walk;
    };
    const Op ops[] = {
        {"first item", bench_drv_first_kelvor, bench_drv_first_fb, false},
        {"any", bench_drv_any_kelvor, bench_drv_any_fb, false},
        {"count", bench_drv_count_kelvor, bench_drv_count_fb, false},
        {"forward walk", bench_drv_walk_kelvor, bench_drv_walk_fb, true},
        {"backward walk", bench_drv_back_kelvor, bench_drv_back_fb, true},
    };
    for (uint32_t i = 0; i < kSets; ++i)
        for (const Op &op : ops) {
            const in::SetShape &shape = in::kSetShapes[i];
            if (op.walk && !in::walked(shape))
                continue;
            const std::string row =
                std::string("bitmap/") + in::set_prefix(shape) + op.name + " " + shape.name + "/";
            add(row + "kelvor", prepare_set, op.kelvor, i, 0, 1);
            add(row + "find_bit", prepare_set, op.peer, i, 0, 1);
        }
    for (uint32_t i = 0; i < kTexts; ++i) {
        const in::TextSet &t = in::kTextSets[i];
        const std::string f = std::string("text/format ") + t.name + "/";
        add(f + "kelvor", prepare_text, bench_drv_format_kelvor, i, 0, 1);
        add(f + "plain", prepare_text, bench_drv_format_plain, i, 0, 1);
        const std::string p = t.bytes == in::kPortBytes
                                  ? "text/parse port list typical/"
                                  : std::string("text/parse vlan list ") + t.name + "/";
        add(p + "kelvor", prepare_text, bench_drv_parse_kelvor, i, 0, 1);
        add(p + "plain", prepare_text, bench_drv_parse_plain, i, 0, 1);
    }
    for (uint32_t spoilt = 0; spoilt < 2; ++spoilt) {
        const std::string n = "addr/dotted quad, " + std::to_string(in::kDottedTexts) +
                              (spoilt ? " texts, a quarter refused/" : " addresses/");
        add(n + "kelvor", prepare_dotted, bench_drv_dotted_kelvor, spoilt, 0, in::kDottedTexts);
        add(n + "glibc", prepare_dotted, bench_drv_dotted_glibc, spoilt, 0, in::kDottedTexts);
    }
    for (uint32_t i = 0; i < kCompares; ++i) {
        const std::string n = std::string("addr/strncasecmp ") + in::kCompares[i].name + "/";
        add(n + "kelvor", prepare_nothing, bench_drv_casecmp_kelvor, i, 0, 1);
        add(n + "glibc", prepare_nothing, bench_drv_casecmp_glibc, i, 0, 1);
    }
    uint32_t i = 0;
    for (const in::CommandRow &c : in::kCommandRows) {
        const std::string n = std::string("command/") + c.name + "/";
        add(n + "kelvor", prepare_command, bench_drv_command_kelvor, i, c.reply, 1);
        if (c.baseline)
            add(n + "baseline", prepare_command, bench_drv_command_baseline, i, c.reply, 1);
        ++i;
    }
    return rows;
}

// Only the run stands between the markers. Preparing and printing are done by the caller, outside
// the counted stretch, and the value is returned so that the work stays in use.
__attribute__((noinline)) uint32_t bench_drv_counted(const Row &r, uint32_t times) {
    bench_drv_mark_begin();
    const uint32_t v = r.run(r, times);
    bench_drv_mark_end();
    return v;
}

// One run of the row and what it left behind.
uint32_t outcome(const Row &r) {
    // Both buffers are shared by all rows. Cleared here, they cannot carry an earlier row's text
    // or bitmap into this row's value.
    std::memset(text_out, 0, sizeof text_out);
    std::memset(parsed, 0, sizeof parsed);
    return r.run(r, 1) + hash(text_out, std::strlen(text_out)) + hash(parsed, sizeof parsed);
}

int check(const std::vector<Row> &rows) {
    std::map<std::string, std::pair<std::string, uint32_t>> first;
    int bad = 0;
    for (const Row &r : rows) {
        r.prepare(r);
        const std::string key = r.name.substr(0, r.name.rfind('/'));
        const uint32_t v = outcome(r);
        auto it = first.find(key);
        if (it == first.end()) {
            first.emplace(key, std::make_pair(r.name, v));
        } else if (it->second.second != v) {
            std::fprintf(stderr, "mismatch: %s gives %u, %s gives %u\n", r.name.c_str(), v,
                         it->second.first.c_str(), it->second.second);
            ++bad;
        }
        // A command row sends its reply (b bytes, or none) from one buffer,
        // which it frees.
        if (r.prepare == prepare_command) {
            plat.allocs = plat.frees = 0;
            const uint32_t sent = r.run(r, 1);
            if (sent != r.b || plat.allocs != plat.frees || plat.allocs != (r.b != 0 ? 1u : 0u)) {
                std::fprintf(stderr, "%s: %u bytes sent, %u allocations, %u frees\n",
                             r.name.c_str(), sent, plat.allocs, plat.frees);
                ++bad;
            }
        }
    }
    std::printf("%zu rows checked, %d mismatches\n", rows.size(), bad);
    return bad != 0 ? 1 : 0;
}

} // namespace

int main(int argc, char **argv) {
    plat.port = 4242;
    kelvor_module.init();
    if (plat.rcv == nullptr) {
        std::fprintf(stderr, "bench_count: kelvor registered no channel\n");
        return 2;
    }
    const std::vector<Row> rows = make_rows();
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        for (const Row &r : rows)
            std::printf("%s\t%u\n", r.name.c_str(), r.calls);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--check") == 0)
        return check(rows);
    if (argc == 3) {
        for (const Row &r : rows)
            if (r.name == argv[1]) {
                r.prepare(r);
                const uint32_t v =
                    bench_drv_counted(r, static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)));
                std::fprintf(stderr, "%s: %u\n", r.name.c_str(), v);
                return 0;
            }
        std::fprintf(stderr, "bench_count: no row '%s'\n", argv[1]);
        return 2;
    }
    std::fprintf(stderr, "usage: bench_count --list | --check | ROW TIMES\n");
    return 2;
}
