#include "tools/kelvorctl/commands.h"

#include <fcntl.h>
#include <poll.h>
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

#include "tools/kelvorctl/args.h"
#include "tools/kelvorctl/message.h"
#include "tools/kelvorctl/output.h"
#include "tools/kelvorctl/transport.h"
#include "utl/bitmap.h"
#include "utl/ip.h"

namespace kelvorctl {

namespace {

// A file descriptor read in blocks; in_avail() says whether a read would
// wait. The first read error is kept, with its errno.
class FdBuf : public std::streambuf {
  public:
    FdBuf(int fd, bool owned) : fd_(fd), owned_(owned) {}
    ~FdBuf() override {
        if (owned_)
            close(fd_);
    }
    int error() const { return error_; }

  protected:
    int_type underflow() override {
        if (error_ != 0)
            return traits_type::eof();
        ssize_t n;
        do
            n = read(fd_, buf_, sizeof buf_);
        while (n < 0 && errno == EINTR);
        if (n < 0)
            error_ = errno;
        if (n <= 0)
            return traits_type::eof();
        setg(buf_, buf_, buf_ + n);
        return traits_type::to_int_type(buf_[0]);
    }
    std::streamsize showmanyc() override {
        pollfd p = {fd_, POLLIN, 0};
        return poll(&p, 1, 0) > 0 ? 1 : 0;
    }

  private:
    int fd_;
    bool owned_;
    int error_ = 0;
    char buf_[1 << 16];
};

// Opens path for reading ("-": stdin, left open); a directory is refused by
// name (what) before anything is read.
int open_input(const std::string &what, const std::string &path) {
    const int fd = path == "-" ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw Usage(what + ": cannot open: " + std::strerror(errno));
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        if (fd != STDIN_FILENO)
            close(fd);
        throw Usage(what + ": cannot read: " + std::strerror(EISDIR));
    }
    return fd;
}

// Reads fd to its end in blocks, each given to take; a read error, with its
// reason, is an IoError named by what.
void read_all(int fd, const std::string &what,
              const std::function<void(const uint8_t *, size_t)> &take) {
    std::vector<uint8_t> block(1 << 16);
    for (;;) {
        const ssize_t n = read(fd, block.data(), block.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw IoError(what + ": cannot read: " + std::strerror(errno));
        if (n == 0)
            return;
        take(block.data(), static_cast<size_t>(n));
    }
}

// Closes what open_input opened, unless it is stdin.
struct InputCloser {
    int fd;
    ~InputCloser() {
        if (fd != STDIN_FILENO)
            close(fd);
    }
};

int64_t number(const std::string &what, const std::string &text, int64_t min, int64_t max) {
    int64_t v = 0;
    std::string why;
    if (!parse_int(text, min, max, &v, &why))
        throw Usage(what + " " + echoed(text) + ": " + why);
    return v;
}

Style style_of(const Globals &g) {
    Style s;
    s.json = g.json;
    s.pretty = g.pretty;
    s.trace = g.trace;
    std::string why;
    if (!parse_timeout_ms(g.timeout, &s.timeout_ms, &why))
        throw Usage("--timeout " + echoed(g.timeout) + ": " + why);
    return s;
}

void check_globals(const Globals &g) {
    style_of(g);
    if (g.kind == TransportKind::Netlink) {
        if (!g.params.empty())
            throw Usage("--param: the netlink transport does not load kelvor (use "
                        "'param NAME VALUE')");
        if (g.fail_alloc)
            throw Usage("--fail-alloc: only the sim transport can make allocations fail");
        if (g.trace)
            throw Usage("--trace: only the sim transport can trace a request");
    }
    for (const std::string &p : g.params) {
        const size_t eq = p.find('=');
        if (eq == std::string::npos)
            throw Usage("--param " + echoed(p) + ": must be NAME=VALUE");
        const std::string why = param_value_problem(p.substr(eq + 1));
        if (!why.empty())
            throw Usage("--param " + echoed(p) + ": " + why);
    }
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

std::unique_ptr<SimTransport> open_sim(const Globals &g) {
    SimOptions o;
    o.params = g.params;
    o.fail_alloc = g.fail_alloc;
    o.trace = g.trace;
    std::string error;
    std::unique_ptr<SimTransport> t = SimTransport::open(o, &error);
    if (t == nullptr)
        throw Usage("--param: " + error);
    return t;
}

std::unique_ptr<Transport> open_transport(const Globals &g) {
    if (g.kind == TransportKind::Sim)
        return open_sim(g);
    std::string error;
    std::unique_ptr<Transport> t = open_netlink(style_of(g).timeout_ms, &error);
    if (t == nullptr)
        throw Unreachable("--transport netlink: " + error);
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
    if (!t.request(msg, &o, error))
        return false;
    print_request(style, label, msg, t, o, line);
    *status = request_status(msg, t, o);
    return true;
}

// One request, made for this endpoint's port id by message().
int one_request(const Globals &g, const std::string &label,
                const std::function<Bytes(const Transport &)> &message) {
    const Style style = style_of(g);
    std::unique_ptr<Transport> t = open_transport(g);
    int status = kExitOk;
    std::string error;
    if (!send_and_print(style, *t, label, message(*t), std::nullopt, &status, &error))
        throw Unreachable(label + ": " + error);
    return status;
}

int one_request(const Globals &g, const std::string &label, const Request &req) {
    // Capturing req by reference holds because the callback is called before one_request returns
    // and is not kept.
    return one_request(g, label, [&](const Transport &t) { return build(req, t.port_id()); });
}

// Reads the port list text of option opt into set; the list the library
// read, when it differs from the text, is named on stderr, as it is what
// is sent.
void read_ports(const char *opt, const std::string &text, uint8_t *set) {
    const PortList p = read_portlist(text);
    if (p.result != 0)
        throw Usage(std::string(opt) + " " + echoed(text) + ": " + p.why);
    std::copy(std::begin(p.bitmap), std::end(p.bitmap), set);
    const std::string read = port_string(p.bitmap, kelvor::kPortSetSize);
    if (!reads_as_written(text, p.bitmap))
        error_line(std::string("warning: ") + opt + " " + echoed(text) + " reads as " +
                   (read.empty() ? "no port" : "'" + read + "'") + ", which is sent");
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

// A list command's report: result, items, bitmap bytes, the formatter's text.
void print_list(const Globals &g, const std::string &list, uint32_t result, const char *meaning,
                const std::string &problem, const uint8_t *bitmap, uint32_t size) {
    Printer p(style_of(g));
    p.str("list", list, list.size() <= 64 ? list : echoed(list)); // JSON: all of it
    p.num("result", result, meaning);
    p.nums("items", bitmap_items(bitmap, size));
    p.bytes("bitmap", bitmap, size);
    p.str("text", port_string(bitmap, size));
    if (!problem.empty())
        p.str("problem", problem);
    p.done();
}

} // namespace

int cmd_query(const Globals &g, const QueryArgs &a) {
    check_globals(g);
    Request req;
    req.filled.resize(1);
    req.filled[0].vlan_id = vlan_arg(a.vlan);
    if (a.command != "1" && a.command != "2")
        throw Usage("--command " + echoed(a.command) + ": must be 1 or 2");
    req.command = static_cast<uint16_t>(a.command[0] - '0');
    return one_request(g, "query VLAN " + std::to_string(req.filled[0].vlan_id), req);
}

int cmd_set(const Globals &g, const SetArgs &a) {
    check_globals(g);
    Request req;
    req.command = 3;
    std::string label = "set";
    size_t v = 0, pa = 0, pb = 0;
    // Each VLAN id starts an entry; the --ports and --ports-b after it are its.
    std::vector<bool> has_a, has_b;
    for (const char o : a.order) {
        if (o == 'v') {
            req.filled.emplace_back();
            req.filled.back().vlan_id = vlan_arg(a.vlans.at(v++));
            has_a.push_back(false);
            has_b.push_back(false);
            continue;
        }
        const bool is_a = o == 'a';
        const char *opt = is_a ? "--ports" : "--ports-b";
        const std::string &text = is_a ? a.ports.at(pa++) : a.ports_b.at(pb++);
        if (req.filled.empty())
            throw Usage(std::string(opt) + " " + echoed(text) + ": give the VLAN id first");
        std::vector<bool>::reference seen = is_a ? has_a.back() : has_b.back();
        const std::string vlan = std::to_string(req.filled.back().vlan_id);
        if (seen)
            throw Usage("VLAN " + vlan + ": " + opt + " given twice");
        seen = true;
        read_ports(opt, text, is_a ? req.filled.back().port_set_a : req.filled.back().port_set_b);
    }
    if (req.filled.empty())
        throw Usage("set: give a VLAN id and its --ports (see kelvorctl help set)");
    if (req.filled.size() > kMaxEntries)
        throw Usage("set: " + std::to_string(req.filled.size()) + " VLANs, more than the " +
                    std::to_string(kMaxEntries) + " a message holds");
    for (size_t k = 0; k < req.filled.size(); ++k) {
        const EntryFields &e = req.filled[k];
        if (!has_a[k])
            throw Usage("VLAN " + std::to_string(e.vlan_id) + ": --ports is required");
        label += " VLAN " + std::to_string(e.vlan_id) + " ports " +
                 port_string(e.port_set_a, kelvor::kPortSetSize);
        if (has_b[k])
            label += " / " + port_string(e.port_set_b, kelvor::kPortSetSize);
    }
    req.entries = req.filled.size();
    return one_request(g, label, req);
}

int cmd_send(const Globals &g, const SendArgs &a) {
    check_globals(g);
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
        if (req.entries == 0)
            throw Usage("--vlan " + echoed(*a.vlan) + ": needs an entry (--entries 0 was given)");
        req.filled.resize(1);
        req.filled[0].vlan_id = static_cast<uint16_t>(number("--vlan", *a.vlan, 0, 65535));
    }
    return one_request(g, "send command " + std::to_string(req.command), req);
}

int cmd_raw(const Globals &g, const std::string &hex, bool keep_sender) {
    check_globals(g);
    Bytes msg;
    std::string why;
    if (hex == "-") {
        // One message from stdin; its line ends are blanks between groups.
        const int fd = open_input("HEX stdin", "-");
        HexParser p;
        read_all(fd, "HEX stdin", [&](const uint8_t *data, size_t n) {
            for (size_t i = 0; i < n; ++i)
                p.feed(data[i] == '\n' || data[i] == '\r' ? ' ' : static_cast<char>(data[i]));
        });
        if (!p.finish(&msg, &why))
            throw Usage("HEX stdin: " + why);
    } else if (!parse_hex(hex, &msg, &why)) {
        throw Usage("HEX: " + why);
    }
    return one_request(g, "raw", [&](const Transport &t) {
        own_sender(&msg, t, keep_sender);
        return msg;
    });
}

int cmd_batch(const Globals &g, const std::string &file, bool keep_sender) {
    check_globals(g);
    const Style style = style_of(g);
    const std::string name = file == "-" ? "batch stdin" : "batch " + echoed(file);
    FdBuf buf(open_input(name, file), file != "-");
    std::istream in(&buf);
    const std::string source = file == "-" ? "stdin" : file;
    std::unique_ptr<Transport> t = open_transport(g);
    BatchReader reader(in);
    BatchLine line;
    int status = kExitOk;
    while (reader.next(&line)) {
        if (line.skip)
            continue;
        const std::string where = source + " line " + std::to_string(line.number);
        int answered = kExitUsage;
        std::string error = line.error;
        if (line.ok) {
            own_sender(&line.message, *t, keep_sender);
            if (!send_and_print(style, *t, "line " + std::to_string(line.number), line.message,
                                line.number, &answered, &error))
                answered = kExitUnreachable;
        }
        if (!error.empty()) {
            flush_stdout(); // the answers before it first, and a write error with its reason
            error_line(where + ": " + error);
        }
        if (status == kExitOk)
            status = answered;
        // Output goes out when the next read would wait, so that whoever
        // feeds a pipe sees each answer before it sends the next request.
        if (!reader.ready())
            flush_stdout(); // a reader gone: stop sending
        if (answered != kExitOk && !g.force) {
            if (error.empty())
                error_line(where + ": stopped here (--force goes on)");
            break;
        }
    }
    if (buf.error() != 0)
        throw IoError(name + ": cannot read: " + std::strerror(buf.error()));
    return status;
}

int cmd_banner(const Globals &g) {
    check_globals(g);
    if (g.kind != TransportKind::Sim)
        throw Usage("banner: VLAN_DRV_Init can be called only in the simulator (--transport sim)");
    std::unique_ptr<SimTransport> t = open_sim(g);
    std::vector<std::string> log;
    const int result = t->banner(&log);
    print_banner(style_of(g), result, log);
    return kExitOk;
}

int cmd_param(const Globals &g, const ParamArgs &a) {
    check_globals(g);
    if (a.as && *a.as != "owner" && *a.as != "group" && *a.as != "other")
        throw Usage("--as " + echoed(*a.as) + ": must be owner, group or other");
    if (a.as && g.kind != TransportKind::Sim)
        throw Usage("--as: on netlink the kernel checks who you are");
    if (a.value && !param_value_problem(*a.value).empty())
        throw Usage("param " + a.name + " " + echoed(*a.value) + ": " +
                    param_value_problem(*a.value));
    std::string value;
    std::string error;
    const std::string *write = a.value ? &*a.value : nullptr;
    int rc = 0;
    if (g.kind == TransportKind::Sim) {
        std::unique_ptr<SimTransport> s = open_sim(g);
        if (a.as)
            s->set_param_user(*a.as);
        rc = s->param(a.name, write, &value, &error);
    } else {
        rc = netlink_param(a.name, write, &value, &error);
    }
    if (rc == -ENODEV)
        throw Unreachable("param " + a.name + ": " + error);
    if (rc == -EACCES || rc == -EPERM)
        throw Refused("param " + a.name + ": " + error);
    if (rc != 0)
        throw Usage("param " + a.name + (a.value ? " " + echoed(*a.value) : "") + ": " + error);
    Printer p(style_of(g));
    p.str("name", a.name);
    int64_t v = 0;
    std::string why;
    if (parse_int(value, INT32_MIN, INT32_MAX, &v, &why))
        p.num("value", v);
    else
        p.str("value", value);
    p.done();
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
    Printer p(style_of(g));
    p.str("address", addr_text);
    p.num("value", addr,
          dotted(addr) + (addr == 0 ? "  (also what any unparsable text gives)" : ""));
    p.str("dotted", dotted(addr));
    p.flag("usable_host", UTL_IP_Check_IPAddr(addr), "a usable unicast host address");
    p.flag("link_local", UTL_IP_Is_AutoPrivIP(addr), "in 169.254.0.0/16");
    if (mask_text) {
        const uint32_t mask = UTL_IP_GetIPMaskFromStr(mask_text->c_str());
        p.begin("mask");
        p.str("text", *mask_text);
        p.num("value", mask, dotted(mask));
        p.flag("contiguous", UTL_IP_Check_IPMask(mask), "0 or a contiguous mask");
        p.num("length", UTL_IP_Get_IPMaskLen(mask), "leading one bits");
        p.end();
        p.flag("host_of_network", UTL_IP_Check_IPAndMask(addr, mask),
               "a usable host address of its network");
    }
    p.done();
    return kExitOk;
}

int cmd_url(const Globals &g, const std::string &url) {
    check_library_globals(g, "url");
    uint16_t port = 0;
    const uint32_t host = UTL_IP_GetIPFromURL(url.c_str(), &port);
    Printer p(style_of(g));
    p.str("url", url);
    p.num("host", host,
          host == 0 ? "(no http/https scheme, or the host is not a dotted quad)" : dotted(host));
    p.str("host_text", dotted(host));
    p.num("port", port, port == 0 && host != 0 ? "(the port text is not 1-65535)" : "");
    p.done();
    return kExitOk;
}

int cmd_csum(const Globals &g, const CsumArgs &a) {
    check_library_globals(g, "csum");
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
        const std::string what = *a.file == "-" ? "--file stdin" : "--file " + echoed(*a.file);
        const InputCloser closer{open_input(what, *a.file)};
        // Blocks of even size but the last: a sum fed back as the initial
        // value goes on, and an odd byte at a block's end waits for the next.
        std::vector<uint8_t> pending;
        read_all(closer.fd, what, [&](const uint8_t *data, size_t n) {
            pending.insert(pending.end(), data, data + n);
            const size_t even = pending.size() & ~size_t{1};
            sum = UTL_IP_CalcIpChksum(sum, pending.data(), static_cast<uint32_t>(even));
            length += even;
            pending.erase(pending.begin(), pending.begin() + static_cast<long>(even));
        });
        if (!pending.empty())
            sum = UTL_IP_CalcIpChksum(sum, pending.data(), 1);
        length += pending.size();
    }
    const uint32_t checksum = ~sum & 0xFFFF;
    Printer p(style_of(g));
    p.num("length", static_cast<int64_t>(length), "bytes");
    p.num("sum", sum, hex32(sum, 4) + "  UTL_IP_CalcIpChksum, the folded one's-complement sum");
    p.num("checksum", checksum,
          hex32(checksum, 4) + "  its complement, as a checksum field holds it");
    p.done();
    return kExitOk;
}

} // namespace kelvorctl

namespace kelvorctl {

int cmd_version(const Globals &g) {
    check_globals(g);
    Printer p(style_of(g));
    p.str("kelvorctl", KELVORCTL_VERSION);
    if (g.kind == TransportKind::Netlink) {
        std::ifstream f("/sys/module/kelvor/version");
        std::string v;
        const bool read = f && std::getline(f, v);
        p.opt("module", read ? std::optional(v) : std::nullopt, "not loaded");
    }
    p.done();
    return kExitOk;
}

} // namespace kelvorctl
