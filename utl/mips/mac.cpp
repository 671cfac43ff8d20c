#include "utl/mac.h"

namespace kelvor {
namespace {

// Zero-filled at load time and never written: the empty text.
char utl_mac_string[20] = {};

// sum / 256 rounded towards minus infinity, with shifts on unsigned values
// only (no 64-bit division on the target, no shift of a negative value).
constexpr int64_t floor_div_256(int64_t sum) {
    if (sum >= 0)
        return static_cast<int64_t>(static_cast<uint64_t>(sum) >> 8);
    return -static_cast<int64_t>((static_cast<uint64_t>(-sum) + 255u) >> 8);
}

static_assert(floor_div_256(255) == 0 && floor_div_256(256) == 1 && floor_div_256(-1) == -1 &&
                  floor_div_256(-256) == -1 && floor_div_256(-257) == -2,
              "floor division by 256");

} // namespace
} // namespace kelvor

extern "C" {

int32_t UTL_MAC_Add(uint8_t *mac, int32_t addend) {
    // 64 bits: a byte of 255 plus an addend near INT32_MAX overflows 32 bits.
    int64_t carry = addend;
    for (int32_t i = 5;; --i) {
        const int64_t sum = mac[i] + carry;
        mac[i] = static_cast<uint8_t>(sum); // sum mod 256
        if (sum >= 0 && sum <= 255)
            return i - 1;
        if (i == 0)
            return -1; // carry or borrow out of byte 0: dropped
        carry = kelvor::floor_div_256(sum);
    }
}

char *UTL_MAC_ToString(void) {
    return kelvor::utl_mac_string;
}

} // extern "C"
