// Internet checksum (RFC 1071) and in-place TCP endpoint rewriting.
//
// The sum is taken over aligned native words (32-bit, or 64-bit where the
// registers are), one load per word even where unaligned loads trap, and no
// carry is lost for any 32-bit length. The
// one's-complement sum does not depend on byte order except for a final
// swap, which is how both native word order and an odd start are mended.
#include "utl/ip.h"
#include "utl/ip_bytes.h"

namespace kelvor {
namespace {

// Folds to 0..0xFFFF, keeping the value mod 0xFFFF; only 0 folds to 0.
uint32_t fold64(uint64_t sum) {
    sum = (sum & 0xFFFFFFFFu) + (sum >> 32);
    sum = (sum & 0xFFFFFFFFu) + (sum >> 32);
    auto s = static_cast<uint32_t>(sum);
    s = (s & 0xFFFF) + (s >> 16);
    s = (s & 0xFFFF) + (s >> 16);
    return s;
}

constexpr uint32_t swap16(uint32_t v) {
    return (v & 0xFF) << 8 | v >> 8;
}

uint32_t load_aligned16(const uint8_t *p) {
    uint16_t h;
    __builtin_memcpy(&h, __builtin_assume_aligned(p, 2), 2);
    return h;
}

// A word at p, which the caller knows to be 4-aligned (the alignment is
// told to the compiler once per run of words, not per load: a per-load
// promise keeps the compiler from treating the run as one loop).
uint32_t load32(const uint8_t *p) {
    uint32_t w;
    __builtin_memcpy(&w, p, 4);
    return w;
}

// A folded sum of native 16-bit lanes, as big-endian pairs: the bytes that
// storing it natively would give are the high and low byte of the result.
uint32_t native_to_be(uint32_t native) {
    auto lanes = static_cast<uint16_t>(native);
    uint8_t b[2];
    __builtin_memcpy(b, &lanes, 2);
    return be16(b);
}

// The running sum: 64 bits where the registers are (no carry is lost for
// any 32-bit length), else 32 bits with the carry out of each add folded
// straight back in (add, set-on-carry, add: the sum stays the same mod
// 0xFFFF, and never turns 0 from a nonzero one).
#if UINTPTR_MAX > 0xFFFFFFFFu
using Sum = uint64_t;
inline Sum add_sum(Sum sum, Sum v) {
    return sum + v;
}
#else
using Sum = uint32_t;
inline Sum add_sum(Sum sum, Sum v) {
    sum += v;
    return sum + (sum < v);
}
#endif

// Sum of the native 32-bit words of n bytes (n a multiple of 4) from a
// 4-aligned p, exact in 64 bits for any 32-bit n.
#if UINTPTR_MAX > 0xFFFFFFFFu
// 64-bit registers: each 8-byte word W = H * 2^32 + L is added whole, and
// its high half H once more on its own. The words' sum wraps, but H's does
// not, so L's sum is the wrapped sum less 2^32 times H's (both half sums stay
// below 2^61): no carry is tracked per word. The words go in pairs of two
// 64-bit lanes (the compiler's generic vectors: a vector unit where there is
// one, plain registers elsewhere), four pairs a step in two chains.
typedef uint64_t Lanes __attribute__((vector_size(16)));

__attribute__((noinline)) uint64_t pair_sum(const uint8_t *p, uint32_t pairs) {
    const auto *w = static_cast<const uint8_t *>(__builtin_assume_aligned(p, 4));
    Lanes all0 = {0, 0}, all1 = {0, 0}, high0 = {0, 0}, high1 = {0, 0};
    uint32_t i = 0;
    for (; pairs - i >= 8; i += 8) {
        Lanes v0, v1, v2, v3;
        __builtin_memcpy(&v0, w + 8 * i, 16);
        __builtin_memcpy(&v1, w + 8 * i + 16, 16);
        __builtin_memcpy(&v2, w + 8 * i + 32, 16);
        __builtin_memcpy(&v3, w + 8 * i + 48, 16);
        all0 += v0 + v2;
        high0 += (v0 >> 32) + (v2 >> 32);
        all1 += v1 + v3;
        high1 += (v1 >> 32) + (v3 >> 32);
    }
    all0 += all1;
    high0 += high1;
    uint64_t all = all0[0] + all0[1], high = high0[0] + high0[1];
    for (; i < pairs; ++i) {
        uint64_t v;
        __builtin_memcpy(&v, w + 8 * i, 8);
        all += v;
        high += v >> 32;
    }
    return all - (high << 32) + high;
}

inline uint64_t long_word_sum(const uint8_t *p, uint32_t n) {
    const uint32_t pairs = n / 8;
    uint64_t sum = pair_sum(p, pairs);
    if ((n & 4) != 0)
        sum += load32(static_cast<const uint8_t *>(__builtin_assume_aligned(p, 4)) + 8 * pairs);
    return sum;
}

// The same for a short run (an IPv4 header, say), with nothing to set up:
// one 8-byte word a step, as in pair_sum's last loop.
inline uint64_t short_word_sum(const uint8_t *p, uint32_t n) {
    const auto *w = static_cast<const uint8_t *>(__builtin_assume_aligned(p, 4));
    const uint32_t pairs = n / 8;
    uint64_t all = 0, high = 0;
    for (uint32_t i = 0; i < pairs; ++i) {
        uint64_t v;
        __builtin_memcpy(&v, w + 8 * i, 8);
        all += v;
        high += v >> 32;
    }
    uint64_t sum = all - (high << 32) + high;
    if ((n & 4) != 0)
        sum += load32(w + 8 * pairs);
    return sum;
}

// Runs shorter than this take the short loop.
constexpr uint32_t kShortRun = 128;
#else
// 32-bit registers: the words go into the 32-bit sum one by one, sixteen
// a step, and the last fifteen at most straight through (entered at the
// count left, as a jump). The alignment is said once, outside the loop, so
// every load is a plain aligned one. Inlined: a call would cost more than
// 64 bytes' step.
__attribute__((always_inline)) inline Sum long_word_sum(const uint8_t *p, uint32_t n) {
    const auto *w = static_cast<const uint8_t *>(__builtin_assume_aligned(p, 4));
    const uint8_t *const blocks_end = w + (n & ~63u);
    Sum sum = 0;
    for (; w != blocks_end; w += 64) {
        sum = add_sum(sum, load32(w));
        sum = add_sum(sum, load32(w + 4));
        sum = add_sum(sum, load32(w + 8));
        sum = add_sum(sum, load32(w + 12));
        sum = add_sum(sum, load32(w + 16));
        sum = add_sum(sum, load32(w + 20));
        sum = add_sum(sum, load32(w + 24));
        sum = add_sum(sum, load32(w + 28));
        sum = add_sum(sum, load32(w + 32));
        sum = add_sum(sum, load32(w + 36));
        sum = add_sum(sum, load32(w + 40));
        sum = add_sum(sum, load32(w + 44));
        sum = add_sum(sum, load32(w + 48));
        sum = add_sum(sum, load32(w + 52));
        sum = add_sum(sum, load32(w + 56));
        sum = add_sum(sum, load32(w + 60));
    }
    switch ((n & 63) / 4) {
    case 15:
        sum = add_sum(sum, load32(w + 56));
        [[fallthrough]];
    case 14:
        sum = add_sum(sum, load32(w + 52));
        [[fallthrough]];
    case 13:
        sum = add_sum(sum, load32(w + 48));
        [[fallthrough]];
    case 12:
        sum = add_sum(sum, load32(w + 44));
        [[fallthrough]];
    case 11:
        sum = add_sum(sum, load32(w + 40));
        [[fallthrough]];
    case 10:
        sum = add_sum(sum, load32(w + 36));
        [[fallthrough]];
    case 9:
        sum = add_sum(sum, load32(w + 32));
        [[fallthrough]];
    case 8:
        sum = add_sum(sum, load32(w + 28));
        [[fallthrough]];
    case 7:
        sum = add_sum(sum, load32(w + 24));
        [[fallthrough]];
    case 6:
        sum = add_sum(sum, load32(w + 20));
        [[fallthrough]];
    case 5:
        sum = add_sum(sum, load32(w + 16));
        [[fallthrough]];
    case 4:
        sum = add_sum(sum, load32(w + 12));
        [[fallthrough]];
    case 3:
        sum = add_sum(sum, load32(w + 8));
        [[fallthrough]];
    case 2:
        sum = add_sum(sum, load32(w + 4));
        [[fallthrough]];
    case 1:
        sum = add_sum(sum, load32(w));
        break;
    default:
        break;
    }
    return sum;
}

inline Sum short_word_sum(const uint8_t *p, uint32_t n) {
    const auto *w = static_cast<const uint8_t *>(__builtin_assume_aligned(p, 4));
    const uint8_t *const pairs_end = w + (n & ~7u);
    Sum sum = 0;
    for (; w != pairs_end; w += 8) {
        sum = add_sum(sum, load32(w));
        sum = add_sum(sum, load32(w + 4));
    }
    if ((n & 4) != 0)
        sum = add_sum(sum, load32(w));
    return sum;
}

// Runs shorter than this take the short loop.
constexpr uint32_t kShortRun = 80;
#endif

// Sum of n bytes from an even address, paired from p, in native 16-bit
// lanes, not yet folded: every load is aligned, and nothing is reordered per
// word.
template <bool Long>
inline Sum native_sum_even(const uint8_t *p, uint32_t n) {
    Sum acc = 0;
    if ((reinterpret_cast<uintptr_t>(p) & 2) != 0 && n >= 2) {
        acc = add_sum(acc, load_aligned16(p));
        p += 2;
        n -= 2;
    }
    // p is now 4-aligned whenever a word follows (and only then: the word
    // sums tell the compiler so).
    const uint32_t words = n & ~3u;
    if (words != 0)
        acc = add_sum(acc, Long ? long_word_sum(p, words) : short_word_sum(p, words));
    p += words;
    n -= words;
    if (n >= 2) {
        acc = add_sum(acc, load_aligned16(p));
        p += 2;
        n -= 2;
    }
    // The odd last byte is the high byte of a pair; the lane conversion is
    // its own inverse (identity or a swap).
    if (n != 0)
        acc = add_sum(acc, native_to_be(static_cast<uint32_t>(p[0]) << 8));
    return acc;
}

// UTL_IP_CalcIpChksum for length > 0.
template <bool Long>
inline uint32_t checksum(uint32_t initial, const uint8_t *data, uint32_t length) {
    if ((reinterpret_cast<uintptr_t>(data) & 1) == 0) {
        // The initial value joins the sum in native lanes (a byte swap
        // commutes with the one's-complement sum), so one fold ends it all.
        const Sum acc =
            add_sum(native_sum_even<Long>(data, length), native_to_be(initial & 0xFFFF));
        return native_to_be(fold64(acc));
    }
    // From an odd address the first byte counts high, and the rest, paired
    // one byte late, sums to the byte-swapped value.
    uint32_t rest = swap16(native_to_be(fold64(native_sum_even<Long>(data + 1, length - 1))));
    // Below 3 * 2^16: two 16-bit folds.
    uint32_t sum = (initial & 0xFFFF) + rest + (static_cast<uint32_t>(data[0]) << 8);
    sum = (sum & 0xFFFF) + (sum >> 16);
    return (sum & 0xFFFF) + (sum >> 16);
}

// Out of line, so that a short run is not charged the long loop's registers.
__attribute__((noinline)) uint32_t checksum_long(uint32_t initial, const uint8_t *data,
                                                 uint32_t length) {
    return checksum<true>(initial, data, length);
}

// The TCP operations trust the header for the buffer's extent; a total length
// too short for the TCP header (which would wrap the TCP length to ~64 KiB)
// leaves the datagram alone, as another protocol does.
bool is_whole_tcp(const uint8_t *iph) {
    return iph[9] == kProtoTcp && ip_total_len(iph) >= ip_header_len(iph) + kTcpHeaderLen;
}

} // namespace
} // namespace kelvor

using namespace kelvor;

extern "C" {

uint32_t UTL_IP_CalcIpChksum(uint32_t initial, const uint8_t *data, uint32_t length) {
    if (length == 0)
        return initial & 0xFFFF;
    if (length < kShortRun)
        return checksum<false>(initial, data, length);
    return checksum_long(initial, data, length);
}

void UTL_IP_UpdateIpChksum(uint8_t *iph) {
    iph[10] = 0;
    iph[11] = 0;
    put_be16(iph + 10, ~UTL_IP_CalcIpChksum(0, iph, ip_header_len(iph)) & 0xFFFF);
}

void UTL_IP_UpdateTcpChksum(uint8_t *iph) {
    if (!is_whole_tcp(iph))
        return;
    uint32_t tcp_len = (ip_total_len(iph) - ip_header_len(iph)) & 0xFFFF;
    uint8_t *tcp = iph + ip_header_len(iph);
    tcp[16] = 0;
    tcp[17] = 0;
    uint8_t pseudo[12];
    __builtin_memcpy(pseudo, iph + 12, 8);
    pseudo[8] = 0;
    pseudo[9] = iph[9];
    put_be16(pseudo + 10, tcp_len);
    uint32_t s = UTL_IP_CalcIpChksum(0, pseudo, sizeof pseudo);
    s = UTL_IP_CalcIpChksum(s, tcp, tcp_len);
    put_be16(tcp + 16, ~s & 0xFFFF);
    UTL_IP_UpdateIpChksum(iph);
}

void UTL_IP_ModifyTcpDipDport(uint8_t *iph, uint32_t address, uint32_t port) {
    if (!is_whole_tcp(iph))
        return;
    put_be32(iph + 16, address);
    put_be16(iph + ip_header_len(iph) + 2, port & 0xFFFF);
}

void UTL_IP_ModifyTcpSipSport(uint8_t *iph, uint32_t address, uint32_t port) {
    if (!is_whole_tcp(iph))
        return;
    put_be32(iph + 12, address);
    put_be16(iph + ip_header_len(iph), port & 0xFFFF);
}

} // extern "C"
