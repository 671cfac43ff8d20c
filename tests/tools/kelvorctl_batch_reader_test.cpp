// kelvorctl's batch reader reads ahead in blocks: a line read from a stream
// that holds all of it must come out as from one that gives a character at
// a time, as a pipe may, whatever falls at a block's edge ("\r" before "\n",
// a digit pair, a comment's '#').
#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "tools/kelvorctl/hex.h"

namespace {

using kelvorctl::BatchLine;
using kelvorctl::BatchReader;
using kelvorctl::Bytes;

// Gives one character per underflow and never says more is there.
class Trickle : public std::streambuf {
  public:
    explicit Trickle(std::string text) : text_(std::move(text)) {}

  protected:
    int_type underflow() override {
        if (at_ == text_.size())
            return traits_type::eof();
        c_ = text_[at_++];
        setg(&c_, &c_, &c_ + 1);
        return traits_type::to_int_type(c_);
    }

  private:
    std::string text_;
    size_t at_ = 0;
    char c_ = 0;
};

struct Line {
    bool skip;
    bool ok;
    Bytes message;
    std::string error;
    bool operator==(const Line &o) const {
        return skip == o.skip && ok == o.ok && message == o.message && error == o.error;
    }
};

std::vector<Line> read_all(std::istream &in) {
    BatchReader reader(in);
    BatchLine l;
    std::vector<Line> out;
    while (reader.next(&l)) {
        EXPECT_EQ(l.number, out.size() + 1);
        out.push_back({l.skip, l.ok, l.message, l.error});
    }
    return out;
}

TEST(KelvorctlBatchReader, LinesAreTheSameReadWholeOrACharacterAtATime) {
    const std::string long_line = std::string(80000, '0') + "\n";
    const struct {
        std::string input;
        std::vector<Line> want;
    } cases[] = {
        {"0102\r\n0304\n", {{false, true, {1, 2}, ""}, {false, true, {3, 4}, ""}}},
        {"01\r02\n", {{false, false, {}, "'\\x0d' at column 3 is not a hex digit"}}},
        {"0102\r", {{false, false, {}, "'\\x0d' at column 5 is not a hex digit"}}},
        {"  # 01\r\n\t\n#\n",
         {{true, false, {}, ""}, {true, false, {}, ""}, {true, false, {}, ""}}},
        {" 0a 0B\tff", {{false, true, {0x0a, 0x0b, 0xff}, ""}}},
        {"0 1\n", {{false, false, {}, "odd number of hex digits (1) in the group at column 1"}}},
        {"01#\n", {{false, false, {}, "'#' at column 3 is not a hex digit"}}},
        {long_line + "ff\n", {{false, true, Bytes(40000, 0), ""}, {false, true, {0xff}, ""}}},
    };
    for (const auto &c : cases) {
        std::istringstream whole(c.input);
        Trickle trickle(c.input);
        std::istream slow(&trickle);
        const std::vector<Line> got = read_all(whole);
        EXPECT_EQ(got, c.want) << c.input.substr(0, 40);
        EXPECT_EQ(read_all(slow), got) << c.input.substr(0, 40);
    }
}

} // namespace
