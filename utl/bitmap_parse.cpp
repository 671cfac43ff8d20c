// Port-list and VLAN-list parsers. A list is read once, token by token: a
// token runs from its start up to the next byte that is no digit, blank or
// tab, and its number is what atoi reads at its start, from there to the
// end of the list (the token is never copied). Whether atoi reads in base 16
// depends on the list's last byte, so the list's end is found first.
#include "utl/bitmap.h"
#include "utl/bitmap_atoi.h"

namespace kelvor {
namespace {

constexpr int32_t kPortMax = 24;     // port numbers 1..24
constexpr int32_t kVlanMax = 4095;   // VLAN ids accepted before the last comma
constexpr int32_t kVlanItems = 4096; // items of a VLAN bitmap

using Text = const uint8_t *;

constexpr bool in_range(int32_t n, int32_t lo, int32_t hi) {
    return n >= lo && n <= hi;
}

constexpr bool is_blank(uint32_t c) {
    return c == ' ' || c == '\t';
}

constexpr bool is_digit(uint32_t c) {
    return c - '0' < 10;
}

// The bytes that may stand inside a token.
constexpr bool is_token_char(uint32_t c) {
    return is_digit(c) || is_blank(c);
}

// The NUL at the end of text: atoi's base depends on the byte before it.
inline Text end_of(Text text) {
    while (*text != '\0')
        ++text;
    return text;
}

// The number of the token at *p, which is left at the byte after the
// token (a separator, another byte or the NUL); it matters when that byte
// is a separator or the NUL.
inline int32_t read_token(Text *p, bool hex) {
    const Text start = *p;
    Text q = start;
    while (is_blank(*q))
        ++q;
    // No digit: atoi gives -22, or meets a hyphen that ends the token, takes
    // it for a sign and reads the number after it.
    if (!is_digit(*q)) {
        *p = q;
        return atoi_in(start, hex);
    }
    // atoi reads the token's first run of digits. Letters end a token, so
    // they are no digits of it, even in base 16 (and where atoi would take
    // 0x for base 16, the 'x' ends the token, whose number then matters not).
    const AtoiNumber n = atoi_digits(q, atoi_base(q, hex), false);
    q = n.end;
    while (is_token_char(*q))
        ++q;
    *p = q;
    return n.value;
}

// Sets items lo to hi (1 <= lo <= hi, both in the bitmap) as
// UTL_BITMAP_Set_Bit would one by one.
inline void set_items(uint8_t *bitmap, uint32_t lo, uint32_t hi) {
    const uint32_t first = (lo - 1) >> 3;
    const uint32_t last = (hi - 1) >> 3;
    const auto head = static_cast<uint8_t>(0xFFu >> ((lo - 1) & 7));
    const auto tail = static_cast<uint8_t>(0xFF00u >> (((hi - 1) & 7) + 1));
    if (first == last) {
        bitmap[first] |= static_cast<uint8_t>(head & tail);
        return;
    }
    bitmap[first] |= head;
    for (uint32_t i = first + 1; i < last; ++i)
        bitmap[i] = 0xFF;
    bitmap[last] |= tail;
}

// Sets every item i with start <= i <= end of a VLAN bitmap that lies in 1
// to 4096; none when end is below start.
void set_vlans(uint8_t *bitmap, int32_t start, int32_t end) {
    const int32_t lo = start > 1 ? start : 1;
    const int32_t hi = end < kVlanItems ? end : kVlanItems;
    if (lo <= hi)
        set_items(bitmap, static_cast<uint32_t>(lo), static_cast<uint32_t>(hi));
}

// The VLAN list's part up to and including its last comma, read with the
// checks of that part: 0 when it passes, else 1.
uint32_t read_vlan_leading(Text text, Text last_comma, uint8_t *bitmap, bool hex) {
    int32_t range_start = 0; // 0 in the single state
    for (Text p = text;; ++p) {
        const int32_t n = read_token(&p, hex);
        if (*p == ',') {
            // A single item is set before it is checked; a range's end below
            // its start sets nothing and is not checked.
            const int32_t lo = range_start != 0 ? range_start : n;
            if (n >= lo) {
                set_vlans(bitmap, lo, n);
                if (!in_range(n, 1, kVlanMax))
                    return 1;
            }
            if (p == last_comma)
                return 0;
            range_start = 0;
        } else if (*p == '-' && range_start == 0) {
            if (!in_range(n, 1, kVlanMax))
                return 1;
            range_start = n;
        }
        // A second hyphen only moves the token start (1-3-5,7 is 1 to 5),
        // and any other byte drops what stood before it in the token,
        // wherever it stands (x5,7 reads 5 and 7).
    }
}

} // namespace
} // namespace kelvor

using namespace kelvor;

extern "C" {

uint32_t UTL_BITMAP_Parse_Portlist(const char *list, uint8_t *bitmap) {
    const auto text = reinterpret_cast<Text>(list);
    __builtin_memset(bitmap, 0, kPortBitmapBytes);
    const bool hex = atoi_ends_hex(text, end_of(text));
    int32_t range_start = 0; // 0 in the single state
    for (Text p = text;; ++p) {
        const int32_t n = read_token(&p, hex);
        switch (*p) {
        case '-':
            if (range_start != 0)
                return 2; // a second hyphen in one item
            if (!in_range(n, 1, kPortMax))
                return 1;
            range_start = n;
            break;
        case ',':
        case '\0': {
            if (!in_range(n, 1, kPortMax))
                return 1;
            const int32_t lo = range_start != 0 ? range_start : n;
            if (lo <= n)
                set_items(bitmap, static_cast<uint32_t>(lo), static_cast<uint32_t>(n));
            if (*p == '\0')
                return 0;
            range_start = 0;
            break;
        }
        default:
            return 2;
        }
    }
}

uint32_t UTL_BITMAP_Parse_Vlanlist(const char *list, uint8_t *bitmap) {
    const auto text = reinterpret_cast<Text>(list);
    __builtin_memset(bitmap, 0, kVlanBitmapBytes);
    const Text end = end_of(text);
    const bool hex = atoi_ends_hex(text, end);
    Text item = end;
    while (item != text && item[-1] != ',')
        --item;
    if (item != text && read_vlan_leading(text, item - 1, bitmap, hex) != 0)
        return 1;
    // The final item, unchecked: the number at its first byte, or the range
    // from there to the number after its first hyphen.
    Text hyphen = item;
    while (*hyphen != '\0' && *hyphen != '-')
        ++hyphen;
    const int32_t first = atoi_in(item, hex);
    set_vlans(bitmap, first, *hyphen == '-' ? atoi_in(hyphen + 1, hex) : first);
    return 0;
}

} // extern "C"
