// UTL_MAC_Add on arbitrary addresses and addends, in an exact-size 6-byte
// heap buffer: the address becomes (address + addend) mod 2^48, the result
// is the index of the next byte the walk would have visited, and the bytes
// in front of the last one reached keep their values.
//
// Input: bytes 0-5 the address, bytes 6-9 the addend (little-endian).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "utl/mac.h"

namespace {

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "mac_fuzz: %s\n", what);
    std::abort();
}

uint64_t as48(const uint8_t *m) {
    uint64_t v = 0;
    for (int i = 0; i < 6; ++i)
        v = v << 8 | m[i];
    return v;
}

// The walk from byte 5 towards byte 0, stopping at the first byte whose sum
// lies in 0-255; returns the index of the last byte reached.
int last_reached(const uint8_t *m, int32_t addend) {
    int64_t carry = addend;
    for (int i = 5;; --i) {
        const int64_t sum = m[i] + carry;
        if ((sum >= 0 && sum <= 255) || i == 0)
            return i;
        carry = sum >> 8; // rounds towards minus infinity
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 10)
        return 0;
    int32_t addend;
    std::memcpy(&addend, data + 6, 4);
    std::unique_ptr<uint8_t[]> mac(new uint8_t[6]);
    std::memcpy(mac.get(), data, 6);

    const int32_t r = UTL_MAC_Add(mac.get(), addend);

    const uint64_t want = (as48(data) + static_cast<uint64_t>(static_cast<int64_t>(addend))) &
                          ((uint64_t(1) << 48) - 1);
    if (as48(mac.get()) != want)
        fail("address is not (address + addend) mod 2^48");
    const int last = last_reached(data, addend);
    if (r != last - 1)
        fail("result is not the index of the next byte the walk would visit");
    if (std::memcmp(mac.get(), data, last) != 0)
        fail("a byte in front of the last one reached changed");
    return 0;
}
