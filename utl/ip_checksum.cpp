// Internet checksum (RFC 1071) and in-place TCP endpoint rewriting.
//
// The sum is taken over aligned native 32-bit words, each added with its
// carry folded straight back in, so no carry is lost for any length. A
// one's-complement sum of byte pairs does not depend on which byte of a pair
// is the high one except for a final swap: that swap mends both the native
// byte order and an odd start.
#include "utl/ip.h"
#include "utl/ip_bytes.h"

namespace kelvor {
namespace {

constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// The two bytes of a 16-bit value swapped.
constexpr uint32_t swap16(uint32_t v) {
    return __builtin_bswap16(static_cast<uint16_t>(v));
}

// sum + v with the carry out of bit 31 added back in: the sum stays the
// same mod 0xFFFF, and turns 0 only when both are 0.
constexpr uint32_t add_carry(uint32_t sum, uint32_t v) {
    sum += v;
    return sum + (sum < v);
}

// Folds to 0..0xFFFF, keeping the value mod 0xFFFF; only 0 folds to 0.
// Adding the halves swapped leaves hi + lo + the carry out of lo + hi in
// the high half.
constexpr uint32_t fold(uint32_t s) {
    return (s + (s >> 16 | s << 16)) >> 16;
}

uint32_t load16(const uint8_t *p) {
    uint16_t h;
    __builtin_memcpy(&h, __builtin_assume_aligned(p, 2), 2);
    return h;
}

uint32_t load32(const uint8_t *p) {
    uint32_t w;
    __builtin_memcpy(&w, __builtin_assume_aligned(p, 4), 4);
    return w;
}

// sum plus the four 32-bit words at p, which is 4-aligned.
inline uint32_t add_four_words(uint32_t sum, const uint8_t *p) {
    sum = add_carry(sum, load32(p));
    sum = add_carry(sum, load32(p + 4));
    sum = add_carry(sum, load32(p + 8));
    return add_carry(sum, load32(p + 12));
}

// sum plus the 32-bit words of n bytes (a multiple of 4) from p, which is
// 4-aligned: those that fill no block of sixteen first, four and then one
// at a time, then the blocks, whose loop's own two instructions cost an
// eighth of one a word (the floor is four: a load, an add, the carry's
// compare and its add).
uint32_t add_words(uint32_t sum, const uint8_t *p, uint32_t n) {
    const uint8_t *const end = p + n;
    for (const uint8_t *const fours_end = p + (n & 48); p != fours_end; p += 16)
        sum = add_four_words(sum, p);
    for (const uint8_t *const ones_end = p + (n & 12); p != ones_end; p += 4)
        sum = add_carry(sum, load32(p));
    for (; p != end; p += 64) {
        sum = add_four_words(sum, p);
        sum = add_four_words(sum, p + 16);
        sum = add_four_words(sum, p + 32);
        sum = add_four_words(sum, p + 48);
    }
    return sum;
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
    // The sum is taken in native pairs; from an odd address the first byte
    // is the high byte of its pair, and the rest, paired from the even
    // address after it, sums to the value with its bytes swapped. Where the
    // result is swapped at the end, the initial value joins it swapped.
    const bool odd = (reinterpret_cast<uintptr_t>(data) & 1) != 0;
    const bool swap = odd != kLittleEndian;
    uint32_t sum = swap ? swap16(initial & 0xFFFF) : initial & 0xFFFF;
    if (odd && length != 0) {
        sum += kLittleEndian ? uint32_t{data[0]} << 8 : data[0];
        ++data;
        --length;
    }
    if (length >= 2 && (reinterpret_cast<uintptr_t>(data) & 2) != 0) {
        sum += load16(data);
        data += 2;
        length -= 2;
    }
    // The bytes after the last whole word: a pair, then an odd last byte,
    // the high byte of its pair and the first of a native one. These few
    // adds stay far below 2^32.
    const uint8_t *tail = data + (length & ~3u);
    if ((length & 2) != 0) {
        sum += load16(tail);
        tail += 2;
    }
    if ((length & 1) != 0)
        sum += kLittleEndian ? tail[0] : uint32_t{tail[0]} << 8;
    sum = fold(add_words(sum, data, length & ~3u));
    return swap ? swap16(sum) : sum;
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
