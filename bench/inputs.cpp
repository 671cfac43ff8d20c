#include "bench/inputs.h"

namespace kelvor::bench {
namespace {

uint32_t xorshift(uint32_t &x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

void set_item(uint8_t *bitmap, uint32_t item) {
    bitmap[(item - 1) >> 3] |= static_cast<uint8_t>(0x80u >> ((item - 1) & 7));
}

bool item_set(const uint8_t *bitmap, uint32_t item) {
    return (bitmap[(item - 1) >> 3] & (0x80u >> ((item - 1) & 7))) != 0;
}

bool is(const char *a, const char *b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

char *put_field(char *p, uint32_t v) {
    if (v >= 100)
        *p++ = static_cast<char>('0' + v / 100);
    if (v >= 10)
        *p++ = static_cast<char>('0' + v / 10 % 10);
    *p++ = static_cast<char>('0' + v % 10);
    return p;
}

void put16(uint8_t *p, uint16_t v) {
    __builtin_memcpy(p, &v, 2);
}
void put32(uint8_t *p, uint32_t v) {
    __builtin_memcpy(p, &v, 4);
}

} // namespace

void random_bytes(uint8_t *p, size_t n) {
    uint32_t x = 1071;
    for (size_t i = 0; i < n; i += 4) {
        const uint32_t v = xorshift(x);
        __builtin_memcpy(p + i, &v, 4);
    }
}

void make_set(const SetShape &s, uint8_t *bitmap) {
    const uint32_t items = 8 * s.bytes;
    uint32_t x = items;
    if (is(s.name, "sparse")) {
        for (uint32_t n = 0; n < (s.bytes == kPortBytes ? 3u : 10u);) {
            const uint32_t item = 1 + xorshift(x) % items;
            if (!item_set(bitmap, item)) {
                set_item(bitmap, item);
                ++n;
            }
        }
    } else if (is(s.name, "mixed")) {
        for (uint32_t block = 0; block < items / 256; ++block)
            if (xorshift(x) & 1)
                for (uint32_t i = 1; i <= 256; ++i)
                    if (xorshift(x) & 1)
                        set_item(bitmap, block * 256 + i);
    } else if (is(s.name, "half") || is(s.name, "dense")) {
        const uint32_t in = is(s.name, "half") ? 5 : 9; // of ten
        for (uint32_t i = 1; i <= items; ++i)
            if (xorshift(x) % 10 < in)
                set_item(bitmap, i);
    } else if (is(s.name, "last")) {
        set_item(bitmap, items);
    }
}

void make_text_set(const TextSet &t, uint8_t *bitmap) {
    const uint32_t items = 8 * t.bytes;
    if (is(t.name, "long")) {
        uint32_t x = 200, item = 1;
        for (int run = 0; run < 200; ++run) {
            const uint32_t len = 1 + xorshift(x) % 8;
            for (uint32_t i = 0; i < len && item + i <= items; ++i)
                set_item(bitmap, item + i);
            item += len + 1 + xorshift(x) % 12;
        }
    } else if (is(t.name, "worst")) {
        for (uint32_t i = 1; i <= items; ++i)
            if (i % 3 != 0)
                set_item(bitmap, i);
    } else {
        static const uint32_t typical[] = {1, 2, 3, 5, 7, 8, 9};
        for (uint32_t i : typical)
            set_item(bitmap, i);
    }
}

void make_dotted(bool spoilt, char (*texts)[kDottedChars]) {
    uint32_t x = kDottedTexts + spoilt;
    for (uint32_t i = 0; i < kDottedTexts; ++i) {
        char *t = texts[i], *p = t;
        uint32_t first = 0; // length of the first field
        for (int f = 0; f < 4; ++f) {
            if (f != 0)
                *p++ = '.';
            p = put_field(p, xorshift(x) % 256);
            if (f == 0)
                first = static_cast<uint32_t>(p - t);
        }
        *p = '\0';
        if (!spoilt || i % 4 != 3)
            continue;
        const uint32_t len = static_cast<uint32_t>(p - t);
        switch (xorshift(x) % 5) {
        case 0: // a first field above 255
            __builtin_memmove(t + 3, t + first, len - first + 1);
            __builtin_memcpy(t, "256", 3);
            break;
        case 1: // five fields
            __builtin_memcpy(p, ".7", 3);
            break;
        case 2: // three fields
            while (*--p != '.') {
            }
            *p = '\0';
            break;
        case 3: // a trailing dot
            __builtin_memcpy(p, ".", 2);
            break;
        default: // a letter
            t[len / 2] = 'x';
            break;
        }
    }
}

void make_request(const CommandRow &r, uint32_t sender, uint8_t *out) {
    __builtin_memset(out, 0, r.size);
    put32(out + 0, 0xA1A2A3A4);
    put16(out + 4, r.type);
    put16(out + 6, r.command);
    put32(out + 8, 0xB1B2B3B4);
    put32(out + 12, r.size);
    put32(out + 16, r.entries);
    put32(out + 20, sender);
    put16(out + 42, 100); // the first entry's vlan_id
}

} // namespace kelvor::bench
