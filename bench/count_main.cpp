// Driver of the target instruction counts (bench/mips-count): runs one row,
// kelvor or a peer, a given number of times between two marker calls, so
// that a single-step trace of the program counts exactly the instructions
// executed inside the calls (the callee and all it calls, up to its return;
// the driver's own instructions are told apart by their bench_drv_ names).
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

#include "bench/peers.h"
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
    // Has to be called before run for the same row: it fills the static data that run reads. The
    // seeds are fixed, so a row and its peer see the same data.
    PrepareFn prepare;
    RunFn run;
    // For the checksum rows a is the length and b the offset into packet; for the table-driven
    // rows a is an index and b is 0.
    uint32_t a, b; // the row's data: sizes, offsets, indexes
    // 4096 for the dotted quad rows, which convert a whole array in one run, and 1 for the others.
    uint32_t calls;
};

// Advances the caller's state in place and returns it. The state must not be zero, since shifts
// and XORs of zero stay zero; the seeds used here are all above it.
uint32_t xorshift(uint32_t &x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// XORs each byte in and then multiplies, so the order of the bytes counts as well as their values.
// With n 0 it returns the start value, a constant that is equal for a row and its peer.
uint32_t hash(const void *p, size_t n) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i)
        h = (h ^ static_cast<const uint8_t *>(p)[i]) * 16777619u;
    return h;
}

// --- Data ----------------------------------------------------------------------

alignas(64) uint8_t packet[65536 + 64];

// Fills a + b bytes, so the checksummed stretch of a bytes from packet + b is all data. The
// largest row needs 65535 + 2 = 65537 of the 65600 bytes.
void prepare_packet(const Row &r) {
    uint32_t x = 1071;
    for (uint32_t i = 0; i < r.a + r.b; ++i)
        packet[i] = static_cast<uint8_t>(xorshift(x));
}

// VLAN sets and 24-port sets: sparse, 10 items (3 ports); dense, nine in
// ten; empty.
struct SetShape {
    const char *name; // with %s for the operation
    uint32_t bytes;
    uint32_t sparse; // items of a sparse set, 0 for dense, ~0 for empty
};
// The position in this table is a row's a and also the index into sets. 512 bytes hold 4096 items,
// 3 bytes hold 24.
const SetShape set_shapes[] = {
    {"%s sparse", 512, 10},      {"%s dense", 512, 0},       {"%s empty", 512, ~0u},
    {"24-port %s sparse", 3, 3}, {"24-port %s dense", 3, 0}, {"24-port %s empty", 3, ~0u},
};
// One set in two layouts, which must hold the same items or the peers would be timed on different
// data. Item 10 is mask 0x40 of k[1], counted from the top bit, and bit 9 of w[0], counted from
// the low bit.
struct Set {
    uint32_t bytes;
    uint8_t k[512];                  // kelvor's layout
    // Sized for the largest shape: 64 words where a word has 64 bits, 128 where it has 32.
    FbWord w[512 * 8 / kFbWordBits]; // find_bit's layout
};
Set sets[sizeof set_shapes / sizeof set_shapes[0]];

void prepare_set(const Row &r) {
    const SetShape &shape = set_shapes[r.a];
    Set &s = sets[r.a];
    // --check prepares a shape once for each of its rows. Without the clearing, the sparse loop
    // would skip the items already there and add as many new ones; the 24-port sparse set, three
    // items at a time, would be full after eight rows and the ninth would loop forever.
    s = Set{};
    s.bytes = shape.bytes;
    const uint32_t items = 8 * shape.bytes;
    // Writes one item in both layouts, item counted from 1.
    auto set = [&](uint32_t item) {
        s.k[(item - 1) >> 3] |= static_cast<uint8_t>(0x80u >> ((item - 1) & 7));
        s.w[(item - 1) / kFbWordBits] |= FbWord{1} << ((item - 1) % kFbWordBits);
    };
    uint32_t x = items;
    if (shape.sparse == 0) {
        // Draws once for each item, set or not, and leaves out about one in ten.
        for (uint32_t i = 1; i <= items; ++i)
            if (xorshift(x) % 10 != 0)
                set(i);
    } else if (shape.sparse != ~0u) {
        // n counts distinct items only: a repeated draw is thrown away and drawn again. This ends
        // only while shape.sparse is no larger than items. A shape marked ~0u enters neither
        // branch and stays empty.
        for (uint32_t n = 0; n < shape.sparse;) {
            const uint32_t item = 1 + xorshift(x) % items;
            if ((s.k[(item - 1) >> 3] & (0x80u >> ((item - 1) & 7))) == 0) {
                set(item);
                ++n;
            }
        }
    }
}

// Texts of the list rows: typical 1-3,5,7-9 (port and VLAN set), long (200
// runs of 1 to 8 items), worst (runs of two items one apart, 12916
// characters), each as kelvor writes it.
struct TextSpec {
    const char *name;
    uint32_t bytes;
};
// prepare_text picks the pattern by position: 0 and 1 typical, 2 long, the rest worst. A new entry
// in the middle would change the patterns of those after it.
const TextSpec text_specs[] = {
    {"typical port set", 3}, {"typical", 512}, {"long", 512}, {"worst", 512}};
// k and its text form; a 3-byte spec uses only the first three bytes of k. The text has room for
// the longest case, 12916 characters and the NUL.
struct Text {
    uint8_t k[512];
    char text[16384];
};
Text texts[sizeof text_specs / sizeof text_specs[0]];
char text_out[16384];
uint8_t parsed[512];

void prepare_text(const Row &r) {
    Text &t = texts[r.a];
    const uint32_t bytes = text_specs[r.a].bytes;
    // Bits are only added, never cleared. Preparing the same entry again is harmless, as the fixed
    // seed yields the same items.
    auto set = [&](uint32_t item) {
        t.k[(item - 1) >> 3] |= static_cast<uint8_t>(0x80u >> ((item - 1) & 7));
    };
    // Both typical entries hold items 1 to 9 at most, which fit the 3-byte set as well as the
    // 512-byte one.
    if (r.a <= 1) {
        for (uint32_t i : {1, 2, 3, 5, 7, 8, 9})
            set(i);
    } else if (r.a == 2) {
        // A run takes at most 8 items and a gap at most 12, so run 200 starts no later than 1 +
        // 199 * 20 = 3981 and ends by 3988, inside the 4096 items.
        uint32_t x = 200, item = 1;
        for (int run = 0; run < 200; ++run) {
            const uint32_t len = 1 + xorshift(x) % 8;
            for (uint32_t i = 0; i < len; ++i)
                set(item + i);
            // The 1 keeps at least one clear item between runs; without it two runs could join and
            // the text would have fewer than 200.
            item += len + 1 + xorshift(x) % 12;
        }
    } else {
        // Leaving out the multiples of three gives 1-2,4-5,7-8 and so on; the last run is the
        // single item 4096.
        for (uint32_t i = 1; i <= 8 * bytes; ++i)
            if (i % 3 != 0)
                set(i);
    }
    // Both parsers read this text, so a parse row depends on kelvor's formatter too.
    UTL_BITMAP_To_PortString(t.k, bytes, t.text);
}

// 4096 dotted quads, and the same with every fourth spoilt (as the host's).
char dotted_text[2][4096][24];
// The loops under test go through these pointers, filled by prepare_dotted for the half that the
// row uses.
const char *dotted_ptr[2][4096];

// Writes 0 to 255 without leading zeros or a NUL and returns the end. A zero in the middle is
// kept: 105 passes both tests and gives 1, then 10 % 10 = 0, then 5.
char *put_field(char *p, uint32_t v) {
    if (v >= 100)
        *p++ = static_cast<char>('0' + v / 100);
    if (v >= 10)
        *p++ = static_cast<char>('0' + v / 10 % 10);
    *p++ = static_cast<char>('0' + v % 10);
    return p;
}

// Builds each text valid first, then damages texts 3, 7, 11 and so on when a is 1. The longest, 15
// characters with .7 appended and the NUL, takes 18 of the 24 bytes.
void prepare_dotted(const Row &r) {
    const uint32_t spoilt = r.a;
    uint32_t x = 4096 + spoilt;
    for (int i = 0; i < 4096; ++i) {
        char *t = dotted_text[spoilt][i], *p = t;
        uint32_t first = 0;
        for (int f = 0; f < 4; ++f) {
            if (f != 0)
                *p++ = '.';
            p = put_field(p, xorshift(x) % 256);
            // Length of the first field, which is also the index of the first dot; needed when
            // that field is replaced.
            if (f == 0)
                first = static_cast<uint32_t>(p - t);
        }
        *p = '\0';
        if (spoilt && i % 4 == 3) {
            switch (xorshift(x) % 5) {
            case 0: // a field above 255
                std::memmove(t + 3, t + first, static_cast<size_t>(p - t) - first + 1);
                std::memcpy(t, "256", 3);
                break;
            case 1:
                std::strcpy(p, ".7");
                break; // five fields
            case 2:
                *std::strrchr(t, '.') = '\0';
                break; // three fields
            case 3:
                std::strcpy(p, ".");
                break; // a trailing dot
            default:
                t[(p - t) / 2] = 'x';
                break; // a letter
            }
        }
        dotted_ptr[spoilt][i] = t;
    }
}

struct Compare {
    const char *name, *a, *b;
    // Limit passed to both comparisons. The scheme rows stop after 7 characters, so the address
    // behind the scheme is not compared.
    uint32_t n;
};
const Compare compares[] = {
    {"scheme HTTP:// n=7", "HTTP://10.0.0.1/", "http://", 7},
    {"scheme https vs http:// n=7", "https://10.0.0.1/", "http://", 7},
    {"scheme ftp vs http:// n=7", "ftp://10.0.0.1/", "http://", 7},
    {"32 bytes, cases differ, n=32", "VLAN-Interface-0100-Management-A",
     "vlan-interface-0100-management-a", 32},
};

// For rows whose data is constant or which have none.
void prepare_nothing(const Row &) {}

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
    const uint32_t bytes = text_specs[r.a].bytes;
    for (uint32_t t = 0; t < times; ++t)
        UTL_BITMAP_To_PortString(k, bytes, text_out);
    return 0;
}
uint32_t bench_drv_format_plain(const Row &r, uint32_t times) {
    const uint8_t *k = texts[r.a].k;
    const uint32_t bytes = text_specs[r.a].bytes;
    for (uint32_t t = 0; t < times; ++t)
        kelvor::bench::plain_format(k, bytes, text_out);
    return 0;
}
uint32_t bench_drv_parse_kelvor(const Row &r, uint32_t times) {
    const char *text = texts[r.a].text;
    // The 3-byte entry goes to the port list parser and the 512-byte ones to the VLAN list parser.
    // The choice is made before the loop, so that it is not repeated for every text.
    const bool port = text_specs[r.a].bytes == 3;
    uint32_t acc = 0;
    for (uint32_t t = 0; t < times; ++t)
        acc += port ? UTL_BITMAP_Parse_Portlist(text, parsed)
                    : UTL_BITMAP_Parse_Vlanlist(text, parsed);
    return acc;
}
uint32_t bench_drv_parse_plain(const Row &r, uint32_t times) {
    const char *text = texts[r.a].text;
    const uint32_t bytes = text_specs[r.a].bytes;
    uint32_t acc = 0;
    // The last argument is the highest item allowed, 24 or 4096, which keeps the parser inside
    // bytes.
    for (uint32_t t = 0; t < times; ++t)
        acc += kelvor::bench::plain_parse(text, parsed, bytes, 8 * bytes);
    return acc;
}

// One run converts all 4096 texts, so TIMES multiplies whole passes and not single calls.
uint32_t bench_drv_dotted_kelvor(const Row &r, uint32_t times) {
    const char *const *text = dotted_ptr[r.a];
    uint32_t acc = 0;
    for (uint32_t t = 0; t < times; ++t)
        for (uint32_t i = 0; i < 4096; ++i)
            acc += UTL_IP_GetIPFromStr(text[i]);
    return acc;
}
uint32_t bench_drv_dotted_glibc(const Row &r, uint32_t times) {
    const char *const *text = dotted_ptr[r.a];
    uint32_t acc = 0;
    for (uint32_t t = 0; t < times; ++t)
        for (uint32_t i = 0; i < 4096; ++i) {
            in_addr a;
            acc += inet_pton(AF_INET, text[i], &a) == 1 ? ntohl(a.s_addr) : 0;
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

// Reduces a result to -1, 0 or 1. strncasecmp promises only the sign, so two correct versions may
// return different magnitudes and could not be compared directly.
int32_t sign(int32_t v) {
    return (v > 0) - (v < 0);
}
uint32_t bench_drv_casecmp_kelvor(const Row &r, uint32_t times) {
    const Compare &c = compares[r.a];
    uint32_t acc = 0;
    for (uint32_t t = 0; t < times; ++t)
        acc += static_cast<uint32_t>(sign(kelvor::strncasecmp(launder(c.a), c.b, c.n)));
    return acc;
}
uint32_t bench_drv_casecmp_glibc(const Row &r, uint32_t times) {
    const Compare &c = compares[r.a];
    uint32_t acc = 0;
    for (uint32_t t = 0; t < times; ++t)
        acc += static_cast<uint32_t>(sign(::strncasecmp(launder(c.a), c.b, c.n)));
    return acc;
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

// The part of a name before its last slash is what check groups by, so a row and its peer must
// share it exactly, and full names must be unique because main runs the first match. The a given
// here must suit both the prepare and the run function.
std::vector<Row> make_rows() {
    std::vector<Row> rows;
    auto add = [&](const std::string &name, PrepareFn prepare, RunFn run, uint32_t a, uint32_t b,
                   uint32_t calls) {
        rows.push_back({name, prepare, run, a, b, calls});
    };
    add("calibration/known 33 instructions/asm", prepare_nothing, bench_drv_known, 0, 0, 1);
    // packet is 64-byte aligned, so offset 2 starts halfway into a 32-bit word and makes the peer
    // take its leading 16-bit step. Length 65535 also exercises the odd last byte.
    for (uint32_t n : {20u, 64u, 576u, 1500u, 9000u, 65535u})
        for (uint32_t off : {0u, 2u}) {
            const std::string row =
                "checksum/" + std::to_string(n) + " offset " + std::to_string(off) + "/";
            add(row + "kelvor", prepare_packet, bench_drv_csum_kelvor, n, off, 1);
            add(row + "add-with-carry", prepare_packet, bench_drv_csum_awc, n, off, 1);
        }
    struct Op {
        const char *name;
        RunFn kelvor, peer;
        // True for the operations that visit every item, which are left out for empty sets.
        bool walk;
    };
    const Op ops[] = {
        {"first item", bench_drv_first_kelvor, bench_drv_first_fb, false},
        {"any", bench_drv_any_kelvor, bench_drv_any_fb, false},
        {"count", bench_drv_count_kelvor, bench_drv_count_fb, false},
        {"forward walk", bench_drv_walk_kelvor, bench_drv_walk_fb, true},
        {"backward walk", bench_drv_back_kelvor, bench_drv_back_fb, true},
    };
    for (uint32_t i = 0; i < sizeof set_shapes / sizeof set_shapes[0]; ++i)
        for (const Op &op : ops) {
            // A walk of an empty set has no item to visit; the other three operations still have
            // an answer to give.
            if (op.walk && set_shapes[i].sparse == ~0u)
                continue;
            char row[96];
            // The shape's name is the format string: "24-port %s dense" with "any" gives "24-port
            // any dense". Each name must contain exactly one %s.
            std::snprintf(row, sizeof row, set_shapes[i].name, op.name);
            add(std::string("bitmap/") + row + "/kelvor", prepare_set, op.kelvor, i, 0, 1);
            add(std::string("bitmap/") + row + "/find_bit", prepare_set, op.peer, i, 0, 1);
        }
    for (uint32_t i = 0; i < sizeof text_specs / sizeof text_specs[0]; ++i) {
        const std::string name = text_specs[i].name;
        const std::string f = "text/format " + name + "/";
        add(f + "kelvor", prepare_text, bench_drv_format_kelvor, i, 0, 1);
        add(f + "plain", prepare_text, bench_drv_format_plain, i, 0, 1);
        // The name of a 3-byte entry is fixed, so a second one in text_specs would give two rows
        // the same name.
        const std::string p = text_specs[i].bytes == 3 ? "text/parse port list typical/"
                                                       : "text/parse vlan list " + name + "/";
        add(p + "kelvor", prepare_text, bench_drv_parse_kelvor, i, 0, 1);
        add(p + "plain", prepare_text, bench_drv_parse_plain, i, 0, 1);
    }
    // spoilt serves both as the row's a and as the first index of dotted_text and dotted_ptr.
    for (uint32_t spoilt = 0; spoilt < 2; ++spoilt) {
        const std::string n = std::string("addr/dotted quad, 4096 ") +
                              (spoilt ? "texts, a quarter refused" : "addresses") + "/";
        add(n + "kelvor", prepare_dotted, bench_drv_dotted_kelvor, spoilt, 0, 4096);
        add(n + "glibc", prepare_dotted, bench_drv_dotted_glibc, spoilt, 0, 4096);
    }
    for (uint32_t i = 0; i < sizeof compares / sizeof compares[0]; ++i) {
        const std::string n = std::string("addr/strncasecmp ") + compares[i].name + "/";
        add(n + "kelvor", prepare_nothing, bench_drv_casecmp_kelvor, i, 0, 1);
        add(n + "glibc", prepare_nothing, bench_drv_casecmp_glibc, i, 0, 1);
    }
    return rows;
}

// The counted stretch lies between the first instructions of these two.
__attribute__((noinline)) void bench_drv_mark_begin() {
    asm volatile("");
}
__attribute__((noinline)) void bench_drv_mark_end() {
    asm volatile("");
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

// The first row of each group becomes the reference and later ones are compared with it. A
// mismatch is reported and the loop goes on, so one pass shows them all; a row without a peer is
// only run.
int check(const std::vector<Row> &rows) {
    std::map<std::string, std::pair<std::string, uint32_t>> first;
    int bad = 0;
    for (const Row &r : rows) {
        r.prepare(r);
        // Drops the implementation: "checksum/64 offset 2/kelvor" and its add-with-carry peer both
        // give "checksum/64 offset 2".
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
    }
    std::printf("%zu rows checked, %d mismatches\n", rows.size(), bad);
    return bad != 0 ? 1 : 0;
}

} // namespace

// Exits with 0 on success, 1 when --check finds a mismatch and 2 for a wrong command line or an
// unknown row.
int main(int argc, char **argv) {
    const std::vector<Row> rows = make_rows();
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        for (const Row &r : rows)
            std::printf("%s\t%u\n", r.name.c_str(), r.calls);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--check") == 0)
        return check(rows);
    if (argc == 3) {
        // The name must match in full, including the implementation. Only this row's data is
        // prepared.
        for (const Row &r : rows)
            if (r.name == argv[1]) {
                r.prepare(r);
                // strtoul gives 0 for text that is no number, and the row then runs zero times
                // between the markers.
                const uint32_t v =
                    bench_drv_counted(r, static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)));
                // Printed after the end marker, so that the output does not enter the count.
                std::fprintf(stderr, "%s: %u\n", r.name.c_str(), v);
                return 0;
            }
        std::fprintf(stderr, "bench_count: no row '%s'\n", argv[1]);
        return 2;
    }
    std::fprintf(stderr, "usage: bench_count --list | --check | ROW TIMES\n");
    return 2;
}
