// Hex messages as kelvorctl reads them: on the command line (raw, csum) and
// one per line in a batch. Kept apart from the rest of the tool so that a
// fuzz target can link it alone.
//
// A message text is groups of hex digits (either case) separated by blanks
// (spaces, tabs); each group holds an even number of digits, two per byte, so
// "2400 0000" and "24000000" are the same four bytes. Nothing else is allowed:
// no "0x", no comments. A text of blanks only is empty.
#ifndef KELVOR_TOOLS_KELVORCTL_HEX_H
#define KELVOR_TOOLS_KELVORCTL_HEX_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace kelvorctl {

using Bytes = std::vector<uint8_t>;

// The most one netlink attribute carries (65535 less its 4-byte header), so
// that the simulator and a real kernel take the same messages.
constexpr size_t kMaxMessage = 65531;

// Reads a message text incrementally, a character at a time, keeping at most
// max_bytes bytes: a text of any length costs bounded memory.
class HexParser {
  public:
    explicit HexParser(size_t max_bytes = kMaxMessage) : max_(max_bytes) {
        bytes_.reserve(std::min<size_t>(max_bytes, 256)); // most messages, at one allocation
    }

    void feed(char c);
    void feed(std::string_view text); // the same, faster
    // True with *out holding the bytes; false with *error set to one phrase
    // ("odd number of hex digits (7) in the group at column 1", ...).
    bool finish(Bytes *out, std::string *error);

  private:
    void end_group();
    void not_digit(char c); // the error, kept apart from the path of every digit

    size_t max_;
    size_t column_ = 0;       // 1-based column of the last character fed
    size_t group_start_ = 0;  // column where the current group began, 0 if none
    size_t group_digits_ = 0; // digits in the current group
    size_t count_ = 0;        // bytes seen, also past max_
    int high_ = -1;           // pending high nibble
    Bytes bytes_;
    std::string error_; // first fault, kept as found
};

// Parses a whole message text; see HexParser::finish.
bool parse_hex(std::string_view text, Bytes *out, std::string *error,
               size_t max_bytes = kMaxMessage);

// The value of a digit of any base up to 16 (either case); -1 for any other
// character.
int digit_value(char c);

// A character as an error message shows it: printable ASCII as itself, every
// other byte as \xNN, so a message never carries control bytes to a terminal.
std::string shown(char c);

// Lower-case hex of the bytes, no blanks.
std::string to_hex(const uint8_t *data, size_t len);
inline std::string to_hex(const Bytes &b) {
    return to_hex(b.data(), b.size());
}

// One line of a batch: its 1-based number, and either its message or why it
// was refused; a line of blanks, or one whose first other character is '#',
// is to be skipped.
struct BatchLine {
    size_t number = 0;
    bool skip = false;
    bool ok = false;
    Bytes message;
    std::string error;
};

// Splits a stream into lines ("\n", a "\r" before it dropped) and parses each
// as it is read, so a line of any length costs bounded memory.
class BatchReader {
  public:
    explicit BatchReader(std::istream &in) : in_(in) {}
    // False at the end of the stream; a last line without "\n" still counts.
    bool next(BatchLine *line);
    // Whether the next line can be read without waiting for input (the
    // stream's buffer's in_avail()).
    bool ready() const;

  private:
    bool fill(); // false at the end of the stream

    std::istream &in_;
    size_t number_ = 0;
    // Read ahead of the line being parsed: never more than the stream
    // holds already, so that a pipe is not waited on past a whole line.
    char buf_[1 << 16];
    size_t pos_ = 0, end_ = 0;
};

} // namespace kelvorctl

#endif
