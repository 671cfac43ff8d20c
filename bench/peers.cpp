/*
 * Computes the reference answers with plain loops that keep no state between calls, so the
 * functions can be called in any order. The checksum first aligns its pointer, then adds 32-bit
 * words with the carry put back, and sets the byte order right only at the end. The bit walks and
 * the count work on machine words with bits numbered from 0 at the low end, while the text
 * functions work on bytes with item 1 at the top bit. The formatter reads items and writes numbers
 * through small helpers; the parser checks each range before it sets the bits, because the helpers
 * check no bounds.
 */
#include "bench/peers.h"

namespace kelvor::bench {
namespace {

constexpr bool kLittle = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// p must be a multiple of 4, which the compiler is told and may rely on; awc_checksum aligns d
// before it loads words.
inline uint32_t load32(const uint8_t *p) {
    uint32_t w;
    __builtin_memcpy(&w, __builtin_assume_aligned(p, 4), 4);
    return w;
}

inline uint32_t load16(const uint8_t *p) {
    uint16_t h;
    __builtin_memcpy(&h, __builtin_assume_aligned(p, 2), 2);
    return h;
}

// s + w with the carry out of bit 31 added back in.
inline uint32_t addc(uint32_t s, uint32_t w) {
    s += w;
    // A wrapped sum is smaller than what was added: 0xFFFFFFFF + 2 wraps to 1, and 1 < 2 adds the
    // carry to give 2.
    return s + (s < w);
}

// Two rounds are needed: the first can leave up to 0x1FFFE, which the second turns into 0xFFFF.
// 0x1FFFF gives 0x10000 and then 1.
inline uint32_t fold(uint32_t s) {
    s = (s & 0xFFFF) + (s >> 16);
    return (s & 0xFFFF) + (s >> 16);
}

// v must already be folded to 16 bits.
inline uint32_t swap16(uint32_t v) {
    return (v & 0xFF) << 8 | v >> 8;
}

inline uint32_t count_word(FbWord w) {
#ifdef __POPCNT__
    return static_cast<uint32_t>(__builtin_popcountl(w));
#else
    // The divisions give the masks 0x55.., 0x33.. and 0x0F.. for either word size. A byte 0xFF
    // becomes 0xAA (2 a pair), 0x44 (4 a nibble), then 8. The final multiplication gathers all
    // byte counts in the top byte, where at most 64 fits.
    constexpr FbWord k1 = ~FbWord{0} / 3, k2 = ~FbWord{0} / 5, k4 = ~FbWord{0} / 17;
    w -= (w >> 1) & k1;
    w = (w & k2) + ((w >> 2) & k2);
    w = (w + (w >> 4)) & k4;
    return static_cast<uint32_t>((w * (~FbWord{0} / 255)) >> (kFbWordBits - 8));
#endif
}

// item counts from 1; item 10 tests mask 0x40 of b[1].
inline bool item_set(const uint8_t *b, uint32_t item) {
    return (b[(item - 1) >> 3] & (0x80u >> ((item - 1) & 7))) != 0;
}

char *put_decimal(char *p, uint32_t v) {
    // Ten digits hold the largest 32-bit value. They come out lowest first and are copied back in
    // reverse; the do loop makes 0 one digit.
    char digits[10];
    uint32_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n != 0)
        *p++ = digits[--n];
    return p;
}

// Moves *text and sets *value only on success.
bool read_decimal(const char **text, uint32_t *value) {
    const char *p = *text;
    if (*p < '0' || *p > '9')
        return false;
    uint32_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + static_cast<uint32_t>(*p - '0');
        // Stopping here keeps v * 10 far from overflow however long the digits run.
        if (v > 99999)
            return false;
    }
    *text = p;
    *value = v;
    return true;
}

// Needs 1 <= lo <= hi. Items 3 to 12 give head 0x3F for b[0] and tail 0xF0 for b[1]; items 3 to 5
// share a byte, where 0x3F & 0xF8 leaves 0x38.
void set_items(uint8_t *b, uint32_t lo, uint32_t hi) {
    uint32_t j = (lo - 1) >> 3;
    const uint32_t last = (hi - 1) >> 3;
    const auto head = static_cast<uint8_t>(0xFFu >> ((lo - 1) & 7));
    const auto tail = static_cast<uint8_t>(0xFF00u >> (((hi - 1) & 7) + 1));
    if (j == last) {
        b[j] |= static_cast<uint8_t>(head & tail);
        return;
    }
    b[j++] |= head;
    for (; j < last; ++j)
        b[j] = 0xFF;
    b[last] |= tail;
}

} // namespace

uint32_t awc_checksum(uint32_t initial, const uint8_t *d, uint32_t n) {
    if (n == 0)
        return initial & 0xFFFF;
    // From an odd address the first byte is summed alone and the rest from
    // the even address after it; the byte order of the lanes then swaps.
    const bool odd = (reinterpret_cast<uintptr_t>(d) & 1) != 0;
    uint32_t s = 0;
    if (odd) {
        s = kLittle ? static_cast<uint32_t>(d[0]) << 8 : d[0];
        ++d;
        --n;
    }
    // Skipped when fewer than 2 bytes remain, which is harmless as no word is loaded then. The
    // plain add cannot overflow, since s is still below 0x10000.
    if (n >= 2 && (reinterpret_cast<uintptr_t>(d) & 2) != 0) {
        s += load16(d);
        d += 2;
        n -= 2;
    }
    uint32_t words = n / 4;
    for (; words >= 8; words -= 8, d += 32) {
        s = addc(s, load32(d));
        s = addc(s, load32(d + 4));
        s = addc(s, load32(d + 8));
        s = addc(s, load32(d + 12));
        s = addc(s, load32(d + 16));
        s = addc(s, load32(d + 20));
        s = addc(s, load32(d + 24));
        s = addc(s, load32(d + 28));
    }
    for (; words != 0; --words, d += 4)
        s = addc(s, load32(d));
    // n was not reduced by the words, but its two low bits still tell what remains.
    if ((n & 2) != 0) {
        s = addc(s, load16(d));
        d += 2;
    }
    if ((n & 1) != 0)
        s = addc(s, kLittle ? d[0] : static_cast<uint32_t>(d[0]) << 8);
    s = fold(s);
    // On a little-endian machine the bytes 12 34 load as 0x3412 and need the swap; an odd start
    // has already shifted the lanes by one byte, which cancels it. Big-endian is the reverse.
    if (odd != kLittle)
        s = swap16(s);
    return fold(s + (initial & 0xFFFF));
}

uint32_t fb_next(const FbWord *words, uint32_t bits, uint32_t from) {
    if (from >= bits)
        return bits;
    const uint32_t n = (bits + kFbWordBits - 1) / kFbWordBits;
    uint32_t i = from / kFbWordBits;
    // Masks off the bits below from, in the first word only.
    FbWord w = words[i] & (~FbWord{0} << (from % kFbWordBits));
    while (w == 0) {
        if (++i == n)
            return bits;
        w = words[i];
    }
    const uint32_t bit = i * kFbWordBits + static_cast<uint32_t>(__builtin_ctzl(w));
    // The last word may have set bits beyond the set's end; they count as none.
    return bit < bits ? bit : bits;
}

int32_t fb_prev(const FbWord *words, uint32_t before) {
    if (before == 0)
        return -1;
    uint32_t i = (before - 1) / kFbWordBits;
    // Keeps bits 0 to before - 1 of the word: before = 10 keeps bits 0 to 9. The caller must keep
    // before within the array.
    FbWord w = words[i] & (~FbWord{0} >> (kFbWordBits - 1 - (before - 1) % kFbWordBits));
    while (w == 0) {
        if (i == 0)
            return -1;
        w = words[--i];
    }
    return static_cast<int32_t>(i * kFbWordBits + kFbWordBits - 1 -
                                static_cast<uint32_t>(__builtin_clzl(w)));
}

uint32_t fb_count(const FbWord *words, uint32_t n) {
    uint32_t c = 0;
    for (uint32_t i = 0; i < n; ++i)
        c += count_word(words[i]);
    return c;
}

char *plain_format(const uint8_t *b, uint32_t bytes, char *out) {
    const uint32_t items = 8 * bytes;
    char *p = out;
    for (uint32_t i = 1; i <= items;) {
        // The skip applies only at the first item of a byte, so no item of a partly read byte is
        // passed over.
        if (((i - 1) & 7) == 0 && b[(i - 1) >> 3] == 0) {
            i += 8;
            continue;
        }
        if (!item_set(b, i)) {
            ++i;
            continue;
        }
        const uint32_t first = i;
        // The bound is tested first, so that the item after the last is never read.
        while (i < items && item_set(b, i + 1))
            ++i;
        if (p != out)
            *p++ = ',';
        p = put_decimal(p, first);
        if (i != first) {
            *p++ = '-';
            p = put_decimal(p, i);
        }
        i += 2; // i + 1 is clear
    }
    *p = '\0';
    return p;
}

// max must not exceed 8 * bytes, as it is the only limit on what set_items writes. After an error
// the ranges already read stay in bitmap; empty text is read as an empty set.
uint32_t plain_parse(const char *text, uint8_t *bitmap, uint32_t bytes, uint32_t max) {
    __builtin_memset(bitmap, 0, bytes);
    const char *p = text;
    if (*p == '\0')
        return 0;
    for (;;) {
        uint32_t lo, hi;
        if (!read_decimal(&p, &lo) || lo < 1 || lo > max)
            return 1;
        hi = lo;
        if (*p == '-') {
            ++p;
            if (!read_decimal(&p, &hi) || hi < lo || hi > max)
                return 1;
        }
        set_items(bitmap, lo, hi);
        if (*p == '\0')
            return 0;
        if (*p != ',')
            return 2;
        // A number must follow the comma, so "1-3," returns 1.
        ++p;
    }
}

} // namespace kelvor::bench
