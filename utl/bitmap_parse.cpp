// Port-list and VLAN-list parsers. Numbers are read in place by atoi's rules,
// from the token start to the end of the list (a token is never copied):
// blanks before a number are skipped, only its first run of digits counts,
// and an empty token before a hyphen reads the number after it, the hyphen
// taken for a sign.
//
// Each list is read in one pass with atoi's automatic base. Whether the list
// ends in the base-16 suffix is known only at its end: then (rarely) the
// pass is made again from a cleared bitmap in base 16, so the result and the
// items kept on failure are those of a list read in base 16 from the start.
#include "utl/bitmap.h"
#include "utl/bitmap_atoi.h"

namespace kelvor {
namespace {

constexpr uint32_t kVlanBytes = kVlanBitmapBytes;
constexpr int32_t kPortMax = 24; // port numbers 1..24
static_assert(kPortBitmapBytes == 3, "a port set is written as three bytes of port_bits");
constexpr int32_t kVlanMax = 4095;   // VLAN ids accepted before the last comma
constexpr int32_t kVlanItems = 4096; // items of a VLAN bitmap

// How the numbers of one list are read (passed by value: it stays in
// registers).
struct Radix {
    bool hex;         // the list ends in the base-16 suffix
    uint32_t base;    // of a run of '0'-'9' gathered in place
    uint32_t max_len; // the longest such run whose value cannot overflow
};
constexpr Radix kAutoBase{false, 10, 9};
constexpr Radix kBase16{true, 16, 7};

using Text = const uint8_t *;

constexpr bool in_range(int32_t n, int32_t lo, int32_t hi) {
    return n >= lo && n <= hi;
}

// The run of '0'-'9' at p: where it ends, and its value in base (modulo
// 2^32; only a run of at most max_len digits is used as it is).
struct Run {
    Text end;
    uint32_t value;
};

inline Run read_run(Text p, uint32_t base) {
    uint32_t value = 0;
    for (uint32_t d; (d = *p - uint32_t{'0'}) < 10; ++p)
        value = value * base + d;
    return Run{p, value};
}

// What atoi reads at start, where run begins: a short run is its value,
// unless a leading 0 makes it octal; anything else is left to atoi.
inline int32_t run_number(Text start, const Run &run, Radix radix) {
    const uint32_t len = static_cast<uint32_t>(run.end - start);
    if (len - 1 < radix.max_len && (*start != '0' || len == 1 || radix.hex))
        return static_cast<int32_t>(run.value);
    return atoi_in(reinterpret_cast<const char *>(start), radix.hex);
}

// Blank and tab, which may stand inside a token with the digits.
constexpr bool is_blank(uint32_t c) {
    return c == ' ' || c == '\t';
}

// The byte that ends a token whose first run of digits ends at *p, where *p
// is left: a separator is taken at once, blanks, tabs and further digits
// are passed.
inline uint32_t token_end(Text *p) {
    uint32_t c = **p;
    if (c == ',' || c == '-')
        return c;
    while (is_blank(c) || c - uint32_t{'0'} < 10)
        c = *++*p;
    return c;
}

// 1 when the text, of which p is a byte at or before the NUL, ends in the
// base-16 suffix.
inline bool ends_in_hex_suffix(Text text, Text p) {
    while (*p != '\0')
        ++p;
    return p != text && atoi_is_hex_suffix(p[-1]);
}

// Items lo to hi (1 <= lo, hi <= 24) of a port set as a 24-bit word, item 1
// its top bit; none when hi is below lo.
constexpr uint32_t port_bits(int32_t lo, int32_t hi) {
    return (0xFFFFFFu >> (lo - 1)) & (0xFFFFFFu << (kPortMax - hi));
}

// Sets items lo to hi (1 <= lo <= hi <= 4096) of a VLAN bitmap as
// UTL_BITMAP_Set_Bit would one by one, with whole middle bytes filled at once.
inline void set_items(uint8_t *bitmap, uint32_t lo, uint32_t hi) {
    const uint32_t first = (lo - 1) >> 3;
    const uint32_t last = (hi - 1) >> 3;
    const uint8_t head = static_cast<uint8_t>(0xFFu >> ((lo - 1) & 7));
    const uint8_t tail = static_cast<uint8_t>(0xFF00u >> (((hi - 1) & 7) + 1));
    if (first == last) {
        bitmap[first] |= static_cast<uint8_t>(head & tail);
        return;
    }
    bitmap[first] |= head;
    if (last - first > 1)
        UTL_BITMAP_Set_AllBit(bitmap + first + 1, last - first - 1);
    bitmap[last] |= tail;
}

// Sets every item i with start <= i <= end of a VLAN bitmap (1 to 4096);
// none when end is below start.
inline void set_vlans(uint8_t *bitmap, int32_t start, int32_t end) {
    const int32_t lo = start > 1 ? start : 1;
    const int32_t hi = end < kVlanItems ? end : kVlanItems;
    if (lo <= hi)
        set_items(bitmap, static_cast<uint32_t>(lo), static_cast<uint32_t>(hi));
}

// The port list read with radix into *bits (port_bits); *stop is the byte
// where reading stopped.
uint32_t read_ports(Text text, Radix radix, uint32_t *bits, Text *stop) {
    uint32_t set = 0, result;
    bool in_range_state = false;
    int32_t range_start = 0;
    Text p;
    for (Text start = text;; start = p + 1) {
        const Run run = read_run(start, radix.base);
        p = run.end;
        const uint32_t c = token_end(&p);
        if (c == ',' || c == '\0') {
            const int32_t n = run_number(start, run, radix);
            if (!in_range(n, 1, kPortMax)) {
                result = 1;
                break;
            }
            set |= port_bits(in_range_state ? range_start : n, n);
            if (c == '\0') {
                result = 0;
                break;
            }
            in_range_state = false;
        } else if (c == '-' && !in_range_state) {
            range_start = run_number(start, run, radix);
            if (!in_range(range_start, 1, kPortMax)) {
                result = 1;
                break;
            }
            in_range_state = true;
        } else {
            result = 2;
            break;
        }
    }
    *bits = set;
    *stop = p;
    return result;
}

// The item after the last comma, item, read as it stands: the number at its
// first byte, or the range from there to the number after its first hyphen.
void set_final_item(uint8_t *bitmap, Text item, Radix radix) {
    Text hyphen = item;
    while (*hyphen != '\0' && *hyphen != '-')
        ++hyphen;
    const auto number = [&](Text at) {
        return atoi_in(reinterpret_cast<const char *>(at), radix.hex);
    };
    const int32_t first = number(item);
    set_vlans(bitmap, first, *hyphen == '-' ? number(hyphen + 1) : first);
}

// The VLAN list read with radix into the cleared bitmap; *stop is the byte
// where reading stopped. Each item is read by the rules of the leading part
// until the NUL shows it was the final one: a range start is therefore
// checked at the comma that closes its range (nothing is set in between).
uint32_t read_vlans(Text text, uint8_t *bitmap, Radix radix, Text *stop) {
    Text item = text;        // the current item's first byte
    Text hyphen = nullptr;   // its range's hyphen, in the range state
    bool bare_start = false; // the range start is a run of digits at item
    int32_t range_start = 0;
    for (Text start = item;;) {
        const Run run = read_run(start, radix.base);
        Text p = run.end;
        const uint32_t c = token_end(&p);
        if (c == ',') {
            const int32_t n = run_number(start, run, radix);
            if (hyphen == nullptr) {
                set_vlans(bitmap, n, n);
                if (!in_range(n, 1, kVlanMax)) {
                    *stop = p;
                    return 1;
                }
            } else {
                if (!in_range(range_start, 1, kVlanMax)) {
                    *stop = p;
                    return 1;
                }
                // An end below the start sets nothing and is not checked.
                if (n >= range_start) {
                    set_items(bitmap, static_cast<uint32_t>(range_start),
                              static_cast<uint32_t>(n < kVlanItems ? n : kVlanItems));
                    if (n > kVlanMax) {
                        *stop = p;
                        return 1;
                    }
                }
                hyphen = nullptr;
            }
            item = p + 1;
        } else if (c == '-' && hyphen == nullptr) {
            range_start = run_number(start, run, radix);
            bare_start = start == item && p == run.end;
            hyphen = p;
        } else if (c == '\0') {
            *stop = p;
            // A bare number, or two joined by the item's only hyphen, were
            // read as the final item reads them; anything else is read again.
            const bool bare =
                p == run.end &&
                (hyphen == nullptr ? start == item : bare_start && start == hyphen + 1);
            if (!bare) {
                set_final_item(bitmap, item, radix);
            } else {
                const int32_t n = run_number(start, run, radix);
                set_vlans(bitmap, hyphen == nullptr ? n : range_start, n);
            }
            return 0;
        }
        // A second hyphen only moves the token start (1-3-5 is 1 to 5), and
        // any other byte drops what stood before it in the token, wherever
        // it stands in the list (x5,7 reads 5 and 7).
        start = p + 1;
    }
}

} // namespace
} // namespace kelvor

using namespace kelvor;

extern "C" {

uint32_t UTL_BITMAP_Parse_Portlist(const char *list, uint8_t *bitmap) {
    const auto text = reinterpret_cast<Text>(list);
    uint32_t bits;
    Text stop;
    uint32_t result = read_ports(text, kAutoBase, &bits, &stop);
    if (ends_in_hex_suffix(text, stop))
        result = read_ports(text, kBase16, &bits, &stop);
    bitmap[0] = static_cast<uint8_t>(bits >> 16);
    bitmap[1] = static_cast<uint8_t>(bits >> 8);
    bitmap[2] = static_cast<uint8_t>(bits);
    return result;
}

uint32_t UTL_BITMAP_Parse_Vlanlist(const char *list, uint8_t *bitmap) {
    const auto text = reinterpret_cast<Text>(list);
    UTL_BITMAP_Clear_List(bitmap, kVlanBytes);
    Text stop;
    uint32_t result = read_vlans(text, bitmap, kAutoBase, &stop);
    if (ends_in_hex_suffix(text, stop)) {
        UTL_BITMAP_Clear_List(bitmap, kVlanBytes);
        result = read_vlans(text, bitmap, kBase16, &stop);
    }
    return result;
}

} // extern "C"
