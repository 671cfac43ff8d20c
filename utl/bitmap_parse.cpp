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
//
// Items are read in two ways that give the same bits. A bare item, a number
// or two joined by a hyphen, each a short run of digits (no octal 0) that
// passes every check, is gathered digit by digit as it passes, in a loop
// that calls nothing. Any other item (blanks, other bytes, a second hyphen,
// a number to refuse or left to atoi, a range over more than two bytes) is
// read from its first byte again, a byte at a time, by the full rules.
#include "utl/bitmap.h"
#include "utl/bitmap_atoi.h"

namespace kelvor {
namespace {

constexpr uint32_t kVlanBytes = kVlanBitmapBytes;
constexpr int32_t kPortMax = 24; // port numbers 1..24
static_assert(kPortBitmapBytes == 3, "a port set is held as three bytes of port_bits");
constexpr int32_t kVlanMax = 4095;   // VLAN ids accepted before the last comma
constexpr int32_t kVlanItems = 4096; // items of a VLAN bitmap

using Text = const uint8_t *;

// An item read a byte at a time ended at its comma: go on after it.
constexpr uint32_t kNextItem = 0xFFFFFFFFu;

constexpr bool in_range(int32_t n, int32_t lo, int32_t hi) {
    return n >= lo && n <= hi;
}

// Digits, blank and tab: the bytes that may stand inside a token.
constexpr bool is_token_char(uint32_t c) {
    return c - '0' < 10 || c == ' ' || c == '\t';
}

// The number atoi reads at start; hex: the list ends in the base-16 suffix.
inline int32_t number_at(Text start, bool hex) {
    return atoi_in(reinterpret_cast<const char *>(start), hex);
}

// The first byte after the first comma at or after p (there is one).
inline Text after_comma(Text p) {
    while (*p != ',')
        ++p;
    return p + 1;
}

// 1 when the text, of which p is a byte at or before the NUL, ends in the
// base-16 suffix.
inline bool ends_in_hex_suffix(Text text, Text p) {
    while (*p != '\0')
        ++p;
    return p != text && atoi_is_hex_suffix(p[-1]);
}

// --- Bare items ---------------------------------------------------------------

// A bare number: a run of '0'-'9' at start and where it ends. Its value is
// what atoi reads at start, or -1 when atoi might read otherwise or would
// give 0: no digit, more than seven digits (32 bits hold any seven in base
// 16, and no list takes a longer number), or a leading 0 (0 itself, or
// octal) in automatic base.
struct Bare {
    Text end;
    int32_t value;
};

constexpr uint32_t kBareDigits = 7;

inline Bare read_bare(Text start, bool hex) {
    const uint32_t base = hex ? 16 : 10;
    const uint32_t lead = '1' - hex; // the lowest first digit
    Text p = start;
    if (*p - lead > '9' - lead)
        return Bare{p, -1};
    uint32_t value = *p - uint32_t{'0'};
    for (uint32_t d; (d = *++p - uint32_t{'0'}) < 10;)
        value = value * base + d;
    const bool bare = static_cast<uint32_t>(p - start) <= kBareDigits;
    return Bare{p, bare ? static_cast<int32_t>(value) : -1};
}

// Items lo to hi (1 <= lo, hi <= 24) of a port set as a 24-bit word, item 1
// its top bit; none when hi is below lo.
constexpr uint32_t port_bits(int32_t lo, int32_t hi) {
    return (0xFFFFFFu >> (lo - 1)) & (0xFFFFFFu << (kPortMax - hi));
}

inline uint32_t load_ports(const uint8_t *bitmap) {
    return uint32_t{bitmap[0]} << 16 | uint32_t{bitmap[1]} << 8 | bitmap[2];
}

inline void store_ports(uint8_t *bitmap, uint32_t bits) {
    bitmap[0] = static_cast<uint8_t>(bits >> 16);
    bitmap[1] = static_cast<uint8_t>(bits >> 8);
    bitmap[2] = static_cast<uint8_t>(bits);
}

// Reads the bare port items from item on into the bitmap. Returns null when
// the list was read to its end (a bare item ends in a digit, so the list
// has no base-16 suffix), else the first byte of the item it leaves.
// Out of line and calling nothing: no register to save.
__attribute__((noinline)) Text read_bare_ports(Text item, uint8_t *bitmap, bool hex) {
    uint32_t bits = load_ports(bitmap);
    for (;;) {
        const Bare a = read_bare(item, hex);
        uint32_t c = *a.end;
        int32_t hi = a.value;
        Text end = a.end;
        if (c == '-') {
            const Bare b = read_bare(a.end + 1, hex);
            hi = b.value;
            end = b.end;
            c = *end;
        }
        if ((c != ',' && c != '\0') || !in_range(a.value, 1, kPortMax) ||
            !in_range(hi, 1, kPortMax))
            break;
        bits |= port_bits(a.value, hi);
        if (c == '\0') {
            item = nullptr;
            break;
        }
        item = end + 1;
    }
    store_ports(bitmap, bits);
    return item;
}

// Sets the items lo to hi (1 <= lo <= hi <= 4096) of a VLAN bitmap that lie
// in the bytes of lo and of hi: all of them when those are one byte or two
// neighbours.
inline void set_end_bytes(uint8_t *bitmap, uint32_t lo, uint32_t hi) {
    const uint32_t first = (lo - 1) >> 3;
    const uint32_t last = (hi - 1) >> 3;
    const uint8_t head = static_cast<uint8_t>(0xFFu >> ((lo - 1) & 7));
    const uint8_t tail = static_cast<uint8_t>(0xFF00u >> (((hi - 1) & 7) + 1));
    if (first == last) {
        bitmap[first] |= static_cast<uint8_t>(head & tail);
    } else {
        bitmap[first] |= head;
        bitmap[last] |= tail;
    }
}

// Sets item n (1 <= n <= 4096) of a VLAN bitmap.
inline void set_vlan(uint8_t *bitmap, uint32_t n) {
    bitmap[(n - 1) >> 3] |= static_cast<uint8_t>(0x80u >> ((n - 1) & 7));
}

// Reads the bare VLAN items from item on into the bitmap, each a number or
// a range in 1..4095 (or a range that ends below its start) whose items lie
// in at most two bytes. Returns as read_bare_ports.
__attribute__((noinline)) Text read_bare_vlans(Text item, uint8_t *bitmap, bool hex) {
    for (;;) {
        const Bare a = read_bare(item, hex);
        const int32_t lo = a.value;
        uint32_t c = *a.end;
        Text end = a.end;
        if (!in_range(lo, 1, kVlanMax))
            return item;
        if (c == '-') {
            const Bare b = read_bare(a.end + 1, hex);
            const int32_t hi = b.value;
            end = b.end;
            c = *end;
            if ((c != ',' && c != '\0') || hi < 0)
                return item;
            if (hi >= lo) {
                const auto first = static_cast<uint32_t>(lo - 1) >> 3;
                const auto last = static_cast<uint32_t>(hi - 1) >> 3;
                if (hi > kVlanMax || last - first > 1)
                    return item;
                set_end_bytes(bitmap, static_cast<uint32_t>(lo), static_cast<uint32_t>(hi));
            }
        } else if (c == ',' || c == '\0') {
            set_vlan(bitmap, static_cast<uint32_t>(lo));
        } else {
            return item;
        }
        if (c == '\0')
            return nullptr;
        item = end + 1;
    }
}

// --- Items a byte at a time -------------------------------------------------

// The port item at item read a byte at a time into the bitmap: kNextItem
// when its comma ends it, else the list's result.
__attribute__((noinline)) uint32_t read_port_item(Text item, uint8_t *bitmap, bool hex) {
    Text start = item;
    bool in_range_state = false;
    int32_t range_start = 0;
    for (Text p = item;; ++p) {
        const uint32_t c = *p;
        if (is_token_char(c))
            continue;
        if (c == ',' || c == '\0') {
            const int32_t n = number_at(start, hex);
            if (!in_range(n, 1, kPortMax))
                return 1;
            store_ports(bitmap,
                        load_ports(bitmap) | port_bits(in_range_state ? range_start : n, n));
            return c == ',' ? kNextItem : 0;
        }
        if (c != '-' || in_range_state)
            return 2;
        range_start = number_at(start, hex);
        if (!in_range(range_start, 1, kPortMax))
            return 1;
        in_range_state = true;
        start = p + 1;
    }
}

// Sets items lo to hi (1 <= lo <= hi <= 4096) of a VLAN bitmap as
// UTL_BITMAP_Set_Bit would one by one, with whole middle bytes filled at once.
void set_items(uint8_t *bitmap, uint32_t lo, uint32_t hi) {
    const uint32_t first = (lo - 1) >> 3;
    const uint32_t last = (hi - 1) >> 3;
    set_end_bytes(bitmap, lo, hi);
    if (last - first > 1)
        UTL_BITMAP_Set_AllBit(bitmap + first + 1, last - first - 1);
}

// Sets every item i with start <= i <= end of a VLAN bitmap (1 to 4096);
// none when end is below start.
void set_vlans(uint8_t *bitmap, int32_t start, int32_t end) {
    const int32_t lo = start > 1 ? start : 1;
    const int32_t hi = end < kVlanItems ? end : kVlanItems;
    if (lo <= hi)
        set_items(bitmap, static_cast<uint32_t>(lo), static_cast<uint32_t>(hi));
}

// The item after the last comma, item, read as it stands: the number at its
// first byte, or the range from there to the number after its first hyphen.
void set_final_item(uint8_t *bitmap, Text item, bool hex) {
    Text hyphen = item;
    while (*hyphen != '\0' && *hyphen != '-')
        ++hyphen;
    const int32_t first = number_at(item, hex);
    set_vlans(bitmap, first, *hyphen == '-' ? number_at(hyphen + 1, hex) : first);
}

// The VLAN item at item read a byte at a time into the bitmap: kNextItem
// when its comma ends it, else the list's result. It is read by the rules of
// the leading part until the NUL shows it was the final item, so a range
// start is checked at the comma that closes its range.
__attribute__((noinline)) uint32_t read_vlan_item(Text item, uint8_t *bitmap, bool hex) {
    Text start = item;
    bool in_range_state = false;
    int32_t range_start = 0;
    for (Text p = item;; ++p) {
        const uint32_t c = *p;
        if (is_token_char(c))
            continue;
        if (c == '\0') {
            set_final_item(bitmap, item, hex);
            return 0;
        }
        if (c == ',') {
            const int32_t n = number_at(start, hex);
            if (!in_range_state) {
                set_vlans(bitmap, n, n);
                return in_range(n, 1, kVlanMax) ? kNextItem : 1;
            }
            if (!in_range(range_start, 1, kVlanMax))
                return 1;
            // An end below the start sets nothing and is not checked.
            if (n < range_start)
                return kNextItem;
            set_vlans(bitmap, range_start, n);
            return n <= kVlanMax ? kNextItem : 1;
        }
        if (c == '-' && !in_range_state) {
            range_start = number_at(start, hex);
            in_range_state = true;
        }
        // A second hyphen only moves the token start (1-3-5 is 1 to 5), and
        // any other byte drops what stood before it in the token, wherever
        // it stands in the list (x5,7 reads 5 and 7).
        start = p + 1;
    }
}

inline void clear_ports(uint8_t *bitmap) {
    store_ports(bitmap, 0);
}

inline void clear_vlans(uint8_t *bitmap) {
    UTL_BITMAP_Clear_List(bitmap, kVlanBytes);
}

// The rest of a list from item, the first item that the bare reader left
// when it read the list in automatic base; and the whole list again in base
// 16 when it turns out to end in the suffix. Out of line: most lists never
// come here.
template <void (*Clear)(uint8_t *), Text (*ReadBare)(Text, uint8_t *, bool),
          uint32_t (*ReadItem)(Text, uint8_t *, bool)>
__attribute__((noinline)) uint32_t read_rest(Text text, Text item, uint8_t *bitmap) {
    for (bool hex = false;;) {
        const uint32_t result = ReadItem(item, bitmap, hex);
        if (result == kNextItem) {
            item = ReadBare(after_comma(item), bitmap, hex);
        } else if (hex || !ends_in_hex_suffix(text, item)) {
            return result;
        } else {
            hex = true;
            Clear(bitmap);
            item = ReadBare(text, bitmap, hex);
        }
        if (item == nullptr)
            return 0;
    }
}

} // namespace
} // namespace kelvor

using namespace kelvor;

extern "C" {

uint32_t UTL_BITMAP_Parse_Portlist(const char *list, uint8_t *bitmap) {
    const auto text = reinterpret_cast<Text>(list);
    clear_ports(bitmap);
    const Text item = read_bare_ports(text, bitmap, false);
    return item == nullptr
               ? 0
               : read_rest<clear_ports, read_bare_ports, read_port_item>(text, item, bitmap);
}

uint32_t UTL_BITMAP_Parse_Vlanlist(const char *list, uint8_t *bitmap) {
    const auto text = reinterpret_cast<Text>(list);
    clear_vlans(bitmap);
    const Text item = read_bare_vlans(text, bitmap, false);
    return item == nullptr
               ? 0
               : read_rest<clear_vlans, read_bare_vlans, read_vlan_item>(text, item, bitmap);
}

} // extern "C"
