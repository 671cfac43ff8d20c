// Reading the tool's arguments: integers and port lists, each with a phrase
// that says what is wrong, for "kelvorctl: --ports '1-30': 30 is outside 1-24".
#ifndef KELVOR_TOOLS_KELVORCTL_ARGS_H
#define KELVOR_TOOLS_KELVORCTL_ARGS_H

#include <cstdint>
#include <string>
#include <vector>

#include "utl/bitmap.h"

namespace kelvorctl {

// A decimal integer, or hex with "0x", optionally signed, within [min, max].
// True with *out; false with *why ("not a number", "must be from 0 to 65535").
bool parse_int(const std::string &text, int64_t min, int64_t max, int64_t *out, std::string *why);

// Text the user gave, quoted for a message: in whole when short, else its
// start and its length, so that a long bad argument is not echoed whole.
std::string echoed(const std::string &text);

// Why a module parameter's value is refused before the kernel reads it: a
// leading zero, which it takes for octal; "" when there is none.
std::string param_value_problem(const std::string &value);

// Seconds, e.g. "1", "0.25", "250ms" or "2s", above 0 and at most 3600.
bool parse_timeout_ms(const std::string &text, int *out_ms, std::string *why);

// UTL_BITMAP_Parse_Portlist's result, the 3-byte bitmap, and, when it is not
// 0, what is wrong with the list in words ("30 is outside 1-24").
struct PortList {
    uint32_t result = 0;
    uint8_t bitmap[kelvor::kPortBitmapBytes] = {};
    std::string why;
};
PortList read_portlist(const std::string &text);

// Whether text, read as written (decimal ports and ascending ranges of
// them, comma-separated, nothing else), is the port set bitmap.
bool reads_as_written(const std::string &text, const uint8_t *bitmap);

// The text form of a bitmap of size bytes (UTL_BITMAP_To_PortString).
std::string port_string(const uint8_t *bitmap, uint32_t size);

// The items (1-based) set in a bitmap of size bytes, ascending.
std::vector<uint32_t> bitmap_items(const uint8_t *bitmap, size_t size);

} // namespace kelvorctl

#endif
