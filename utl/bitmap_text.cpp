// Text form of a port bitmap: "1-3,5,7-9".
//
// The text is made of pieces, one per maximal run of set items: the item
// alone, or first-last for a run of two or more, joined by commas. Runs are
// found by searching for the next set and the next clear item, a word at a
// time, so the cost follows the number of runs and bytes, not of items.
#include "utl/bitmap.h"
#include "utl/bitmap_word.h"

namespace kelvor {
namespace {

// The shared result buffer of UTL_BITMAP_ToStr (254 characters and a NUL).
char utl_bitmap_port_str[255];

constexpr uint32_t kPortStrMax = sizeof utl_bitmap_port_str - 1;
constexpr uint32_t kNoLimit = 0xFFFFFFFFu;
// Items are 32-bit numbers: a larger bitmap is read up to item 0xFFFFFFF8.
constexpr uint32_t kMaxBytes = 0x1FFFFFFFu;

// Characters of v in decimal.
uint32_t dec_len(uint32_t v) {
    uint32_t n = 1;
    for (uint32_t power = 10; n < 10 && v >= power; power *= 10)
        ++n;
    return n;
}

// Writes v in decimal, len = dec_len(v) characters; returns the end.
char *put_dec(char *out, uint32_t v, uint32_t len) {
    for (char *p = out + len; p != out; v /= 10)
        *--p = static_cast<char>('0' + v % 10);
    return out + len;
}

// The lowest item above c whose bit is set, or clear when flip is ~0; 0 when
// there is none. The byte that holds item c + 1 first: runs are short.
template <uint32_t flip>
uint32_t next_item(const uint8_t *b, uint32_t c, uint32_t size) {
    const uint32_t j = c >> 3;
    if (j >= size)
        return 0;
    const uint32_t v = ((b[j] ^ flip) & (0xFFu >> (c & 7))) << 24;
    uint32_t item = 0;
    return v != 0 ? word_first_item(j, v) : find_first<flip>(b, j + 1, size, &item) ? item : 0;
}

// Writes the text into out and a NUL after it. A piece that would take the
// text past limit characters ends it there, so a cut text is still a list of
// the lowest items. Returns out.
char *bm_format(const uint8_t *bitmap, uint32_t size, char *out, uint32_t limit) {
    if (size > kMaxBytes)
        size = kMaxBytes;
    char *p = out;
    // Each run: its first item after item c, then the run ends before the
    // next clear item, or at the end.
    for (uint32_t c = 0, first; (first = next_item<0>(bitmap, c, size)) != 0;) {
        c = next_item<~0u>(bitmap, first, size);
        const uint32_t last = c != 0 ? c - 1 : 8 * size;
        const uint32_t first_len = dec_len(first);
        const uint32_t last_len = last != first ? dec_len(last) : 0;
        const uint32_t len = static_cast<uint32_t>(p - out);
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
        if (c == 0)
            break;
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
