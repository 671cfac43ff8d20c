// The port and VLAN list parsers, atoi and the formatters on arbitrary text
// (up to the input's first NUL) in an exact-size heap buffer, and bitmaps in
// exact-size heap buffers: AddressSanitizer catches any access outside them.
//
// Checks: the port parser gives 0, 1 or 2 and the VLAN parser 0 or 1; a text
// the port parser reads (0) is read alike by the VLAN parser; for result 0
// the formatter's text reads back to the same bitmap (an empty set is the
// empty text, which the port parser refuses); ToStr shows a prefix of that
// text cut at a piece boundary; atoi equals a plain reference.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "utl/bitmap.h"
#include "utl/bitmap_atoi.h"

namespace {

[[noreturn]] void fail(const char *what, const char *text) {
    std::fprintf(stderr, "bitmap_lists_fuzz: %s; text \"%s\"\n", what, text);
    std::abort();
}

// atoi as the number reader is meant to work, written plainly.
int32_t reference_atoi(const char *text) {
    const auto *t = reinterpret_cast<const uint8_t *>(text);
    const size_t n = std::strlen(text);
    auto space = [](uint8_t c) { return (c >= 9 && c <= 13) || c == ' ' || c == 0xA0; };
    auto digit = [](uint8_t c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return 99;
    };
    size_t i = 0;
    while (space(t[i]))
        ++i;
    int base = 0;
    if (t[i] == '+' || t[i] == '-') {
        ++i;
        base = 10;
    } else if (t[i] == 0) {
        return -22;
    } else if (t[n - 1] == 'h' || t[n - 1] == 'H') {
        base = 16;
    }
    if (t[i] == '+')
        ++i;
    const bool has_0x = t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X');
    if (base == 0)
        base = has_0x && digit(t[i + 2]) < 16 ? 16 : t[i] == '0' ? 8 : 10;
    if (base == 16 && has_0x)
        i += 2;
    uint64_t value = 0;
    bool any = false;
    for (; digit(t[i]) < base; ++i) {
        any = true;
        value = value * base + digit(t[i]);
        if (value > 0xFFFFFFFFull)
            value = 0x100000000ull; // stays too large
    }
    if (!any)
        return -22;
    if (value > 0xFFFFFFFFull)
        return -34;
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

// Round trip of a parsed bitmap through the formatters and back.
void round_trip(const uint8_t *bitmap, uint32_t size, bool port, const char *text) {
    const size_t text_size = size == 3 ? 42 : 12917; // the formatter's stated maximum + NUL
    std::unique_ptr<char[]> out(new char[text_size]);
    if (UTL_BITMAP_To_PortString(bitmap, size, out.get()) != out.get())
        fail("To_PortString returned another address", text);
    const bool empty = UTL_BITMAP_Is_AnyBitSet(bitmap, size) == 0;
    if (empty != (out[0] == 0))
        fail("an empty set is exactly the empty text", text);

    const char *shown = UTL_BITMAP_ToStr(bitmap, size);
    const size_t shown_len = std::strlen(shown);
    if (shown_len > 254 || std::strncmp(shown, out.get(), shown_len) != 0 ||
        (out[shown_len] != 0 && out[shown_len] != ','))
        fail("ToStr is no whole-piece prefix of the text", text);

    // Exact-size copy of the formatter's text, read back.
    const size_t len = std::strlen(out.get());
    std::unique_ptr<char[]> again(new char[len + 1]);
    std::memcpy(again.get(), out.get(), len + 1);
    std::unique_ptr<uint8_t[]> back(new uint8_t[size]);
    std::memset(back.get(), 0xA5, size);
    const uint32_t r = port ? UTL_BITMAP_Parse_Portlist(again.get(), back.get())
                            : UTL_BITMAP_Parse_Vlanlist(again.get(), back.get());
    if (port && empty) {
        if (r == 0)
            fail("the port parser took the empty text", text);
        return;
    }
    if (r != 0 || std::memcmp(back.get(), bitmap, size) != 0)
        fail(port ? "port list does not read back" : "VLAN list does not read back", text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const size_t len = strnlen(reinterpret_cast<const char *>(data), size);
    std::unique_ptr<char[]> text(new char[len + 1]);
    std::memcpy(text.get(), data, len);
    text[len] = 0;

    if (kelvor::atoi(text.get()) != reference_atoi(text.get()))
        fail("atoi differs from the reference", text.get());

    std::unique_ptr<uint8_t[]> ports(new uint8_t[3]);
    std::memset(ports.get(), 0x5A, 3); // the parser clears it first
    const uint32_t pr = UTL_BITMAP_Parse_Portlist(text.get(), ports.get());
    if (pr > 2)
        fail("port parser result outside 0-2", text.get());

    std::unique_ptr<uint8_t[]> vlans(new uint8_t[512]);
    std::memset(vlans.get(), 0x5A, 512);
    const uint32_t vr = UTL_BITMAP_Parse_Vlanlist(text.get(), vlans.get());
    if (vr > 1)
        fail("VLAN parser result outside 0-1", text.get());

    if (pr == 0) {
        static const uint8_t zero[509] = {};
        if (vr != 0 || std::memcmp(vlans.get(), ports.get(), 3) != 0 ||
            std::memcmp(vlans.get() + 3, zero, 509) != 0)
            fail("a port list the VLAN parser reads otherwise", text.get());
        round_trip(ports.get(), 3, true, text.get());
    }
    if (vr == 0)
        round_trip(vlans.get(), 512, false, text.get());
    return 0;
}
