// Internet checksum (RFC 1071) and in-place TCP endpoint rewriting.
//
// The sum is taken over native words (32-bit, or 64-bit where the registers
// are) in native 16-bit lanes, and no carry is lost for any 32-bit length.
// The one's-complement sum does not depend on byte order except for a final
// swap, which is how both native word order and an odd start are mended.
#include "utl/ip.h"
#include "utl/ip_bytes.h"

namespace kelvor {
namespace {

// x86-64 loads a word from any address at the aligned speed (a cache-line
// crossing aside), so the words start at the data itself and no head aligns
// them. Elsewhere (the 32-bit MIPS target traps on an unaligned word) every
// load is an aligned one, each word within the caller's bytes.
#if defined(__x86_64__)
constexpr bool kAnyAddressWords = true;
#else
constexpr bool kAnyAddressWords = false;
#endif

constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

constexpr uint32_t swap16(uint32_t v) {
    return __builtin_bswap16(static_cast<uint16_t>(v));
}

// A 16-bit sum of native lanes as the big-endian pair, or back: the bytes
// swap on a little-endian host.
constexpr uint32_t be_lanes(uint32_t v) {
    return kLittleEndian ? swap16(v) : v;
}

// Folds to 0..0xFFFF, keeping the value mod 0xFFFF; only 0 folds to 0. The
// halves added to the swapped halves leave hi + lo + the carry out of lo + hi
// in the high half.
constexpr uint32_t fold32(uint32_t s) {
    return (s + (s >> 16 | s << 16)) >> 16;
}

constexpr uint32_t fold64(uint64_t s) {
    const auto high = static_cast<uint32_t>(s >> 32);
    auto low = static_cast<uint32_t>(s) + high;
    return fold32(low + (low < high));
}

// Where a run of words starts: 4-aligned unless any address will do. Said
// once per run, not per load: a per-load promise keeps the compiler from
// treating the run as one loop.
const uint8_t *word_start(const uint8_t *p) {
    return static_cast<const uint8_t *>(__builtin_assume_aligned(p, kAnyAddressWords ? 1 : 4));
}

uint32_t load16(const uint8_t *p) {
    uint16_t h;
    __builtin_memcpy(&h, __builtin_assume_aligned(p, kAnyAddressWords ? 1 : 2), 2);
    return h;
}

uint32_t load32(const uint8_t *p) {
    uint32_t w;
    __builtin_memcpy(&w, p, 4);
    return w;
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

constexpr uint32_t fold(Sum s) {
    return fold64(s);
}

// 64-bit registers: each 8-byte word W = H * 2^32 + L is added whole, and
// its high half H once more on its own. The words' sum wraps, but H's does
// not, so L's sum is the wrapped sum less 2^32 times H's (both half sums stay
// below 2^61): no carry is tracked per word. The words go in pairs of two
// 64-bit lanes (the compiler's generic vectors: a vector unit where there is
// one, plain registers elsewhere), four pairs a step in two chains.
typedef uint64_t Lanes __attribute__((vector_size(16)));

__attribute__((noinline)) uint64_t pair_sum(const uint8_t *p, uint32_t pairs) {
    const uint8_t *w = word_start(p);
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

// The same for a short run (an IPv4 header, say), with nothing to set up:
// one 8-byte word a step, as in pair_sum's last loop.
inline uint64_t short_pair_sum(const uint8_t *p, uint32_t pairs) {
    const uint8_t *w = word_start(p);
    uint64_t all = 0, high = 0;
    for (uint32_t i = 0; i < pairs; ++i) {
        uint64_t v;
        __builtin_memcpy(&v, w + 8 * i, 8);
        all += v;
        high += v >> 32;
    }
    return all - (high << 32) + high;
}

// Runs shorter than this take the short loop.
constexpr uint32_t kShortRun = 128;

// sum plus the native 32-bit words of n bytes (n a multiple of 4) from p,
// exact in 64 bits for any 32-bit n.
inline Sum word_sum(Sum sum, const uint8_t *p, uint32_t n) {
    sum += n < kShortRun ? short_pair_sum(p, n / 8) : pair_sum(p, n / 8);
    if ((n & 4) != 0)
        sum += load32(word_start(p) + (n & ~7u));
    return sum;
}
#else
using Sum = uint32_t;
inline Sum add_sum(Sum sum, Sum v) {
    sum += v;
    return sum + (sum < v);
}

constexpr uint32_t fold(Sum s) {
    return fold32(s);
}

// sum plus the four words at w. The empty fence before them (no
// instruction) keeps the compiler from hoisting their loads above the adds
// of the words before: four loads in flight are still far enough from their
// uses, where sixteen would take callee-saved registers, saved and restored
// on every call.
__attribute__((always_inline)) inline Sum add_four_words(Sum sum, const uint8_t *w) {
    __asm__ volatile("" ::: "memory");
    sum = add_sum(sum, load32(w));
    sum = add_sum(sum, load32(w + 4));
    sum = add_sum(sum, load32(w + 8));
    return add_sum(sum, load32(w + 12));
}

// sum plus the native 32-bit words of n bytes (n a multiple of 4) from p.
// 32-bit registers: the words go into the sum one by one, sixteen a step,
// and the last fifteen at most straight through (entered at the count left,
// as a jump). Every load is a plain aligned one. Inlined, as is all the sum:
// a call would cost more than a 20-byte header's words.
__attribute__((always_inline)) inline Sum word_sum(Sum sum, const uint8_t *p, uint32_t n) {
    const uint8_t *w = word_start(p);
    const uint8_t *const blocks_end = w + (n & ~63u);
    for (; w != blocks_end; w += 64) {
        sum = add_four_words(sum, w);
        sum = add_four_words(sum, w + 16);
        sum = add_four_words(sum, w + 32);
        sum = add_four_words(sum, w + 48);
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
#endif

// sum plus the n bytes paired from p, in native 16-bit lanes, not yet
// folded. Unless any address will do, p is 4-aligned or n below 4.
__attribute__((always_inline)) inline Sum native_sum(Sum sum, const uint8_t *p, uint32_t n) {
    const uint32_t words = n & ~3u;
    sum = word_sum(sum, p, words);
    p += words;
    if ((n & 2) != 0) {
        sum = add_sum(sum, load16(p));
        p += 2;
    }
    // The odd last byte is the high byte of a pair, as a native lane.
    if ((n & 1) != 0)
        sum = add_sum(sum, kLittleEndian ? p[0] : static_cast<uint32_t>(p[0]) << 8);
    return sum;
}

// The same from an even p: one 16-bit lane first where p is not 4-aligned
// and that matters.
__attribute__((always_inline)) inline Sum native_sum_even(Sum sum, const uint8_t *p, uint32_t n) {
    if (!kAnyAddressWords && (reinterpret_cast<uintptr_t>(p) & 2) != 0 && n >= 2) {
        sum = add_sum(sum, load16(p));
        p += 2;
        n -= 2;
    }
    return native_sum(sum, p, n);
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
    initial &= 0xFFFF;
    // From an odd address the first byte counts high, and the rest, paired
    // one byte late, sums to the byte-swapped value: so the sum is taken
    // byte-swapped, initial value and first byte alike, and swapped back.
    const bool odd = !kAnyAddressWords && (reinterpret_cast<uintptr_t>(data) & 1) != 0;
    Sum start;
    if (!odd) {
        // The initial value joins the sum in native lanes (a byte swap
        // commutes with the one's-complement sum), so one fold ends it all.
        start = be_lanes(initial);
    } else {
        if (length == 0)
            return initial;
        start = add_sum(be_lanes(swap16(initial)), be_lanes(data[0]));
        ++data;
        --length;
    }
    const uint32_t sum = be_lanes(fold(native_sum_even(start, data, length)));
    return odd ? swap16(sum) : sum;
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
