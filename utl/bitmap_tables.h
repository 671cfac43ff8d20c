// Lookup tables of the bitmap unit (internal). Bits of a byte are numbered
// from the least significant as 1.
#ifndef KELVOR_UTL_BITMAP_TABLES_H
#define KELVOR_UTL_BITMAP_TABLES_H

#include <stdint.h>

namespace kelvor {

template <typename T, unsigned N>
struct ByteTable {
    T v[N];
    constexpr T operator[](unsigned i) const { return v[i]; }
};

// Entry x: the number of the highest set bit of x (its bit length); 0 for 0.
constexpr ByteTable<uint8_t, 256> make_highest_set_bit() {
    ByteTable<uint8_t, 256> t{};
    for (unsigned x = 1; x < 256; ++x)
        t.v[x] = static_cast<uint8_t>(t.v[x >> 1] + 1);
    return t;
}

// Entry x: the number of the lowest set bit of x; 0 for 0.
constexpr ByteTable<uint8_t, 256> make_lowest_set_bit() {
    ByteTable<uint8_t, 256> t{};
    for (unsigned x = 1; x < 256; ++x) {
        uint8_t n = 1;
        while (((x >> (n - 1)) & 1u) == 0)
            ++n;
        t.v[x] = n;
    }
    return t;
}

// Entry x: the number of set bits of the 4-bit value x.
constexpr ByteTable<uint32_t, 16> make_bits_len() {
    ByteTable<uint32_t, 16> t{};
    for (unsigned x = 1; x < 16; ++x)
        t.v[x] = t.v[x >> 1] + (x & 1u);
    return t;
}

constexpr ByteTable<uint8_t, 256> BM_HighestSetBit = make_highest_set_bit();
constexpr ByteTable<uint8_t, 256> BM_LowestSetBit = make_lowest_set_bit();
constexpr ByteTable<uint32_t, 16> BM_BitsLen = make_bits_len();

static_assert(BM_HighestSetBit[0x00] == 0 && BM_HighestSetBit[0x01] == 1 &&
                  BM_HighestSetBit[0x40] == 7 && BM_HighestSetBit[0x81] == 8 &&
                  BM_HighestSetBit[0xFF] == 8,
              "highest set bit");
static_assert(BM_LowestSetBit[0x00] == 0 && BM_LowestSetBit[0x81] == 1 &&
                  BM_LowestSetBit[0x80] == 8 && BM_LowestSetBit[0x0C] == 3,
              "lowest set bit");
static_assert(BM_BitsLen[0x0] == 0 && BM_BitsLen[0x7] == 3 && BM_BitsLen[0xF] == 4, "bit count");

// Every entry against its definition, read another way.
constexpr bool bm_tables_hold() {
    for (unsigned x = 1; x < 256; ++x) {
        const unsigned h = BM_HighestSetBit[x], l = BM_LowestSetBit[x];
        if ((x >> (h - 1)) != 1u || (x & ((1u << l) - 1)) != (1u << (l - 1)))
            return false;
    }
    for (unsigned x = 0; x < 16; ++x) {
        if (BM_BitsLen[x] != static_cast<uint32_t>(__builtin_popcount(x)))
            return false;
    }
    return true;
}
static_assert(bm_tables_hold(), "tables match their definitions");

// Entry x: the number of set bits of the byte x, from its two nibbles.
constexpr ByteTable<uint8_t, 256> make_byte_members() {
    ByteTable<uint8_t, 256> t{};
    for (unsigned x = 0; x < 256; ++x)
        t.v[x] = static_cast<uint8_t>(BM_BitsLen[x & 0x0Fu] + BM_BitsLen[x >> 4]);
    return t;
}
constexpr ByteTable<uint8_t, 256> BM_ByteMembers = make_byte_members();
constexpr bool bm_byte_members_hold() {
    for (unsigned x = 0; x < 256; ++x)
        if (BM_ByteMembers[x] != static_cast<unsigned>(__builtin_popcount(x)))
            return false;
    return true;
}
static_assert(BM_ByteMembers[0x81] == 2 && bm_byte_members_hold(), "byte members");

} // namespace kelvor

#endif
