// What kelvorctl prints for a request: an aligned, readable decoding of each
// reply, or, with --json, one object per request on one line:
//   {"port_id":N,"result":R,"replies":["hex",...]}
// then "line" (batch) and "trace" (--trace). result is the receive callback's
// result, 0 or -1 (on netlink as tamsu acknowledges the request). The fields
// are the same on both transports, so their outputs compare line by line.
#ifndef KELVOR_TOOLS_KELVORCTL_OUTPUT_H
#define KELVOR_TOOLS_KELVORCTL_OUTPUT_H

#include <cstdio>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "tools/kelvorctl/transport.h"

namespace kelvorctl {

struct Style {
    bool json = false;
    bool trace = false;    // print the road of each request (sim)
    int timeout_ms = 1000; // for "no reply within ..." on netlink
};

// Prints the outcome of one request: label says what was sent ("query VLAN
// 100"), line is the batch line number when there is one.
void print_request(const Style &style, const std::string &label, const Bytes &msg,
                   const Transport &t, const Outcome &o, std::optional<size_t> line = {});

// What VLAN_DRV_Init returned and the log lines it printed.
void print_banner(int result, const std::vector<std::string> &log);

// The callback's and the processor's results (sim), in words.
std::string sim_results(const Outcome &o);

// Why a request got no reply, in words: on sim what the channel or the
// processor made of it, on netlink only that none came.
std::string no_reply_reason(const Style &style, const Bytes &msg, const Transport &t,
                            const Outcome &o);

// text on one line, safe for a terminal: valid UTF-8 stays, every control
// character (C0, DEL, C1) and every byte of an invalid sequence becomes \xNN.
std::string printable(std::string_view text);

// "  name  value" with names padded to a column of width; the value printable.
void field(const std::string &name, const std::string &value, int width = 14,
           const char *indent = "  ");

// j on one line of stdout; a byte of text that is not UTF-8 (an argument
// echoed) becomes U+FFFD.
void print_json(const nlohmann::ordered_json &j);

// Writes stdout out; throws Refused when a write failed (a full disk, a pipe
// nobody reads), so that no output is lost unreported.
void flush_stdout();

// "kelvorctl: text" on stderr, printable, after stdout is written out so
// that the two read in order.
void error_line(const std::string &text);

} // namespace kelvorctl

#endif
