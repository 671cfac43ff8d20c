#include "tools/kelvorctl/output.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "tools/kelvorctl/args.h"
#include "tools/kelvorctl/commands.h"
#include "tools/kelvorctl/message.h"
#include "utl/bitmap.h"
#include "vlan_drv/vlan_drv.h"

namespace kelvorctl {

using kelvor::kMsgHeaderSize;
using kelvor::kVlanEntrySize;
using kelvor::MsgHeader;

namespace {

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

// The length of the UTF-8 sequence at text[i] (a byte of 0x80 or above) when
// it is valid, 0 otherwise; *matched is how many of its bytes fit before one
// did not.
size_t utf8_char(std::string_view text, size_t i, size_t *matched) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned c = byte(i);
    // The sequence's length and the range of its second byte, which rules
    // out overlong forms, surrogates and code points past U+10FFFF.
    size_t n = 0;
    unsigned lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
        n = 2;
    else if (c >= 0xE0 && c <= 0xEF)
        n = 3, lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
    else if (c >= 0xF0 && c <= 0xF4)
        n = 4, lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
    *matched = 0;
    if (n == 0)
        return 0;
    *matched = 1;
    if (i + 1 >= text.size() || byte(i + 1) < lo || byte(i + 1) > hi)
        return 0;
    for (*matched = 2; *matched < n; ++*matched)
        if (i + *matched >= text.size() || (byte(i + *matched) & 0xC0) != 0x80)
            return 0;
    return n;
}

// The length of the character at text[i] when it is valid UTF-8 and not a
// control character (C0, DEL, C1); 0 otherwise.
size_t printable_char(std::string_view text, size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80)
        return c >= 0x20 && c != 0x7F ? 1 : 0;
    size_t matched;
    const size_t n = utf8_char(text, i, &matched);
    if (n == 0 || (c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0))
        return 0;
    return n;
}

// Each byte's two hex digits, for the replies' bytes.
struct HexPairs {
    char text[256][2];
    constexpr HexPairs() : text() {
        const char digits[] = "0123456789abcdef";
        for (int b = 0; b < 256; ++b)
            text[b][0] = digits[b >> 4], text[b][1] = digits[b & 15];
    }
};
constexpr HexPairs kHexPairs;

// Why a request got no reply: a stable key and its words.
struct NoReply {
    const char *reason;
    std::string text;
    int status;
};

// What the channel and kelvor make of msg by their rules, the same on both
// transports; only a reply that was due and did not come depends on which.
NoReply no_reply(const Style &style, const Bytes &msg, const Transport &t, const Outcome &o) {
    if (o.result && *o.result != 0)
        return {"channel_refused", "the channel refused it: " + channel_refusal(msg, t.port_id()),
                kExitRefused};
    if (msg.size() < kMsgHeaderSize)
        return {"channel_refused", "the channel refused it: " + channel_refusal(msg, t.port_id()),
                kExitRefused};
    const uint16_t type = *get16(msg, offsetof(MsgHeader, msg_type));
    if (kelvor::vlan_drv_msg_type(type) != kelvor::VlanMsgType::Command)
        return {"ignored",
                "the channel accepted and ignored it (msg_type " + std::to_string(type) + ")",
                kExitOk};
    const uint16_t command = *get16(msg, offsetof(MsgHeader, command));
    const kelvor::VlanAction action = kelvor::vlan_drv_action(command);
    if (*get32(msg, offsetof(MsgHeader, msg_len)) == 0)
        return {"kelvor_refused", "kelvor refused it: msg_len is 0", kExitRefused};
    if (action == kelvor::VlanAction::Silent)
        return {"silent", "kelvor accepted it silently", kExitOk};
    if (action == kelvor::VlanAction::Refuse)
        return {"kelvor_refused",
                "kelvor refused it: command " + std::to_string(command) + " is not defined",
                kExitRefused};
    if (action == kelvor::VlanAction::EntryAck &&
        *get32(msg, offsetof(MsgHeader, entry_count)) == 0)
        return {"kelvor_refused",
                "kelvor refused it: command " + std::to_string(command) + " with entry_count 0",
                kExitRefused};
    if (t.is_sim() && o.alloc_failed)
        return {"no_buffer", "kelvor could have no reply buffer", kExitNoReply};
    if (!t.is_sim())
        return {"timeout", "none within " + std::to_string(style.timeout_ms) + " ms", kExitNoReply};
    return {"none", "none came", kExitNoReply};
}

// The entry's bytes besides vlan_id and the port sets that are not 0.
size_t other_bytes(const Bytes &r, size_t off) {
    const size_t id = off + offsetof(kelvor::VlanEntry, vlan_id);
    const size_t a = off + offsetof(kelvor::VlanEntry, port_set_a);
    const size_t b = off + offsetof(kelvor::VlanEntry, port_set_b);
    size_t other = 0;
    for (size_t i = off; i < off + kVlanEntrySize; ++i) {
        const bool named = (i >= id && i < id + sizeof(kelvor::VlanEntry::vlan_id)) ||
                           (i >= a && i < b + kelvor::kPortSetSize);
        other += !named && r[i] != 0;
    }
    return other;
}

// A message decoded: its header fields and each whole entry.
void print_message(Printer &p, const Bytes &r) {
    p.num("bytes", static_cast<int64_t>(r.size()));
    p.bytes("hex", r.data(), r.size());
    if (r.size() < kMsgHeaderSize)
        return;
    auto u32 = [&](size_t off) { return *get32(r, off); };
    const uint16_t type = *get16(r, offsetof(MsgHeader, msg_type));
    const uint16_t command = *get16(r, offsetof(MsgHeader, command));
    p.begin("header");
    p.hex32("opaque_a", u32(offsetof(MsgHeader, opaque_a)));
    p.num("msg_type", type, msg_type_name(type));
    p.num("command", command, command_name(command));
    p.hex32("opaque_b", u32(offsetof(MsgHeader, opaque_b)));
    p.num("msg_len", u32(offsetof(MsgHeader, msg_len)));
    p.num("entry_count", static_cast<int32_t>(u32(offsetof(MsgHeader, entry_count))));
    p.num("sender_pid", u32(kSenderPidOffset));
    p.num("reply_word_a", u32(offsetof(MsgHeader, reply_word_a)));
    p.num("reply_word_b", u32(offsetof(MsgHeader, reply_word_b)));
    p.num("reply_word_c", u32(offsetof(MsgHeader, reply_word_c)));
    p.end();
    p.begin_list("entries", "entry");
    size_t off = kMsgHeaderSize;
    for (; r.size() - off >= kVlanEntrySize; off += kVlanEntrySize) {
        p.item();
        p.num("vlan_id", *get16(r, off + offsetof(kelvor::VlanEntry, vlan_id)));
        p.ports("port_set_a", r.data() + off + offsetof(kelvor::VlanEntry, port_set_a),
                kelvor::kPortSetSize);
        p.ports("port_set_b", r.data() + off + offsetof(kelvor::VlanEntry, port_set_b),
                kelvor::kPortSetSize);
        p.num("other_bytes_set", static_cast<int64_t>(other_bytes(r, off)),
              "of the entry's other bytes are not 0");
    }
    p.end();
    if (off < r.size())
        p.bytes("trailing", r.data() + off, r.size() - off);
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

void flush_stdout() {
    // std::cout writes through stdout's buffer. The reason is known only
    // for a write that fails here, not for one that failed when the buffer
    // overflowed earlier.
    const bool good = std::cout.good() && !std::ferror(stdout);
    errno = 0;
    if (std::fflush(stdout) == 0 && good)
        return;
    const int err = good ? errno : 0;
    throw IoError(std::string("cannot write to stdout") +
                  (err != 0 ? std::string(": ") + std::strerror(err) : ""));
}

void error_line(const std::string &text) {
    std::cout.flush();
    std::cerr << "kelvorctl: " << printable(text) << std::endl;
}

void print_banner(const Style &style, int result, const std::vector<std::string> &log) {
    Printer p(style);
    p.begin("sim");
    p.num("init_result", result, "VLAN_DRV_Init's result");
    p.strs("log", log);
    p.end();
    p.done();
}

int request_status(const Bytes &msg, const Transport &t, const Outcome &o) {
    return o.replies.empty() ? no_reply(Style{}, msg, t, o).status : kExitOk;
}

void print_request(const Style &style, const std::string &label, const Bytes &msg,
                   const Transport &t, const Outcome &o, std::optional<size_t> line) {
    Printer p(style);
    if (line)
        p.num("line", static_cast<int64_t>(*line));
    p.begin("request");
    p.str("what", label);
    p.num("bytes", static_cast<int64_t>(msg.size()));
    if (msg.size() >= kMsgHeaderSize) {
        p.num("msg_type", *get16(msg, offsetof(MsgHeader, msg_type)));
        p.num("command", *get16(msg, offsetof(MsgHeader, command)));
    }
    p.end();
    p.num("port_id", t.port_id(), "this endpoint's");
    p.opt("callback_result", o.result, "unknown");
    if (t.is_sim()) {
        p.begin("sim");
        p.opt("processor_result", o.processor, "not called");
        p.strs("log", o.log);
        if (style.trace)
            p.strs("trace", o.trace);
        p.end();
    }
    p.begin_list("replies", "reply");
    for (const Bytes &r : o.replies) {
        p.item();
        print_message(p, r);
    }
    p.end();
    if (o.replies.empty()) {
        const NoReply n = no_reply(style, msg, t, o);
        p.begin("no_reply");
        p.str("reason", n.reason);
        p.str("text", n.text);
        p.end();
    }
    p.done();
}

Printer::Printer(const Style &style) : json_(style.json), pretty_(style.pretty) {
    if (!json_)
        return;
    out_.reserve(1024); // a request with one reply, at one allocation
    open('{');
}

void Printer::text_field(std::string_view key, const std::string &text) {
    const std::string indent(static_cast<size_t>(depth_) * 2, ' ');
    field(std::string(key), text, 20 - 2 * depth_, indent.c_str());
}

void Printer::next() {
    if (has_members_.back())
        out_ += ',';
    has_members_.back() = true;
    if (pretty_) {
        out_ += '\n';
        out_.append(has_members_.size() * 2, ' ');
    }
}

void Printer::next(std::string_view key) {
    next();
    // A key is a name of ours: nothing to escape.
    char *at = out_.room(key.size() + 3);
    *at++ = '"';
    std::memcpy(at, key.data(), key.size());
    at += key.size();
    *at++ = '"';
    *at = ':';
    if (pretty_)
        out_ += ' ';
}

void Printer::open(char bracket) {
    out_ += bracket;
    has_members_.push_back(false);
}

void Printer::close(char bracket) {
    const bool had = has_members_.back();
    has_members_.pop_back();
    if (pretty_ && had) {
        out_ += '\n';
        out_.append(has_members_.size() * 2, ' ');
    }
    out_ += bracket;
}

void Printer::json_num(int64_t v) {
    constexpr size_t kDigits = 20; // INT64_MIN's
    char *at = out_.room(kDigits);
    out_.unroom(kDigits - static_cast<size_t>(std::to_chars(at, at + kDigits, v).ptr - at));
}

void Printer::json_str(std::string_view v) {
    static const char digits[] = "0123456789abcdef";
    out_ += '"';
    for (size_t i = 0; i < v.size();) {
        size_t plain = i; // a run of characters that stand as they are
        while (plain < v.size() && static_cast<unsigned char>(v[plain]) >= 0x20 &&
               static_cast<unsigned char>(v[plain]) < 0x80 && v[plain] != '"' && v[plain] != '\\')
            ++plain;
        out_ += v.substr(i, plain - i);
        if ((i = plain) == v.size())
            break;
        const auto c = static_cast<unsigned char>(v[i]);
        if (c >= 0x80) {
            // A valid sequence stays; an invalid one becomes U+FFFD, up to
            // the byte that broke it, which is read again.
            size_t matched;
            const size_t n = utf8_char(v, i, &matched);
            if (n != 0)
                out_ += v.substr(i, n);
            else
                out_ += "\xef\xbf\xbd";
            i += n != 0 ? n : std::max<size_t>(1, matched);
            continue;
        }
        ++i;
        if (c >= 0x20 && c != '"' && c != '\\') {
            out_ += static_cast<char>(c);
            continue;
        }
        out_ += '\\';
        switch (c) {
        case '"':
        case '\\':
            out_ += static_cast<char>(c);
            break;
        case '\b':
            out_ += 'b';
            break;
        case '\f':
            out_ += 'f';
            break;
        case '\n':
            out_ += 'n';
            break;
        case '\r':
            out_ += 'r';
            break;
        case '\t':
            out_ += 't';
            break;
        default:
            out_ += "u00";
            out_ += digits[c >> 4];
            out_ += digits[c & 15];
        }
    }
    out_ += '"';
}

void Printer::begin(std::string_view key) {
    if (json_) {
        next(key);
        open('{');
    } else {
        std::cout << std::string(static_cast<size_t>(depth_) * 2, ' ') << key << '\n';
    }
    item_labels_.push_back("");
    item_counts_.push_back(0);
    ++depth_;
}

void Printer::begin_list(std::string_view key, const char *item) {
    if (json_) {
        next(key);
        open('[');
    }
    item_labels_.push_back(item);
    item_counts_.push_back(0);
}

void Printer::item() {
    const size_t n = item_counts_.back()++;
    if (json_) {
        if (n != 0)
            close('}');
        next();
        open('{');
        return;
    }
    if (n != 0)
        --depth_;
    std::cout << std::string(static_cast<size_t>(depth_) * 2, ' ') << item_labels_.back() << ' '
              << n << '\n';
    ++depth_;
}

void Printer::end() {
    const bool list = *item_labels_.back() != '\0';
    const bool open_item = list && item_counts_.back() != 0;
    if (json_) {
        if (open_item)
            close('}');
        close(list ? ']' : '}');
    }
    if (!list || open_item)
        --depth_;
    item_labels_.pop_back();
    item_counts_.pop_back();
}

void Printer::num(std::string_view key, int64_t v, const std::string &note) {
    if (json_) {
        next(key);
        json_num(v);
        return;
    }
    text_field(key, note.empty() ? std::to_string(v) : std::to_string(v) + "  " + note);
}

void Printer::hex32(std::string_view key, uint32_t v) {
    if (json_) {
        next(key);
        json_num(v);
        return;
    }
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", v);
    text_field(key, buf);
}

void Printer::str(std::string_view key, const std::string &v) {
    if (json_) {
        next(key);
        json_str(v);
        return;
    }
    text_field(key, v);
}

void Printer::str(std::string_view key, const std::string &v, const std::string &text) {
    if (json_)
        str(key, v);
    else
        text_field(key, text);
}

void Printer::flag(std::string_view key, bool v, const std::string &note) {
    if (json_) {
        next(key);
        out_ += v ? "true" : "false";
        return;
    }
    text_field(key, std::string(v ? "yes" : "no") + (note.empty() ? "" : "  " + note));
}

void Printer::opt(std::string_view key, std::optional<int> v, const char *absent_text) {
    if (v) {
        num(key, *v);
    } else if (json_) {
        next(key);
        out_ += "null";
    } else {
        text_field(key, absent_text);
    }
}

void Printer::opt(std::string_view key, const std::optional<std::string> &v,
                  const char *absent_text) {
    if (v) {
        str(key, *v);
    } else if (json_) {
        next(key);
        out_ += "null";
    } else {
        text_field(key, absent_text);
    }
}

void Printer::nums(std::string_view key, const std::vector<uint32_t> &v, size_t text_max) {
    if (json_) {
        next(key);
        open('[');
        for (const uint32_t n : v) {
            next();
            json_num(n);
        }
        close(']');
        return;
    }
    std::string shown = std::to_string(v.size());
    for (size_t i = 0; i < v.size() && i < text_max; ++i)
        shown += (i == 0 ? ": " : " ") + std::to_string(v[i]);
    if (v.size() > text_max)
        shown += " ... (" + std::to_string(v.size() - text_max) + " more)";
    text_field(key, shown);
}

void Printer::strs(std::string_view key, const std::vector<std::string> &v) {
    if (json_) {
        next(key);
        open('[');
        for (const std::string &s : v) {
            next();
            json_str(s);
        }
        close(']');
        return;
    }
    for (const std::string &s : v)
        text_field(key, s);
}

void Printer::ports(std::string_view key, const uint8_t *set, size_t size) {
    const std::string text = port_string(set, static_cast<uint32_t>(size));
    if (json_) {
        begin(key);
        str("text", text);
        next("ports");
        open('[');
        const auto bytes = static_cast<uint32_t>(size);
        for (uint32_t port = 1; port <= bytes * 8; ++port) {
            if (set[(port - 1) / 8] == 0) { // none of its eight
                port += 7;
                continue;
            }
            if (UTL_BITMAP_Is_BitSet(set, port, bytes)) {
                next();
                json_num(port);
            }
        }
        close(']');
        end();
        return;
    }
    text_field(key, text.empty() ? "(none)" : text);
}

void Printer::bytes(std::string_view key, const uint8_t *data, size_t size) {
    if (json_) {
        next(key);
        char *at = out_.room(2 * size + 2);
        *at++ = '"';
        for (size_t i = 0; i < size; ++i, at += 2)
            std::memcpy(at, kHexPairs.text[data[i]], 2);
        *at = '"';
        return;
    }
    const auto spaced = [&](size_t from, size_t to) {
        std::string s;
        for (size_t i = from; i < to; ++i)
            s += (i == from ? "" : " ") + to_hex(data + i, 1);
        return s;
    };
    constexpr size_t kRow = 16;
    if (size <= kRow) {
        text_field(key, size == 0 ? "(none)" : spaced(0, size));
        return;
    }
    size_t last = size;
    while (last > 0 && data[last - 1] == 0)
        --last;
    std::string summary = std::to_string(size) + " bytes";
    if (last == 0)
        summary += ", all 0";
    else if (last < size)
        summary += "; bytes " + std::to_string(last) + "-" + std::to_string(size - 1) + " are 0";
    text_field(key, summary);
    const std::string indent(static_cast<size_t>(depth_) * 2 + 2, ' ');
    for (size_t row = 0; row < last; row += kRow) {
        char at[32]; // room for any size_t: no truncation warning
        std::snprintf(at, sizeof at, "%5zu  ", row);
        std::cout << indent << at << spaced(row, std::min(row + kRow, last)) << '\n';
    }
}

void Printer::done() {
    if (!json_)
        return;
    close('}');
    out_ += '\n';
    std::fwrite(out_.data(), 1, out_.size(), stdout);
}

} // namespace kelvorctl
