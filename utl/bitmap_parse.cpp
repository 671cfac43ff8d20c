// Port-list and VLAN-list parsers. Numbers are read in place by atoi, from
// the token start to the end of the list (a token is never copied): blanks
// before a number are skipped, only its first run of digits counts, and an
// empty token before a hyphen reads the number after it, the hyphen taken
// for a sign.
#include "utl/bitmap.h"
#include "utl/bitmap_atoi.h"

namespace kelvor {
namespace {

constexpr uint32_t kPortBytes = kPortBitmapBytes;
constexpr uint32_t kVlanBytes = kVlanBitmapBytes;
constexpr int32_t kPortMax = 24;     // port numbers 1..24
constexpr int32_t kVlanMax = 4095;   // VLAN ids accepted before the last comma
constexpr int32_t kVlanItems = 4096; // items of a VLAN bitmap

// Digits, blank and tab: the bytes that may stand inside a token.
constexpr bool is_token_char(uint8_t c) {
    return (c >= '0' && c <= '9') || c == ' ' || c == '\t';
}

constexpr bool in_range(int32_t n, int32_t lo, int32_t hi) {
    return n >= lo && n <= hi;
}

// Sets items lo to hi (1 <= lo, hi <= 8 * size) as UTL_BITMAP_Set_Bit would
// one by one, with whole middle bytes filled at once.
void set_items(uint8_t *bitmap, uint32_t lo, uint32_t hi) {
    uint32_t j = (lo - 1) >> 3;
    const uint32_t last = (hi - 1) >> 3;
    const uint8_t head = static_cast<uint8_t>(0xFFu >> ((lo - 1) & 7));
    const uint8_t tail = static_cast<uint8_t>(0xFF00u >> (((hi - 1) & 7) + 1));
    if (j == last) {
        bitmap[j] |= static_cast<uint8_t>(head & tail);
        return;
    }
    bitmap[j++] |= head;
    UTL_BITMAP_Set_AllBit(bitmap + j, last - j);
    bitmap[last] |= tail;
}

// Sets every item i with start <= i <= end that the bitmap holds (1 to
// items); none when end is below start.
void set_clamped(uint8_t *bitmap, int32_t start, int32_t end, int32_t items) {
    const int32_t lo = start > 1 ? start : 1;
    const int32_t hi = end < items ? end : items;
    if (lo <= hi)
        set_items(bitmap, static_cast<uint32_t>(lo), static_cast<uint32_t>(hi));
}

// The number of the token being scanned. While the token is nothing but
// digits, not starting with an octal 0 (unless the list is read in base 16)
// and short enough that it cannot overflow, its value is gathered as the
// characters pass, and it is exactly what atoi would read at the token start;
// any other token is read by atoi there.
struct Token {
    bool hex;
    uint32_t value;
    uint32_t digits;
    bool plain;
};

constexpr Token token_start(bool hex) {
    return Token{hex, 0, 0, true};
}

// A digit, space or tab of the token.
inline void token_take(Token *t, uint8_t c) {
    if (c >= '0' && c <= '9') {
        if (t->digits == 0 && c == '0' && !t->hex)
            t->plain = false;
        t->value = t->value * (t->hex ? 16 : 10) + (c - '0');
        ++t->digits;
    } else {
        t->plain = false;
    }
}

// The number of the token that starts at start.
inline int32_t token_number(const Token &t, const char *start) {
    if (t.plain && t.digits != 0 && t.digits <= (t.hex ? 7u : 9u))
        return static_cast<int32_t>(t.value);
    return atoi_in(start, t.hex);
}

} // namespace
} // namespace kelvor

using namespace kelvor;

extern "C" {

uint32_t UTL_BITMAP_Parse_Portlist(const char *text, uint8_t *bitmap) {
    UTL_BITMAP_Clear_List(bitmap, kPortBytes);
    Token token = token_start(atoi_text_is_hex(text));
    const char *start = text;
    bool in_range_state = false;
    int32_t range_start = 0;
    const char *p = text;
    for (; *p != '\0'; ++p) {
        const uint8_t c = static_cast<uint8_t>(*p);
        if (is_token_char(c)) {
            token_take(&token, c);
            continue;
        }
        if (c == ',') {
            const int32_t n = token_number(token, start);
            if (!in_range(n, 1, kPortMax))
                return 1;
            set_clamped(bitmap, in_range_state ? range_start : n, n, kPortMax);
            in_range_state = false;
        } else if (c == '-') {
            if (in_range_state)
                return 2;
            range_start = token_number(token, start);
            if (!in_range(range_start, 1, kPortMax))
                return 1;
            in_range_state = true;
        } else {
            return 2;
        }
        start = p + 1;
        token = token_start(token.hex);
    }
    const int32_t n = token_number(token, start);
    if (!in_range(n, 1, kPortMax))
        return 1;
    set_clamped(bitmap, in_range_state ? range_start : n, n, kPortMax);
    return 0;
}

uint32_t UTL_BITMAP_Parse_Vlanlist(const char *text, uint8_t *bitmap) {
    UTL_BITMAP_Clear_List(bitmap, kVlanBytes);
    // One pass for the last comma and the last byte.
    const char *last_comma = nullptr;
    const char *p = text;
    for (; *p != '\0'; ++p)
        if (*p == ',')
            last_comma = p;
    const bool hex = p != text && atoi_is_hex_suffix(static_cast<uint8_t>(p[-1]));

    // The leading part, up to and including the last comma, is checked.
    const char *final_item = text;
    if (last_comma != nullptr) {
        const char *start = text;
        bool in_range_state = false;
        int32_t range_start = 0;
        Token token = token_start(hex);
        for (p = text; p <= last_comma; ++p) {
            const uint8_t c = static_cast<uint8_t>(*p);
            if (is_token_char(c)) {
                token_take(&token, c);
                continue;
            }
            if (c == ',' && !in_range_state) {
                const int32_t n = token_number(token, start);
                set_clamped(bitmap, n, n, kVlanItems);
                if (!in_range(n, 1, kVlanMax))
                    return 1;
            } else if (c == ',') {
                const int32_t end = token_number(token, start);
                in_range_state = false;
                // An end below the start sets nothing and is not checked.
                if (end >= range_start) {
                    set_clamped(bitmap, range_start, end, kVlanItems);
                    if (end > kVlanMax)
                        return 1;
                }
            } else if (c == '-' && !in_range_state) {
                range_start = token_number(token, start);
                if (!in_range(range_start, 1, kVlanMax))
                    return 1;
                in_range_state = true;
            }
            // A second hyphen only moves the token start (1-3-5 is 1 to 5),
            // and any other byte drops what stood before it in the token,
            // wherever it stands in the list (x5,7 reads 5 and 7).
            start = p + 1;
            token = token_start(token.hex);
        }
        final_item = last_comma + 1;
    }

    // The final item is applied unchecked: what lies outside 1..4096 is left
    // out without an error.
    const char *hyphen = final_item;
    while (*hyphen != '\0' && *hyphen != '-')
        ++hyphen;
    const int32_t first = atoi_in(final_item, hex);
    if (*hyphen == '-')
        set_clamped(bitmap, first, atoi_in(hyphen + 1, hex), kVlanItems);
    else
        set_clamped(bitmap, first, first, kVlanItems);
    return 0;
}

} // extern "C"
