/*
 * Prints what became of a request, either as one JSON object or as text lines. For text,
 * print_request describes the request, then hands each reply to print_reply, or asks
 * no_reply_reason for an explanation when there is none. That explanation is worked out here from
 * the message bytes and the Outcome, with the driver's own classification functions, so it holds
 * only for a request that really ended that way. Labelled values go through field, which escapes
 * them with printable. Output collects in stdout's buffer, and flush_stdout is what turns a failed
 * write into an exception.
 */
#include "tools/kelvorctl/output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <nlohmann/json.hpp>

#include "tools/kelvorctl/args.h"
#include "tools/kelvorctl/commands.h"
#include "tools/kelvorctl/message.h"
#include "vlan_drv/vlan_drv.h"

namespace kelvorctl {

using kelvor::kMsgHeaderSize;
using kelvor::kVlanEntrySize;
using kelvor::MsgHeader;

namespace {

std::string hex32(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", v);
    return buf;
}

// The caller must make sure that a whole port set lies at off, since nothing is checked here.
std::string ports(const Bytes &m, size_t off) {
    const std::string text = port_string(m.data() + off, kelvor::kPortSetSize);
    return text.empty() ? "(none)" : text;
}

// The request in one line: its size and the header fields that steer it.
std::string describe(const Bytes &msg) {
    std::string s = std::to_string(msg.size()) + " bytes";
    // Must come before the field reads below: they dereference the getters' results, which are
    // nullopt when the message ends before the field.
    if (msg.size() < kMsgHeaderSize)
        return s + ", shorter than the " + std::to_string(kMsgHeaderSize) + "-byte header";
    s += ", msg_type " + std::to_string(*get16(msg, offsetof(MsgHeader, msg_type)));
    s += ", command " + std::to_string(*get16(msg, offsetof(MsgHeader, command)));
    s += ", sender_pid " + std::to_string(*get32(msg, kSenderPidOffset));
    return s;
}

void print_reply(const Bytes &r) {
    std::cout << "reply     " << r.size() << " bytes\n";
    // A reply without a whole header is shown as raw hex, because the dereferenced reads below
    // need all header bytes to be there.
    if (r.size() < kMsgHeaderSize) {
        field("bytes", to_hex(r));
        return;
    }
    const uint16_t type = *get16(r, offsetof(MsgHeader, msg_type));
    const uint16_t command = *get16(r, offsetof(MsgHeader, command));
    auto u32 = [&](size_t off) { return *get32(r, off); };
    field("opaque_a", hex32(u32(offsetof(MsgHeader, opaque_a))));
    auto named = [](uint16_t v, const char *name) {
        std::string n = std::to_string(v);
        // Pads the number to seven columns so that the names line up; the longest, 65535, still
        // leaves two spaces.
        n.resize(7, ' ');
        return n + name;
    };
    field("msg_type", named(type, msg_type_name(type)));
    field("command", named(command, command_name(command)));
    field("opaque_b", hex32(u32(offsetof(MsgHeader, opaque_b))));
    field("msg_len", std::to_string(u32(offsetof(MsgHeader, msg_len))));
    // get32 returns an unsigned value, so the cast is what shows a negative count as such:
    // 0xffffffff prints as -1.
    field("entry_count",
          std::to_string(static_cast<int32_t>(u32(offsetof(MsgHeader, entry_count)))));
    field("sender_pid", std::to_string(u32(kSenderPidOffset)));
    field("reply_word_a", std::to_string(u32(offsetof(MsgHeader, reply_word_a))));
    field("reply_word_b", std::to_string(u32(offsetof(MsgHeader, reply_word_b))));
    field("reply_word_c", std::to_string(u32(offsetof(MsgHeader, reply_word_c))));
    size_t off = kMsgHeaderSize;
    // off starts within the reply and moves only when a whole entry is left, so the subtraction
    // cannot wrap. A reply of 150 bytes has entries at 36 and 92; off ends at 148, and the last 2
    // bytes are printed as trailing. The number of entries comes from the reply's size, not from
    // its entry_count field.
    for (size_t k = 0; r.size() - off >= kVlanEntrySize; ++k, off += kVlanEntrySize) {
        const size_t id = off + offsetof(kelvor::VlanEntry, vlan_id);
        const size_t a = off + offsetof(kelvor::VlanEntry, port_set_a);
        const size_t b = off + offsetof(kelvor::VlanEntry, port_set_b);
        // The bytes besides vlan_id and the port sets, which lie side by side.
        constexpr size_t kOtherBytes =
            kVlanEntrySize - sizeof(kelvor::VlanEntry::vlan_id) - 2 * kelvor::kPortSetSize;
        size_t other = 0;
        for (size_t i = off; i < off + kVlanEntrySize; ++i) {
            // The two port sets are adjacent, so one range from the start of the first to the end
            // of the second covers both.
            const bool named = (i >= id && i < id + sizeof(kelvor::VlanEntry::vlan_id)) ||
                               (i >= a && i < b + kelvor::kPortSetSize);
            other += !named && r[i] != 0;
        }
        std::cout << "  entry " << k << '\n';
        field("vlan_id", std::to_string(*get16(r, id)), 13, "    ");
        field("port_set_a", ports(r, a), 13, "    ");
        field("port_set_b", ports(r, b), 13, "    ");
        field("other bytes",
              other == 0
                  ? "all zero"
                  : std::to_string(other) + " of " + std::to_string(kOtherBytes) + " not zero",
              13, "    ");
    }
    if (off < r.size())
        field("trailing",
              std::to_string(r.size() - off) + " bytes: " + to_hex(r.data() + off, r.size() - off));
}

// Why the channel refused a message, as its checks read.
std::string channel_refusal(const Bytes &msg, uint32_t port) {
    // Checked first, as the fields read below exist only in a message with a whole header.
    if (msg.size() < kMsgHeaderSize)
        return "a message shorter than the " + std::to_string(kMsgHeaderSize) + "-byte header";
    const uint16_t type = *get16(msg, offsetof(MsgHeader, msg_type));
    const uint16_t command = *get16(msg, offsetof(MsgHeader, command));
    if (kelvor::vlan_drv_msg_type(type) == kelvor::VlanMsgType::Command) {
        if (msg.size() < kelvor::vlan_drv_min_length(command))
            return "a query shorter than the " +
                   std::to_string(kelvor::vlan_drv_min_length(command)) + " bytes it reads";
        if (*get32(msg, kSenderPidOffset) != port)
            return "its sender_pid is not the port id of the endpoint that sent it";
    }
    // Reached by elimination, so the wording fits only a message that was in fact refused and
    // whose type is not the command type.
    return "msg_type " + std::to_string(type) + " is neither " +
           std::to_string(kelvor::kMsgTypeVlan) + " nor " + std::to_string(kelvor::kMsgTypeIgnored);
}

// The length of the character at text[i] when it is valid UTF-8 and not a
// control character; 0 otherwise.
size_t printable_char(std::string_view text, size_t i) {
    // char may be signed; without the cast a byte such as 0xE2 could become a huge unsigned value
    // and miss every range below.
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned c = byte(i);
    if (c < 0x80)
        return c >= 0x20 && c != 0x7F ? 1 : 0;
    // The sequence's length and the range of its second byte, which rules
    // out overlong forms, surrogates, code points past U+10FFFF and the C1
    // controls (U+0080 to U+009F).
    size_t n = 0;
    unsigned lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
        n = 2, lo = c == 0xC2 ? 0xA0 : 0x80;
    else if (c >= 0xE0 && c <= 0xEF)
        n = 3, lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
    else if (c >= 0xF0 && c <= 0xF4)
        n = 4, lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
    // The length test stands before the reads of byte i + 1, so a sequence cut off by the end of
    // the text is rejected without reading past it. For C2 85, which is U+0085, the lower bound is
    // A0 and the result is 0.
    if (n == 0 || text.size() - i < n || byte(i + 1) < lo || byte(i + 1) > hi)
        return 0;
    // The second byte has passed its range test; the remaining ones only have to be continuation
    // bytes, 80 to BF.
    for (size_t k = 2; k < n; ++k)
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
    return n;
}

// Why the processor refused a message, as the command table reads.
std::string processor_refusal(const Bytes &msg, bool alloc_failed) {
    // Comes first because a failed allocation explains the refusal whatever the message holds.
    if (alloc_failed)
        return "no reply buffer could be had";
    const uint16_t command = *get16(msg, offsetof(MsgHeader, command));
    if (*get32(msg, offsetof(MsgHeader, msg_len)) == 0)
        return "msg_len is 0";
    // The entry count is not read here: it is inferred from the kind of command once the causes
    // above are ruled out.
    if (kelvor::vlan_drv_action(command) == kelvor::VlanAction::EntryAck)
        return "command " + std::to_string(command) + " with entry_count 0";
    return "command " + std::to_string(command) + " is not defined";
}

} // namespace

std::string printable(std::string_view text) {
    std::string out;
    // A bad byte is escaped alone and the scan resumes at the next one, so valid text after it
    // survives. E2 82 41 becomes \xe2\x82A: the third byte breaks the sequence, 82 cannot start
    // one, and 41 is a plain A.
    for (size_t i = 0; i < text.size();) {
        const size_t n = printable_char(text, i);
        if (n != 0) {
            out.append(text, i, n);
            i += n;
            continue;
        }
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(text[i++]));
        out += hex;
    }
    return out;
}

void field(const std::string &name, const std::string &value, int width, const char *indent) {
    std::cout << indent << name;
    // A name as long as width or longer gets no padding, so its value follows without a space.
    for (int i = static_cast<int>(name.size()); i < width; ++i)
        std::cout << ' ';
    std::cout << printable(value) << '\n';
}

void print_json(const nlohmann::ordered_json &j) {
    // The indent of -1 keeps the object on one line. The replace handler matters because the
    // library's default is to throw on invalid UTF-8.
    std::cout << j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
}

void flush_stdout() {
    // std::cout writes through stdout's buffer. The reason is known only
    // for a write that fails here, not for one that failed when the buffer
    // overflowed earlier.
    const bool good = std::cout.good();
    // Cleared so that the value read after a failed flush is not left over from an earlier call.
    errno = 0;
    // The flush stands left of && so that it runs even when std::cout has already failed.
    if (std::fflush(stdout) == 0 && good)
        return;
    const int err = good ? errno : 0;
    throw Refused(std::string("cannot write to stdout") +
                  (err != 0 ? std::string(": ") + std::strerror(err) : ""));
}

void error_line(const std::string &text) {
    std::cout.flush();
    std::cerr << "kelvorctl: " << printable(text) << std::endl;
}

void print_banner(int result, const std::vector<std::string> &log) {
    field("VLAN_DRV_Init", "returned " + std::to_string(result), 15, "");
    for (const std::string &l : log)
        field("log", l, 15, "");
}

std::string sim_results(const Outcome &o) {
    auto shown = [](const std::optional<int> &r) {
        return r ? std::to_string(*r) : std::string("not called");
    };
    return "callback " + shown(o.result) + ", VLAN_DRV_Process_Command " + shown(o.processor);
}

std::string no_reply_reason(const Style &style, const Bytes &msg, const Transport &t,
                            const Outcome &o) {
    if (o.result && *o.result != 0)
        return "the channel refused it: " + channel_refusal(msg, t.port_id());
    // Must precede the tests of o.processor: the netlink transport leaves it unset, which would
    // otherwise read as an ignored message.
    if (!t.is_sim())
        return "none within " + std::to_string(style.timeout_ms) + " ms";
    // The channel took the message, yet the processor was not called, which leaves the ignored
    // type.
    if (!o.processor)
        return "the channel accepted and ignored it (msg_type " +
               std::to_string(kelvor::kMsgTypeIgnored) + ")";
    if (*o.processor == 0)
        return "kelvor accepted it silently";
    return "kelvor refused it: " + processor_refusal(msg, o.alloc_failed);
}

void print_request(const Style &style, const std::string &label, const Bytes &msg,
                   const Transport &t, const Outcome &o, std::optional<size_t> line) {
    if (style.json) {
        nlohmann::ordered_json j;
        j["port_id"] = t.port_id();
        // A missing result is written as null, so the key is there in every object.
        j["result"] = o.result ? nlohmann::ordered_json(*o.result) : nlohmann::ordered_json();
        j["replies"] = nlohmann::ordered_json::array();
        for (const Bytes &r : o.replies)
            j["replies"].push_back(to_hex(r));
        if (line)
            j["line"] = *line;
        // On netlink the key is left out even when a trace is asked for, as that transport records
        // none.
        if (style.trace && t.is_sim())
            j["trace"] = o.trace;
        print_json(j);
        return;
    }
    std::cout << "request   " << (label.empty() ? "" : label + ": ") << describe(msg) << '\n';
    if (style.trace)
        for (const std::string &e : o.trace)
            std::cout << "  trace   " << e << '\n';
    if (t.is_sim())
        std::cout << "kelvor    " << sim_results(o) << '\n';
    for (const std::string &l : o.log)
        std::cout << "log       " << l << '\n';
    for (const Bytes &r : o.replies)
        print_reply(r);
    if (o.replies.empty())
        std::cout << "no reply  " << no_reply_reason(style, msg, t, o) << '\n';
}

} // namespace kelvorctl
