#include "tools/kelvorctl/hex.h"

#include <cstdio>

namespace kelvorctl {

int digit_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string shown(char c) {
    const auto u = static_cast<unsigned char>(c);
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
    if (high_ < 0) {
        high_ = v;
        return;
    }
    const auto byte = static_cast<uint8_t>(high_ << 4 | v);
    high_ = -1;
    if (count_ < max_)
        bytes_.push_back(byte);
    ++count_;
}

void HexParser::not_digit(char c) {
    if (error_.empty())
        error_ = shown(c) + " at column " + std::to_string(column_) + " is not a hex digit";
}

void HexParser::end_group() {
    if (group_start_ != 0 && group_digits_ % 2 != 0 && error_.empty())
        error_ = "odd number of hex digits (" + std::to_string(group_digits_) +
                 ") in the group at column " + std::to_string(group_start_);
    // A lone digit does not pair with the first digit of the next group.
    high_ = -1;
    group_start_ = 0;
    group_digits_ = 0;
}

bool HexParser::finish(Bytes *out, std::string *error) {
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

bool BatchReader::next(BatchLine *line) {
    // The stream's buffer itself: a batch is read a character at a time,
    // and istream::get's checks cost more than the rest of the line.
    std::streambuf &in = *in_.rdbuf();
    constexpr int kEof = std::char_traits<char>::eof();
    int c = in.sbumpc();
    if (c == kEof)
        return false;
    HexParser p;
    bool blank = true;
    bool comment = false;
    for (; c != kEof && c != '\n'; c = in.sbumpc()) {
        if (comment || (c == '\r' && in.sgetc() == '\n'))
            continue;
        if (blank && c == '#') {
            comment = true;
            continue;
        }
        if (c != ' ' && c != '\t')
            blank = false;
        p.feed(static_cast<char>(c));
    }
    *line = BatchLine{};
    line->number = ++number_;
    line->skip = blank;
    line->ok = !blank && p.finish(&line->message, &line->error);
    return true;
}

bool BatchReader::ready() const {
    return in_.rdbuf()->in_avail() > 0;
}

} // namespace kelvorctl
