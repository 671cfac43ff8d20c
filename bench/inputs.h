// The benchmarks' inputs, defined once for the host programs and the target's
// instruction counter (bench/count_main.cpp): the same bytes, sets, texts and
// messages on both, so that a host row and a MIPS32r2 row of one name measure
// the same work. Bitmaps are in kelvor's layout: item i at bit 7 - (i - 1) % 8
// of byte (i - 1) / 8. Each input has a line saying what it is, for the
// report.
#ifndef KELVOR_BENCH_INPUTS_H
#define KELVOR_BENCH_INPUTS_H

#include <stddef.h>
#include <stdint.h>

namespace kelvor::bench {

// Checksum: sizes and offsets from a 64-byte boundary (an IP header behind an
// Ethernet header starts at offset 2).
constexpr uint32_t kChecksumSizes[] = {20, 64, 576, 1500, 9000, 65535};
constexpr uint32_t kChecksumOffsets[] = {0, 1, 2};
// n bytes of the benchmarks' random data (n a multiple of 4).
void random_bytes(uint8_t *p, size_t n);

// Sets of the searches and walks: VLAN sets (512 bytes) and 24-port sets.
struct SetShape {
    const char *name;
    uint32_t bytes;
    const char *what;
};
constexpr uint32_t kVlanBytes = 512;
constexpr uint32_t kPortBytes = 3;
constexpr SetShape kSetShapes[] = {
    {"sparse", kVlanBytes, "10 items at random"},
    {"mixed", kVlanBytes, "half of the 32-byte blocks empty, in the others each item at random"},
    {"dense", kVlanBytes, "each item at random, nine in ten"},
    {"empty", kVlanBytes, "no item"},
    {"last", kVlanBytes, "the last item alone"},
    {"sparse", kPortBytes, "3 ports at random"},
    {"half", kPortBytes, "each port at random, one in two"},
    {"dense", kPortBytes, "each port at random, nine in ten"},
    {"empty", kPortBytes, "no port"},
    {"last", kPortBytes, "port 24 alone"},
};
// Row names: "<operation> <shape>" on a VLAN set, "24-port <operation> <shape>".
inline const char *set_prefix(const SetShape &s) {
    return s.bytes == kPortBytes ? "24-port " : "";
}
// The walks skip the empty sets: there is nothing to walk.
inline bool walked(const SetShape &s) {
    return s.name[0] != 'e';
}
// Fills bitmap (s.bytes, zeroed by the caller) with the shape's items.
void make_set(const SetShape &s, uint8_t *bitmap);

// Sets written as text and read back by the formatter and parser rows.
struct TextSet {
    const char *name;
    uint32_t bytes;
    const char *what;
};
constexpr TextSet kTextSets[] = {
    {"typical port set", kPortBytes, "1-3,5,7-9 on a port set"},
    {"typical", kVlanBytes, "1-3,5,7-9 on a VLAN set"},
    {"long", kVlanBytes, "200 runs of 1 to 8 items, 1 to 12 apart"},
    {"worst", kVlanBytes, "the longest text of a VLAN set: runs of two items, one apart"},
};
void make_text_set(const TextSet &t, uint8_t *bitmap);

// Dotted quads: kDottedTexts texts taken in turn, so that a branch predictor
// cannot learn one; random addresses, or the same kind with every fourth
// spoilt in a way both kelvor and inet_pton refuse.
constexpr uint32_t kDottedTexts = 4096;
constexpr uint32_t kDottedChars = 24;
void make_dotted(bool spoilt, char (*texts)[kDottedChars]);

// strncasecmp rows.
struct Compare {
    const char *name, *a, *b;
    uint32_t n;
};
constexpr Compare kCompares[] = {
    {"scheme HTTP:// n=7", "HTTP://10.0.0.1/", "http://", 7},
    {"scheme https vs http:// n=7", "https://10.0.0.1/", "http://", 7},
    {"scheme ftp vs http:// n=7", "ftp://10.0.0.1/", "http://", 7},
    {"32 bytes, cases differ, n=32", "VLAN-Interface-0100-Management-A",
     "vlan-interface-0100-management-a", 32},
};

// Command messages for channel 110: a request of size bytes (the header and
// entries of 56 bytes) and the reply kelvor gives it (0: none). baseline:
// the copy-and-send baseline answers it too.
struct CommandRow {
    const char *name;
    uint16_t type, command;
    uint32_t entries, size, reply;
    bool baseline;
};
// The largest message one netlink attribute carries.
constexpr uint32_t kLargestMessage = 65531;
constexpr CommandRow kCommandRows[] = {
    {"query (command 1), 1 entry", 256, 1, 1, 36 + 56, 92, true},
    {"acknowledgement (command 4), 1 entry", 256, 4, 1, 36 + 56, 36, true},
    {"configuration (command 3), 1 entry", 256, 3, 1, 36 + 56, 36, true},
    {"configuration (command 3), 10 entries", 256, 3, 10, 36 + 560, 36, true},
    {"configuration (command 3), 100 entries", 256, 3, 100, 36 + 5600, 36, true},
    {"configuration (command 3), 1000 entries", 256, 3, 1000, 36 + 56000, 36, true},
    {"configuration (command 3), 65531 bytes", 256, 3, (kLargestMessage - 36) / 56, kLargestMessage,
     36, true},
    {"silent (command 7), 1 entry", 256, 7, 1, 36 + 56, 0, false},
    {"ignored (type 257), 1 entry", 257, 1, 1, 36 + 56, 0, false},
    {"refused (command 14), 1 entry", 256, 14, 1, 36 + 56, 0, false},
};
// Writes the row's request, from port id sender, into out (r.size bytes).
void make_request(const CommandRow &r, uint32_t sender, uint8_t *out);
// The baseline's receive callback: a zeroed reply of the size kelvor's would
// have (plat_zalloc_atomic), the request's header copied into it, sent to the
// header's sender and freed. Built as kelvor's code is (bench/command_peer.cpp).
extern "C" int bench_baseline_rcv(void *msg);

} // namespace kelvor::bench

#endif
