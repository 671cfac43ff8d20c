/*
 * Turns hex text into bytes and back, and reads batches of hex lines from a stream. HexParser
 * takes characters as they come, pairs digits into bytes and remembers the first fault; nothing is
 * reported until finish(), which closes the last group and either hands the bytes over or says
 * what was wrong. BatchReader pulls chunks from the stream into its own buffer, cuts them at
 * newlines and gives each line a fresh HexParser, so a line may span several chunks. Its buffer
 * and position carry over from one next() to the following one.
 */
#include "tools/kelvorctl/hex.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kelvorctl {

namespace {

// Filled in at compile time, one entry per byte value, so looking up a digit takes a single read;
// -1 marks everything that is not a hex digit.
struct DigitTable {
    int8_t value[256];
    constexpr DigitTable() : value() {
        for (int c = 0; c < 256; ++c)
            value[c] = c >= '0' && c <= '9'   ? static_cast<int8_t>(c - '0')
                       : c >= 'a' && c <= 'f' ? static_cast<int8_t>(c - 'a' + 10)
                       : c >= 'A' && c <= 'F' ? static_cast<int8_t>(c - 'A' + 10)
                                              : int8_t{-1};
    }
};
constexpr DigitTable kDigits;

} // namespace

int digit_value(char c) {
    // Where char is signed, a byte such as 0xE9 is negative and would index before the table
    // without the cast.
    return kDigits.value[static_cast<unsigned char>(c)];
}

std::string shown(char c) {
    const auto u = static_cast<unsigned char>(c);
    // The quote goes out as '\x27', since it would be confusing between quotes.
    if (u >= 0x20 && u < 0x7F && u != '\'')
        return std::string("'") + c + "'";
    char buf[8];
    std::snprintf(buf, sizeof buf, "'\\x%02x'", u);
    return buf;
}

void HexParser::feed(char c) {
    ++column_;
    if (c == ' ' || c == '\t') {
        end_group();
        return;
    }
    const int v = digit_value(c);
    if (v < 0) {
        not_digit(c);
        return;
    }
    if (group_start_ == 0)
        group_start_ = column_;
    ++group_digits_;
    // The first digit of a pair waits in high_. For "24", 2 is stored, then 4 arrives and 2 << 4 |
    // 4 gives 0x24.
    if (high_ < 0) {
        high_ = v;
        return;
    }
    const auto byte = static_cast<uint8_t>(high_ << 4 | v);
    high_ = -1;
    // Bytes past the limit are counted but not stored, so finish() can give the full length.
    if (count_ < max_)
        bytes_.push_back(byte);
    ++count_;
}

void HexParser::feed(std::string_view text) {
    // Two digits that make a byte, as a message line is mostly made of, in
    // one step; anything else through feed(char).
    for (size_t i = 0; i < text.size();) {
        if (high_ < 0 && text.size() - i >= 2) {
            const int a = digit_value(text[i]), b = digit_value(text[i + 1]);
            // Since -1 has all bits set, the OR is negative as soon as either character is not a
            // digit.
            if ((a | b) >= 0) {
                // column_ has not moved yet, unlike in feed(char), hence the + 1.
                if (group_start_ == 0)
                    group_start_ = column_ + 1;
                column_ += 2;
                group_digits_ += 2;
                if (count_ < max_)
                    bytes_.push_back(static_cast<uint8_t>(a << 4 | b));
                ++count_;
                i += 2;
                continue;
            }
        }
        feed(text[i++]);
    }
}

void HexParser::not_digit(char c) {
    if (error_.empty())
        error_ = shown(c) + " at column " + std::to_string(column_) + " is not a hex digit";
}

void HexParser::end_group() {
    // A group_start_ of 0 means no group is open, so repeated blanks do nothing. "240 0" fails at
    // the first blank, with 3 digits in the group at column 1.
    if (group_start_ != 0 && group_digits_ % 2 != 0 && error_.empty())
        error_ = "odd number of hex digits (" + std::to_string(group_digits_) +
                 ") in the group at column " + std::to_string(group_start_);
    // A lone digit does not pair with the first digit of the next group.
    high_ = -1;
    group_start_ = 0;
    group_digits_ = 0;
}

bool HexParser::finish(Bytes *out, std::string *error) {
    // The last group has no blank after it, so it is closed here. Faults are looked at before the
    // count, so "zz" is reported as a bad digit and not as an empty message.
    end_group();
    if (!error_.empty()) {
        *error = error_;
        return false;
    }
    if (count_ == 0) {
        *error = "empty message";
        return false;
    }
    if (count_ > max_) {
        *error = std::to_string(count_) + " bytes, more than the " + std::to_string(max_) +
                 " a message may hold";
        return false;
    }
    *out = std::move(bytes_);
    return true;
}

bool parse_hex(std::string_view text, Bytes *out, std::string *error, size_t max_bytes) {
    HexParser p(max_bytes);
    for (char c : text)
        p.feed(c);
    return p.finish(out, error);
}

std::string to_hex(const uint8_t *data, size_t len) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(len * 2);
    for (size_t i = 0; i < len; ++i) {
        s.push_back(digits[data[i] >> 4]);
        s.push_back(digits[data[i] & 15]);
    }
    return s;
}

bool BatchReader::fill() {
    // What the stream holds already, or else one character, which may wait.
    std::streambuf &in = *in_.rdbuf();
    // Drops whatever the buffer held, so call this only once it is used up.
    pos_ = end_ = 0;
    const std::streamsize avail = in.in_avail();
    if (avail > 0) {
        const auto want =
            static_cast<std::streamsize>(std::min(sizeof buf_, static_cast<size_t>(avail)));
        end_ = static_cast<size_t>(in.sgetn(buf_, want));
        if (end_ != 0)
            return true;
    }
    // Nothing is at hand, so this read may wait, but for one character only.
    const int c = in.sbumpc();
    if (c == std::char_traits<char>::eof())
        return false;
    buf_[end_++] = static_cast<char>(c);
    return true;
}

bool BatchReader::next(BatchLine *line) {
    if (pos_ == end_ && !fill())
        return false;
    HexParser p;
    bool blank = true;
    bool comment = false;
    bool cr = false; // a '\r' at the end of what was read: dropped if '\n' follows
    const auto feed = [&](char c) {
        if (comment)
            return;
        if (blank && c == '#') {
            comment = true;
            return;
        }
        if (c != ' ' && c != '\t')
            blank = false;
        p.feed(c);
    };
    for (;;) {
        const char *from = buf_ + pos_;
        const char *to = buf_ + end_;
        const auto *nl = static_cast<const char *>(std::memchr(from, '\n', end_ - pos_));
        const char *stop = nl != nullptr ? nl : to;
        // A '\r' held back from the previous chunk was not followed by '\n', so it belongs to the
        // line after all.
        if (cr && from != nl)
            feed('\r');
        cr = false;
        // A '\r' last is dropped when '\n' follows it, which may not be read yet.
        const bool cr_last = stop != from && stop[-1] == '\r';
        const char *end = cr_last ? stop - 1 : stop;
        const char *c = from;
        // Goes one character at a time only until the first non-blank, which decides whether the
        // line is a comment; the rest takes the faster path.
        for (; c < end && blank && !comment; ++c)
            feed(*c);
        if (!comment)
            p.feed(std::string_view(c, static_cast<size_t>(end - c)));
        cr = cr_last && nl == nullptr;
        if (nl != nullptr) {
            pos_ = static_cast<size_t>(nl - buf_) + 1;
            break;
        }
        pos_ = end_;
        if (!fill()) {
            if (cr)
                feed('\r');
            break;
        }
    }
    *line = BatchLine{};
    line->number = ++number_;
    // A comment leaves blank set, so this covers both kinds of skipped line.
    line->skip = blank;
    line->ok = !blank && p.finish(&line->message, &line->error);
    return true;
}

bool BatchReader::ready() const {
    return pos_ < end_ || in_.rdbuf()->in_avail() > 0;
}

} // namespace kelvorctl
