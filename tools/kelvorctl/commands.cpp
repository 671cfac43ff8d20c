/*
 * Carries out the tool's subcommands: each checks its arguments, then sends messages through a
 * transport or calls the utility library directly, prints text or JSON, and returns an exit
 * status. Bad input is thrown as Usage and a failed operation as Refused. A single request goes
 * from the command function through one_request, which opens the transport, has the message made
 * for that endpoint's port id and passes it to send_and_print. Arguments are checked before the
 * transport is opened, so a mistake in them sends nothing. The batch command instead keeps one
 * transport for all its lines, reports a bad line and goes on.
 */
#include "tools/kelvorctl/commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "tools/kelvorctl/args.h"
#include "tools/kelvorctl/message.h"
#include "tools/kelvorctl/output.h"
#include "tools/kelvorctl/transport.h"
#include "utl/bitmap.h"
#include "utl/ip.h"

namespace kelvorctl {

using json = nlohmann::ordered_json;

namespace {

// A directory opens but never reads: refused by name (what) before
// anything is sent. "-" is stdin.
void refuse_directory(const std::string &what, const std::string &path) {
    // A failed stat is not reported here. It just lets the path through, and opening or reading it
    // has to give the error.
    struct stat st;
    const int rc = path == "-" ? fstat(STDIN_FILENO, &st) : stat(path.c_str(), &st);
    if (rc == 0 && S_ISDIR(st.st_mode))
        throw Usage(what + ": cannot read: " + std::strerror(EISDIR));
}

// Both bounds are inclusive. Callers cast the result to a narrower type, so the bounds they pass
// must fit that type: 0 to 65535 before a cast to uint16_t, for example.
int64_t number(const std::string &what, const std::string &text, int64_t min, int64_t max) {
    int64_t v = 0;
    std::string why;
    if (!parse_int(text, min, max, &v, &why))
        throw Usage(what + " '" + text + "': " + why);
    return v;
}

// Throws Usage when the timeout does not parse, so building a Style also validates it.
Style style_of(const Globals &g) {
    Style s;
    s.json = g.json;
    s.trace = g.trace;
    std::string why;
    if (!parse_timeout_ms(g.timeout, &s.timeout_ms, &why))
        throw Usage("--timeout '" + g.timeout + "': " + why);
    return s;
}

void check_globals(const Globals &g) {
    if (g.transport != "sim" && g.transport != "netlink")
        throw Usage("--transport '" + g.transport + "': must be sim or netlink");
    // The Style is dropped. The call is made for its exception, so that a bad --timeout is refused
    // even by commands that never wait for a reply.
    style_of(g);
    // These options act on the simulator that the tool itself opens. They are refused on netlink
    // rather than ignored, so that the user does not believe they took effect.
    if (g.transport == "netlink") {
        if (!g.params.empty())
            throw Usage("--param: the netlink transport does not load kelvor (use "
                        "'param NAME VALUE')");
        if (g.fail_alloc)
            throw Usage("--fail-alloc: only the sim transport can make allocations fail");
        if (g.trace)
            throw Usage("--trace: only the sim transport can trace a request");
    }
    // Only the presence of '=' is checked, so "=5" passes here. The name and value are left to
    // SimTransport::open, whose error open_sim turns into Usage.
    for (const std::string &p : g.params)
        if (p.find('=') == std::string::npos)
            throw Usage("--param '" + p + "': must be NAME=VALUE");
}

// Commands that make no request take no transport options.
void check_library_globals(const Globals &g, const char *command) {
    // The general checks still run, so a misspelt --transport or a bad --timeout is refused,
    // although neither is used by these commands afterwards.
    check_globals(g);
    if (!g.params.empty() || g.fail_alloc || g.trace)
        throw Usage(std::string(command) +
                    ": calls the library directly; --param, --fail-alloc and --trace do not apply");
}

// Returns the concrete type because cmd_banner and cmd_param call the simulator's own banner() and
// param() on it. An open failure is reported as a --param mistake and therefore as Usage.
std::unique_ptr<SimTransport> open_sim(const Globals &g) {
    SimOptions o;
    o.params = g.params;
    o.fail_alloc = g.fail_alloc;
    std::string error;
    std::unique_ptr<SimTransport> t = SimTransport::open(o, &error);
    if (t == nullptr)
        throw Usage("--param: " + error);
    return t;
}

// A netlink endpoint that cannot be opened is Refused, not Usage: the arguments were valid, but
// the system did not provide the connection.
std::unique_ptr<Transport> open_transport(const Globals &g) {
    if (g.transport == "sim")
        return open_sim(g);
    std::string error;
    std::unique_ptr<Transport> t = open_netlink(style_of(g).timeout_ms, &error);
    if (t == nullptr)
        throw Refused("--transport netlink: " + error);
    return t;
}

// Sets bytes 20-23 (sender_pid) of a message long enough to hold them to
// this endpoint's port id, unless keep.
void own_sender(Bytes *msg, const Transport &t, bool keep) {
    // Writing at offset 20 needs 24 bytes. A shorter message is left as it is, so raw and batch
    // can still send a truncated one.
    if (!keep && msg->size() >= kSenderPidOffset + 4)
        put32(*msg, kSenderPidOffset, t.port_id());
}

// Sends msg and prints what came of it, with *status the exit status it
// calls for (answered or not); false with *error set when it could not be
// sent at all.
bool send_and_print(const Style &style, Transport &t, const std::string &label, const Bytes &msg,
                    std::optional<size_t> line, int *status, std::string *error) {
    Outcome o;
    // On false nothing has been printed and *status is untouched, so the caller decides:
    // one_request throws, and cmd_batch records kExitRefused. A message that was sent but got no
    // reply returns true, with kExitRefused in *status.
    if (!t.request(msg, &o, error))
        return false;
    print_request(style, label, msg, t, o, line);
    *status = o.replies.empty() ? kExitRefused : kExitOk;
    return true;
}

// One request, made for this endpoint's port id by message().
int one_request(const Globals &g, const std::string &label,
                const std::function<Bytes(const Transport &)> &message) {
    const Style style = style_of(g);
    // The transport is opened before message() runs, because the message carries the port id of
    // the open endpoint.
    std::unique_ptr<Transport> t = open_transport(g);
    int status = kExitOk;
    std::string error;
    if (!send_and_print(style, *t, label, message(*t), std::nullopt, &status, &error))
        throw Refused(label + ": " + error);
    return status;
}

int one_request(const Globals &g, const std::string &label, const Request &req) {
    // Capturing req by reference holds because the callback is called before one_request returns
    // and is not kept.
    return one_request(g, label, [&](const Transport &t) { return build(req, t.port_id()); });
}

uint16_t vlan_arg(const std::string &text) {
    return static_cast<uint16_t>(number("VLAN", text, 0, 65535));
}

std::string dotted(uint32_t v) {
    // Shifts bind tighter than '&', so v >> 16 & 255 is the second byte. 0xC0A80101 gives
    // 192.168.1.1. The top byte needs no mask, as a 32-bit value shifted by 24 leaves only 8 bits.
    return std::to_string(v >> 24) + "." + std::to_string(v >> 16 & 255) + "." +
           std::to_string(v >> 8 & 255) + "." + std::to_string(v & 255);
}

std::string hex32(uint32_t v, int digits = 8) {
    // "0x", eight digits and the NUL take 11 bytes. digits is a minimum width: 0x1f with 4 digits
    // gives 0x001f, and a larger value is printed in full, not cut.
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%0*x", digits, v);
    return buf;
}

std::vector<uint32_t> items_of(const uint8_t *bitmap, uint32_t size) {
    std::vector<uint32_t> items;
    // Items are numbered from 1, so a 3-byte bitmap is asked about 1 to 24 and the upper bound is
    // included.
    for (uint32_t i = 1; i <= size * 8; ++i)
        if (UTL_BITMAP_Is_BitSet(bitmap, i, size))
            items.push_back(i);
    return items;
}

// The bytes from..to of a bitmap in hex, a blank between two.
std::string spaced_hex(const uint8_t *bitmap, size_t from, size_t to) {
    // The byte at to is left out, so 0 to 3 gives three bytes. An empty range gives an empty
    // string.
    std::string bytes;
    for (size_t i = from; i < to; ++i)
        bytes += (i == from ? "" : " ") + to_hex(bitmap + i, 1);
    return bytes;
}

// A list command's report in text, one field a line.
void print_list_text(const std::string &list, uint32_t result, const char *meaning,
                     const std::string &problem, const uint8_t *bitmap, uint32_t size) {
    const auto line = [](const char *name, const std::string &value) {
        field(name, value, 10, "");
    };
    line("list", "'" + list + "'");
    line("result", std::to_string(result) + "  " + meaning);
    if (!problem.empty())
        line("problem", problem);
    const std::vector<uint32_t> items = items_of(bitmap, size);
    // The full count comes first and the list stops after 32 items, so a set of 40 reads "40: "
    // with the first 32 and then "... (8 more)".
    std::string shown = std::to_string(items.size());
    constexpr size_t kShownItems = 32;
    for (size_t i = 0; i < items.size() && i < kShownItems; ++i)
        shown += (i == 0 ? ": " : " ") + std::to_string(items[i]);
    if (items.size() > kShownItems)
        shown += " ... (" + std::to_string(items.size() - kShownItems) + " more)";
    line("items", shown);
    // A port set whole; a larger bitmap in rows of 16 up to its last byte not 0.
    size_t last = size;
    // last ends one past the final byte that is not 0, which makes it both the end of the rows
    // below and a count of the bytes worth showing. It is 0 for an empty set, and testing it first
    // keeps the index from going below 0.
    while (last > 0 && bitmap[last - 1] == 0)
        --last;
    if (size <= kelvor::kPortBitmapBytes) {
        line("bitmap", spaced_hex(bitmap, 0, size));
    } else if (last == 0) {
        line("bitmap", std::to_string(size) + " bytes, all 0");
    } else {
        line("bitmap", std::to_string(size) + " bytes; bytes " + std::to_string(last) + "-" +
                           std::to_string(size - 1) + " are 0");
        // The final row is cut at last: with last at 20 the rows hold bytes 0 to 15 and 16 to 19.
        for (size_t row = 0; row < last; row += 16) {
            char at[32]; // room for any size_t: no truncation warning
            std::snprintf(at, sizeof at, "  %4zu  ", row);
            std::cout << at << spaced_hex(bitmap, row, std::min(row + 16, last)) << '\n';
        }
    }
    const std::string text = port_string(bitmap, size);
    line("text", text.empty() ? "(empty)" : "'" + text + "'");
}

// A list command's report: result, items, bitmap bytes, the formatter's text.
void print_list(const Globals &g, const std::string &list, uint32_t result, const char *meaning,
                const std::string &problem, const uint8_t *bitmap, uint32_t size) {
    if (!g.json) {
        print_list_text(list, result, meaning, problem, bitmap, size);
        return;
    }
    // The JSON form is not shortened: it holds every item and the whole bitmap, without the
    // 32-item limit or the skipped zero tail of the text form. The "problem" key appears only when
    // there is a problem.
    json j;
    j["list"] = list;
    j["result"] = result;
    j["items"] = items_of(bitmap, size);
    j["bitmap"] = to_hex(bitmap, size);
    j["text"] = port_string(bitmap, size);
    if (!problem.empty())
        j["problem"] = problem;
    print_json(j);
}

} // namespace

int cmd_query(const Globals &g, const QueryArgs &a) {
    check_globals(g);
    Request req;
    req.vlan_id = vlan_arg(a.vlan);
    // The text itself is compared, so "01" or "0x1", which number() would accept, are refused.
    // This also ensures that the first character is the whole command, so '2' - '0' gives 2.
    if (a.command != "1" && a.command != "2")
        throw Usage("--command '" + a.command + "': must be 1 or 2");
    req.command = static_cast<uint16_t>(a.command[0] - '0');
    return one_request(g, "query VLAN " + std::to_string(req.vlan_id), req);
}

int cmd_set(const Globals &g, const SetArgs &a) {
    check_globals(g);
    Request req;
    req.command = 3;
    req.vlan_id = vlan_arg(a.vlan);
    const PortList pa = read_portlist(a.ports);
    // The bitmap is used only after a result of 0. A refused list must stop here, before a partly
    // read port set can reach a request.
    if (pa.result != 0)
        throw Usage("--ports '" + a.ports + "': " + pa.why);
    // std::copy does not check its destination, so port_set_a must have room for kPortBitmapBytes
    // bytes. The same goes for port_set_b below.
    std::copy(std::begin(pa.bitmap), std::end(pa.bitmap), req.port_set_a);
    // The label is formatted from the parsed set, not from the typed text, so the user sees the
    // ports that are really sent.
    std::string label = "set VLAN " + std::to_string(req.vlan_id) + " ports " +
                        port_string(req.port_set_a, kelvor::kPortSetSize);
    // Without --ports-b the second set keeps the value Request gives it, and the label names only
    // the first.
    if (a.ports_b) {
        const PortList pb = read_portlist(*a.ports_b);
        if (pb.result != 0)
            throw Usage("--ports-b '" + *a.ports_b + "': " + pb.why);
        std::copy(std::begin(pb.bitmap), std::end(pb.bitmap), req.port_set_b);
        label += " / " + port_string(req.port_set_b, kelvor::kPortSetSize);
    }
    return one_request(g, label, req);
}

int cmd_send(const Globals &g, const SendArgs &a) {
    check_globals(g);
    // Optional fields that were not given keep Request's own values. --entry-count and --msg-len
    // are stored as typed and not compared with --entries, so a message can be made to contradict
    // itself on purpose.
    Request req;
    req.command = static_cast<uint16_t>(number("COMMAND", a.command, 0, 65535));
    req.msg_type = static_cast<uint16_t>(number("--msg-type", a.msg_type, 0, 65535));
    req.entries = static_cast<size_t>(number("--entries", a.entries, 0, kMaxEntries));
    if (a.entry_count)
        req.entry_count =
            static_cast<int32_t>(number("--entry-count", *a.entry_count, INT32_MIN, INT32_MAX));
    req.reply_word_a =
        static_cast<uint32_t>(number("--reply-word-a", a.reply_word_a, 0, UINT32_MAX));
    if (a.msg_len)
        req.msg_len = static_cast<uint32_t>(number("--msg-len", *a.msg_len, 0, UINT32_MAX));
    if (a.vlan) {
        // The VLAN id is stored in an entry, so with no entries it would have nowhere to go.
        // --entries must therefore be parsed before this test.
        if (req.entries == 0)
            throw Usage("--vlan '" + *a.vlan + "': needs an entry (--entries 0 was given)");
        req.vlan_id = static_cast<uint16_t>(number("--vlan", *a.vlan, 0, 65535));
    }
    return one_request(g, "send command " + std::to_string(req.command), req);
}

int cmd_raw(const Globals &g, const std::string &hex, bool keep_sender) {
    check_globals(g);
    Bytes msg;
    std::string why;
    if (!parse_hex(hex, &msg, &why))
        throw Usage("HEX: " + why);
    return one_request(g, "raw", [&](const Transport &t) {
        // The sender can be filled in only here, once the transport is open and its port id is
        // known. msg is changed in place and a copy of it is returned.
        own_sender(&msg, t, keep_sender);
        return msg;
    });
}

int cmd_batch(const Globals &g, const std::string &file, bool keep_sender) {
    check_globals(g);
    const Style style = style_of(g);
    const std::string name = file == "-" ? "batch stdin" : "batch '" + file + "'";
    // Declared outside the branch because the reference to the input below may bind to it and is
    // read until the end of the function. For stdin it stays unopened.
    std::ifstream f;
    if (file != "-") {
        f.open(file, std::ios::binary);
        if (!f)
            throw Usage(name + ": cannot open: " + std::strerror(errno));
    }
    // This follows the open, which can succeed on a directory, and precedes open_transport, so a
    // directory is refused before any endpoint exists.
    refuse_directory(name, file);
    std::istream &in = file == "-" ? std::cin : f;
    const std::string source = file == "-" ? "stdin" : file;
    // One transport serves the whole batch, so the port id written into the messages is the same
    // from line to line.
    std::unique_ptr<Transport> t = open_transport(g);
    BatchReader reader(in);
    BatchLine line;
    int status = kExitOk;
    while (reader.next(&line)) {
        const std::string where = source + " line " + std::to_string(line.number);
        // A line that cannot be read is reported and skipped, and the rest are still sent. Its
        // kExitUsage is kept by the max() below unless a later line calls for a higher status.
        if (!line.ok) {
            error_line(where + ": " + line.error);
            status = kExitUsage;
            continue;
        }
        own_sender(&line.message, *t, keep_sender);
        // Each line gets its own status, which is then merged by taking the larger, so a line that
        // is answered does not hide an earlier failure.
        int answered = kExitOk;
        std::string error;
        if (!send_and_print(style, *t, "line " + std::to_string(line.number), line.message,
                            line.number, &answered, &error)) {
            // Where one_request throws on a failed send, the batch only notes it and tries the
            // next line.
            error_line(where + ": " + error);
            answered = kExitRefused;
        }
        flush_stdout(); // a reader gone: stop sending
        status = std::max(status, answered);
    }
    // std::cin reads through stdin, which alone keeps its error.
    if (in.bad() || (file == "-" && std::ferror(stdin)))
        throw Refused(name + ": read error");
    return status;
}

int cmd_banner(const Globals &g) {
    check_globals(g);
    if (g.transport != "sim")
        throw Usage("banner: VLAN_DRV_Init can be called only in the simulator (--transport sim)");
    // Opened through open_sim, so --param and --fail-alloc apply to the banner call as well.
    std::unique_ptr<SimTransport> t = open_sim(g);
    std::vector<std::string> log;
    // The driver's result is printed for the user and does not change the exit status, which is
    // kExitOk whatever the call returned.
    const int result = t->banner(&log);
    if (g.json) {
        json j;
        j["result"] = result;
        j["log"] = log;
        print_json(j);
    } else {
        print_banner(result, log);
    }
    return kExitOk;
}

int cmd_param(const Globals &g, const ParamArgs &a) {
    check_globals(g);
    if (a.as && *a.as != "owner" && *a.as != "group" && *a.as != "other")
        throw Usage("--as '" + *a.as + "': must be owner, group or other");
    if (a.as && g.transport != "sim")
        throw Usage("--as: on netlink the kernel checks who you are");
    std::string value;
    std::string error;
    // Null means read only. Otherwise this points into the argument itself, which outlives both
    // calls below, so an empty value is still a write and differs from no value.
    const std::string *write = a.value ? &*a.value : nullptr;
    int rc = 0;
    if (g.transport == "sim") {
        std::unique_ptr<SimTransport> s = open_sim(g);
        // The user has to be chosen before param() is called, as it is the access by that user
        // which --as is meant to show.
        if (a.as)
            s->set_param_user(*a.as);
        rc = s->param(a.name, write, &value, &error);
    } else {
        rc = netlink_param(a.name, write, &value, &error);
    }
    // Results are negative errno values. Missing permission or a missing device is Refused, since
    // the command was well formed; any other failure is blamed on the name or value and becomes
    // Usage.
    if (rc == -EACCES || rc == -EPERM || rc == -ENODEV)
        throw Refused("param " + a.name + ": " + error);
    if (rc != 0)
        throw Usage("param " + a.name + (a.value ? " '" + *a.value + "'" : "") + ": " + error);
    if (g.json) {
        json j;
        j["name"] = a.name;
        int64_t v = 0;
        std::string why;
        // A value that reads as a 32-bit integer becomes a JSON number, so "5" gives 5 and "0x10"
        // gives 16. Any other text stays a string.
        if (parse_int(value, INT32_MIN, INT32_MAX, &v, &why))
            j["value"] = v;
        else
            j["value"] = value;
        print_json(j);
    } else {
        field(a.name, value, static_cast<int>(a.name.size()) + 2, "");
    }
    return kExitOk;
}

int cmd_portlist(const Globals &g, const std::string &list) {
    // A list the parser refuses is not an error here, unlike in cmd_set: the command exists to
    // show the parser's verdict, so results 1 and 2 are printed and the exit status is still
    // kExitOk.
    check_library_globals(g, "portlist");
    const PortList p = read_portlist(list);
    static const char *const meaning[] = {"read", "a number is missing or outside 1-24",
                                          "a character the grammar does not allow"};
    // The table has three texts, for results 0 to 2. The test keeps a larger result from indexing
    // past its end.
    print_list(g, list, p.result, p.result <= 2 ? meaning[p.result] : "unexpected", p.why, p.bitmap,
               kelvor::kPortBitmapBytes);
    return kExitOk;
}

int cmd_vlanlist(const Globals &g, const std::string &list) {
    check_library_globals(g, "vlanlist");
    // The vector starts out zeroed, so the report reads defined bytes even where the parser sets
    // nothing.
    std::vector<uint8_t> bitmap(kelvor::kVlanBitmapBytes);
    const uint32_t result = UTL_BITMAP_Parse_Vlanlist(list.c_str(), bitmap.data());
    print_list(g, list, result,
               result == 0 ? "read" : "a number before the last comma is missing or outside 1-4095",
               "", bitmap.data(), kelvor::kVlanBitmapBytes);
    return kExitOk;
}

int cmd_ip(const Globals &g, const std::string &text) {
    check_library_globals(g, "ip");
    const size_t slash = text.find('/');
    const std::string addr_text = text.substr(0, slash);
    const std::optional<std::string> mask_text =
        slash == std::string::npos ? std::nullopt : std::optional(text.substr(slash + 1));
    const uint32_t addr = UTL_IP_GetIPFromStr(addr_text.c_str());
    // The object is filled before the output form is chosen. It holds addresses as plain integers,
    // while the text form below calls the predicates again and adds the dotted and hex forms.
    json j;
    j["address"] = addr_text;
    j["UTL_IP_GetIPFromStr"] = addr;
    j["UTL_IP_Check_IPAddr"] = UTL_IP_Check_IPAddr(addr);
    j["UTL_IP_Is_AutoPrivIP"] = UTL_IP_Is_AutoPrivIP(addr);
    uint32_t mask = 0;
    if (mask_text) {
        mask = UTL_IP_GetIPMaskFromStr(mask_text->c_str());
        j["mask"] = *mask_text;
        j["UTL_IP_GetIPMaskFromStr"] = mask;
        j["UTL_IP_Check_IPMask"] = UTL_IP_Check_IPMask(mask);
        j["UTL_IP_Get_IPMaskLen"] = UTL_IP_Get_IPMaskLen(mask);
        j["UTL_IP_Check_IPAndMask"] = UTL_IP_Check_IPAndMask(addr, mask);
    }
    if (g.json) {
        print_json(j);
        return kExitOk;
    }
    auto value = [](uint32_t v) {
        return dotted(v) + "  (" + hex32(v) +
               (v == 0 ? "; also what any unparsable text gives)" : ")");
    };
    // Each predicate: its result, then what a 1 means.
    constexpr int w = 26;
    auto pred = [&](const char *name, uint32_t r, const char *meaning) {
        field(name, std::to_string(r) + "  (1: " + meaning + ")", w, "  ");
    };
    field("address", "'" + addr_text + "'", w, "");
    field("UTL_IP_GetIPFromStr", value(addr), w, "  ");
    pred("UTL_IP_Check_IPAddr", UTL_IP_Check_IPAddr(addr), "a usable unicast host address");
    pred("UTL_IP_Is_AutoPrivIP", UTL_IP_Is_AutoPrivIP(addr), "in 169.254.0.0/16");
    if (mask_text) {
        field("mask", "'" + *mask_text + "'", w, "");
        field("UTL_IP_GetIPMaskFromStr", value(mask), w, "  ");
        pred("UTL_IP_Check_IPMask", UTL_IP_Check_IPMask(mask), "0 or a contiguous mask");
        field("UTL_IP_Get_IPMaskLen",
              std::to_string(UTL_IP_Get_IPMaskLen(mask)) + "  (leading one bits)", w, "  ");
        pred("UTL_IP_Check_IPAndMask", UTL_IP_Check_IPAndMask(addr, mask),
             "a usable host address of its network");
    }
    return kExitOk;
}

int cmd_url(const Globals &g, const std::string &url) {
    check_library_globals(g, "url");
    uint16_t port = 0;
    // The host is returned and the port comes back through the pointer. A host of 0 stands for
    // failure, which the text form explains and the JSON form leaves as the number.
    const uint32_t host = UTL_IP_GetIPFromURL(url.c_str(), &port);
    if (g.json) {
        json j;
        j["url"] = url;
        j["host"] = host;
        j["host_text"] = dotted(host);
        j["port"] = port;
        print_json(j);
        return kExitOk;
    }
    field("url", "'" + url + "'", 6, "");
    field("host",
          host == 0 ? "0  (no http/https scheme, or the host is not a dotted quad)"
                    : dotted(host) + "  (" + hex32(host) + ")",
          6, "");
    // The port is explained only when the host was read. With a host of 0 the line above already
    // tells what went wrong, so a port of 0 is printed bare.
    field("port",
          port == 0 && host != 0 ? "0  (the port text is not 1-65535)" : std::to_string(port), 6,
          "");
    return kExitOk;
}

int cmd_csum(const Globals &g, const CsumArgs &a) {
    check_library_globals(g, "csum");
    // The two are equal when both were given or neither was, so one test refuses both mistakes.
    if (a.hex.has_value() == a.file.has_value())
        throw Usage("csum: give either HEX or --file F");
    uint32_t sum = 0;
    uint64_t length = 0;
    if (a.hex) {
        constexpr size_t kMaxHex = 1 << 20;
        Bytes data;
        std::string why;
        if (!parse_hex(*a.hex, &data, &why, kMaxHex))
            throw Usage("HEX: " + why);
        sum = UTL_IP_CalcIpChksum(0, data.data(), static_cast<uint32_t>(data.size()));
        length = data.size();
    } else {
        std::ifstream f(*a.file, std::ios::binary);
        if (!f)
            throw Usage("--file '" + *a.file + "': cannot open: " + std::strerror(errno));
        refuse_directory("--file '" + *a.file + "'", *a.file);
        // Even-sized chunks: a sum fed back as the initial value goes on.
        std::vector<uint8_t> chunk(1 << 16);
        // A file of 70000 bytes is read as 65536 and then 4464. The short read ends the loop after
        // its bytes are summed, and only that last chunk can have an odd length, which would
        // otherwise shift the pairing of bytes into 16-bit words. A file that fills its chunks
        // exactly, or is empty, ends at the test for 0.
        while (f) {
            f.read(reinterpret_cast<char *>(chunk.data()),
                   static_cast<std::streamsize>(chunk.size()));
            const auto n = static_cast<uint32_t>(f.gcount());
            if (n == 0)
                break;
            sum = UTL_IP_CalcIpChksum(sum, chunk.data(), n);
            length += n;
        }
        // End of file also stops the loop, but only a real read error sets bad(), so a sum over
        // part of a file is not printed as if it were complete.
        if (f.bad())
            throw Refused("--file '" + *a.file + "': read error");
    }
    // The complement is taken on 32 bits, so the upper half must be masked off: a sum of 0xddf2
    // gives 0x220d. Empty input has the sum 0 and so the checksum 0xffff.
    const uint32_t checksum = ~sum & 0xFFFF;
    if (g.json) {
        json j;
        j["length"] = length;
        j["sum"] = sum;
        j["checksum"] = checksum;
        print_json(j);
        return kExitOk;
    }
    field("length", std::to_string(length) + " bytes", 10, "");
    field("sum", hex32(sum, 4) + "  UTL_IP_CalcIpChksum, the folded one's-complement sum", 10, "");
    field("checksum", hex32(checksum, 4) + "  its complement, as a checksum field holds it", 10,
          "");
    return kExitOk;
}

} // namespace kelvorctl
