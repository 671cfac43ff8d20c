// Text form of a port bitmap: "1-3,5,7-9".
//
// The text is made of pieces, one per maximal run of set items: the item
// alone, or first-last for a run of two or more, joined by commas. Runs are
// found by jumping to the next set and the next clear position (whole bytes
// of 0x00 or 0xFF are passed over a word at a time), so the cost follows the
// number of runs and bytes, not of items.
#include "utl/bitmap.h"
#include "utl/bitmap_tables.h"
#include "utl/bitmap_word.h"

namespace kelvor {
namespace {

// The shared result buffer of UTL_BITMAP_ToStr (254 characters and a NUL).
char utl_bitmap_port_str[255];

constexpr uint32_t kPortStrMax = sizeof utl_bitmap_port_str - 1;
constexpr uint32_t kNoLimit = 0xFFFFFFFFu;
// Items are 32-bit numbers: a larger bitmap is read up to item 0xFFFFFFF8.
constexpr uint32_t kMaxBytes = 0x1FFFFFFFu;

constexpr uint32_t kPow10[9] = {10,      100,      1000,      10000,     100000,
                                1000000, 10000000, 100000000, 1000000000};

// Characters of v in decimal; numbers below 10000, the items of a VLAN
// bitmap, are told apart by two comparisons.
constexpr uint32_t dec_len(uint32_t v) {
    if (v < 100)
        return v < 10 ? 1 : 2;
    if (v < 10000)
        return v < 1000 ? 3 : 4;
    uint32_t n = 5;
    while (n < 10 && v >= kPow10[n - 1])
        ++n;
    return n;
}

// The two digits of each number below 100: entries 2n and 2n + 1 are n's
// tens and ones.
struct DigitPairs {
    char digit[200];
};

constexpr DigitPairs make_digit_pairs() {
    DigitPairs t{};
    for (uint32_t n = 0; n < 100; ++n) {
        t.digit[2 * n] = static_cast<char>('0' + n / 10);
        t.digit[2 * n + 1] = static_cast<char>('0' + n % 10);
    }
    return t;
}

constexpr DigitPairs kDigitPairs = make_digit_pairs();
static_assert(kDigitPairs.digit[0] == '0' && kDigitPairs.digit[2 * 47] == '4' &&
                  kDigitPairs.digit[2 * 47 + 1] == '7' && kDigitPairs.digit[199] == '9',
              "digit pairs");

// Writes v in decimal, len = dec_len(v) characters (as "%d" would for the
// items, which never reach 2^31 in a bitmap of real size), two digits a step
// from the end; returns the end.
inline char *put_dec(char *out, uint32_t v, uint32_t len) {
    char *p = out + len;
    for (; v >= 100; v /= 100) {
        const uint32_t pair = 2 * (v % 100);
        p -= 2;
        p[0] = kDigitPairs.digit[pair];
        p[1] = kDigitPairs.digit[pair + 1];
    }
    if (v >= 10) {
        p[-2] = kDigitPairs.digit[2 * v];
        p[-1] = kDigitPairs.digit[2 * v + 1];
    } else {
        p[-1] = static_cast<char>('0' + v);
    }
    return out + len;
}

// Index of the first byte in [from, size) that differs from fill (0x00 or
// 0xFF); size when there is none.
inline uint32_t skip_bytes(const uint8_t *b, uint32_t from, uint32_t size, uint8_t fill) {
    const Word word = fill ? ~Word{0} : 0;
    uint32_t i = from;
    while (size - i >= kWordBytes && load_word(b + i) == word)
        i += kWordBytes;
    while (i < size && b[i] == fill)
        ++i;
    return i;
}

// First position (item - 1) at or after pos whose bit is set, or clear when
// want_clear; 8 * size when there is none.
inline uint32_t next_position(const uint8_t *b, uint32_t size, uint32_t pos, bool want_clear) {
    const uint8_t flip = want_clear ? 0xFF : 0x00;
    uint32_t j = pos >> 3;
    if (j >= size)
        return 8 * size;
    uint8_t v = static_cast<uint8_t>((b[j] ^ flip) & (0xFFu >> (pos & 7)));
    if (v == 0) {
        j = skip_bytes(b, j + 1, size, flip);
        if (j == size)
            return 8 * size;
        v = static_cast<uint8_t>(b[j] ^ flip);
    }
    return 8 * j + 8 - BM_HighestSetBit[v];
}

// Writes the text into out and a NUL after it. A piece that would take the
// text past limit characters ends it there, so a cut text is still a list of
// the lowest items. Returns out.
char *bm_format(const uint8_t *bitmap, uint32_t size, char *out, uint32_t limit) {
    if (size > kMaxBytes)
        size = kMaxBytes;
    const uint32_t end = 8 * size;
    char *p = out;
    uint32_t len = 0;
    for (uint32_t pos = next_position(bitmap, size, 0, false); pos < end;) {
        // The run covers positions pos to stop - 1: items pos + 1 to stop.
        const uint32_t stop = next_position(bitmap, size, pos + 1, true);
        const uint32_t first = pos + 1, last = stop;
        const uint32_t first_len = dec_len(first);
        const uint32_t last_len = last != first ? dec_len(last) : 0;
        const uint32_t piece = (len != 0) + first_len + (last_len != 0) + last_len;
        if (limit - len < piece)
            break;
        if (len != 0)
            *p++ = ',';
        p = put_dec(p, first, first_len);
        if (last_len != 0) {
            *p++ = '-';
            p = put_dec(p, last, last_len);
        }
        len += piece;
        // Position stop is clear (or the end): the next run starts after it.
        pos = stop < end ? next_position(bitmap, size, stop + 1, false) : end;
    }
    *p = '\0';
    return out;
}

} // namespace
} // namespace kelvor

using namespace kelvor;

extern "C" {

char *UTL_BITMAP_To_PortString(const uint8_t *bitmap, uint32_t size, char *destination) {
    if (destination == nullptr)
        return nullptr;
    return bm_format(bitmap, size, destination, kNoLimit);
}

char *UTL_BITMAP_ToStr(const uint8_t *bitmap, uint32_t size) {
    return bm_format(bitmap, size, utl_bitmap_port_str, kPortStrMax);
}

} // extern "C"
