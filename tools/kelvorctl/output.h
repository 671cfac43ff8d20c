// What kelvorctl prints. Every field goes through one Printer call that
// names its JSON key and gives its value, which the text form shows as
// "key  value" lines and the JSON form as one object per request or command
// (keys in tools/kelvorctl/kelvorctl.schema.json). What only the simulator
// knows is under "sim", so that outputs of the two transports compare.
#ifndef KELVOR_TOOLS_KELVORCTL_OUTPUT_H
#define KELVOR_TOOLS_KELVORCTL_OUTPUT_H

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tools/kelvorctl/transport.h"

namespace kelvorctl {

struct Style {
    bool json = false;
    bool pretty = false;   // JSON indented, one field a line
    bool trace = false;    // print the road of each request (sim)
    int timeout_ms = 1000; // for "no reply within ..." on netlink
};

// Text appended at a pointer: the JSON of a batch is written a few bytes at a
// time, a hundred times per request.
class JsonOut {
  public:
    // n bytes more, to be written by the caller.
    char *room(size_t n) {
        if (buf_.size() - len_ < n)
            buf_.resize(std::max(buf_.size() * 2, len_ + n));
        char *p = &buf_[len_];
        len_ += n;
        return p;
    }
    void unroom(size_t n) { len_ -= n; } // the last n bytes of room() not written
    JsonOut &operator+=(char c) {
        *room(1) = c;
        return *this;
    }
    JsonOut &operator+=(std::string_view s) {
        if (!s.empty())
            std::memcpy(room(s.size()), s.data(), s.size());
        return *this;
    }
    void append(size_t n, char c) { std::memset(room(n), c, n); }
    void reserve(size_t n) { buf_.resize(std::max(buf_.size(), n)); }
    const char *data() const { return buf_.data(); }
    size_t size() const { return len_; }

  private:
    std::string buf_;
    size_t len_ = 0;
};

// Writes fields as text lines or as members of one JSON object, which
// done() prints. Objects and lists nest; in text they are a label line and
// their fields indented under it, a list's items numbered ("entry 0"). The
// JSON is written as the calls come, with no tree built: a batch prints one
// object per line, and building each cost more than the request itself.
class Printer {
  public:
    explicit Printer(const Style &style);

    void begin(std::string_view key);                        // an object in the current one
    void begin_list(std::string_view key, const char *item); // a list of objects
    void item();                                             // the next object of a list
    void end();                                              // closes an object or a list

    void num(std::string_view key, int64_t v, const std::string &note = "");
    void hex32(std::string_view key, uint32_t v); // text 0x%08x, JSON a number
    void str(std::string_view key, const std::string &v);
    void str(std::string_view key, const std::string &v, const std::string &text); // text: this
    void flag(std::string_view key, bool v, const std::string &note = "");
    // A number that may be absent: JSON null, text absent_text.
    void opt(std::string_view key, std::optional<int> v, const char *absent_text);
    void opt(std::string_view key, const std::optional<std::string> &v, const char *absent_text);
    void nums(std::string_view key, const std::vector<uint32_t> &v, size_t text_max = 32);
    void strs(std::string_view key, const std::vector<std::string> &v); // text: a line each
    // A port set: {"text":"1-4,7","ports":[1,2,3,4,7]}; text "1-4,7" or "(none)".
    void ports(std::string_view key, const uint8_t *set, size_t size);
    // Bytes: JSON lower-case hex; text spaced hex, a large set in rows of 16
    // up to its last byte not 0.
    void bytes(std::string_view key, const uint8_t *data, size_t size);

    // JSON: prints the object (one line, or indented when pretty).
    void done();

  private:
    void text_field(std::string_view key, const std::string &text);
    // JSON: what stands before a member (key given) or a list element.
    void next();                     // before a list element
    void next(std::string_view key); // before an object's member
    void open(char bracket);
    void close(char bracket);
    void json_num(int64_t v);
    void json_str(std::string_view v);

    bool json_;
    bool pretty_;
    JsonOut out_; // JSON written so far
    // A stack of what is open, as deep as any command's output goes: a
    // Printer per request allocates nothing for it.
    template <typename T>
    class Nest {
      public:
        void push_back(T v) {
            if (n_ == kDepth)
                throw std::logic_error("output nested deeper than " + std::to_string(kDepth));
            v_[n_++] = v;
        }
        T &back() { return v_[n_ - 1]; }
        void pop_back() { --n_; }
        size_t size() const { return n_; }

      private:
        static constexpr size_t kDepth = 8;
        T v_[kDepth];
        size_t n_ = 0;
    };
    Nest<char> has_members_;         // per open JSON object or array
    Nest<const char *> item_labels_; // per open list, "" for an object
    Nest<size_t> item_counts_;
    int depth_ = 0;
};

// Prints the outcome of one request: label says what was sent ("query VLAN
// 100"), line is the batch line number when there is one.
void print_request(const Style &style, const std::string &label, const Bytes &msg,
                   const Transport &t, const Outcome &o, std::optional<size_t> line = {});

// What became of a request, one of the exit statuses (commands.h).
int request_status(const Bytes &msg, const Transport &t, const Outcome &o);

// What VLAN_DRV_Init returned and the log lines it printed.
void print_banner(const Style &style, int result, const std::vector<std::string> &log);

// text on one line, safe for a terminal: valid UTF-8 stays, every control
// character (C0, DEL, C1) and every byte of an invalid sequence becomes \xNN.
std::string printable(std::string_view text);

// "  name  value" with names padded to a column of width; the value printable.
void field(const std::string &name, const std::string &value, int width = 14,
           const char *indent = "  ");

// Writes stdout out; throws IoError when a write failed (a full disk, a pipe
// nobody reads), so that no output is lost unreported.
void flush_stdout();

// "kelvorctl: text" on stderr, printable, after stdout is written out so
// that the two read in order.
void error_line(const std::string &text);

} // namespace kelvorctl

#endif
