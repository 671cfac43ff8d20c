// Guest-side checks of the tamsu service that kelvorctl cannot make: raw
// generic netlink requests, malformed on purpose, from privileged and
// unprivileged senders, from two sockets, and a sender loop.
//
// The kernel handles a request while it is being sent, so when its
// acknowledgement arrives every reply it caused is already queued: "no
// reply" is checked by draining the socket, never by waiting. The answers
// checked are those of platform/linux/tamsu/tamsu_genl.h that the family
// chooses; a reply carries the sequence number of the request whose
// delivery sent it.
//
//   tamsu_probe answers            the table of requests and their answers
//   tamsu_probe attest             a reply goes only to the real sender
//   tamsu_probe unprivileged UID   a sender without CAP_NET_ADMIN is refused
//   tamsu_probe userns             so is root in a user namespace of its own
//   tamsu_probe netns              another network namespace has no family
//   tamsu_probe flood READY STOP   sends queries until the file STOP exists
//   tamsu_probe as-user UID CMD... runs CMD as UID, without capabilities
//   tamsu_probe raw [CMD]          sends each stdin line, the hex of a
//                                  request's attributes, as command CMD
//                                  (default TAMSU_CMD_SEND, lines of at most
//                                  65531 bytes); prints each answer
//   tamsu_probe storm SEED COUNT   sends COUNT random requests, well-formed
//                                  and not; prints the seed and the counts
//   tamsu_probe failnth query|config  fails each allocation of one request
//                                  in turn: each site's failure gives its
//                                  answer, the next request is answered
//   tamsu_probe failnth load MODULE.ko  the same over loading the module:
//                                  a clean errno, or loaded and answering
#include <fcntl.h>
#include <grp.h>
#include <kelvor/kelvor.h>
#include <linux/netlink.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/tamsu/tamsu_genl.h"
#include "tools/kelvorctl/args.h"
#include "tools/kelvorctl/hex.h"
#include "tools/kelvorctl/message.h"

namespace {

using kelvorctl::Bytes;

constexpr uint32_t kChannel = 110;

// One attribute as netlink lays it out: length, type, payload, padding.
void put_attr(Bytes &out, uint16_t type, const void *data, size_t len) {
    const auto nla_len = static_cast<uint16_t>(NLA_HDRLEN + len);
    const auto *p = static_cast<const uint8_t *>(data);
    out.insert(out.end(), reinterpret_cast<const uint8_t *>(&nla_len),
               reinterpret_cast<const uint8_t *>(&nla_len) + 2);
    out.insert(out.end(), reinterpret_cast<const uint8_t *>(&type),
               reinterpret_cast<const uint8_t *>(&type) + 2);
    out.insert(out.end(), p, p + len);
    out.resize(out.size() + (NLA_ALIGN(len) - len), 0);
}

// A request's attributes: the channel in channel_size bytes (0: none; its
// first 4 at most, then zeros), and the message when there is one.
Bytes attrs(size_t channel_size, uint32_t channel, const std::optional<Bytes> &msg) {
    Bytes out;
    if (channel_size != 0) {
        Bytes c(channel_size, 0);
        std::memcpy(c.data(), &channel, std::min(channel_size, sizeof channel));
        put_attr(out, TAMSU_ATTR_CHANNEL, c.data(), c.size());
    }
    if (msg)
        put_attr(out, TAMSU_ATTR_MSG, msg->data(), msg->size());
    return out;
}

struct Delivery {
    uint32_t seq;
    Bytes bytes;
};

struct Result {
    bool acked = false;          // an acknowledgement came; else error is the exchange's
    int error = 0;               // the acknowledgement's errno, 0 when accepted
    uint32_t seq = 0;            // the request's sequence number
    std::string message;         // the kernel's extended-ack text
    uint32_t missing = 0;        // the attribute it named missing
    std::vector<Delivery> reply; // deliveries queued before the acknowledgement
};

void keep(const void *msg, size_t len, uint32_t seq, void *data) {
    const auto *bytes = static_cast<const uint8_t *>(msg);
    static_cast<std::vector<Delivery> *>(data)->push_back({seq, Bytes(bytes, bytes + len)});
}

class Endpoint {
  public:
    ~Endpoint() { kelvor_close(c_); }
    bool open() { return kelvor_open(KELVOR_TRANSPORT_NETLINK, &c_) == 0; }
    uint32_t port() const { return kelvor_port_id(c_); }

    Result request(const Bytes &attributes, uint8_t cmd = TAMSU_CMD_SEND) {
        return request(attributes, {cmd, NLM_F_REQUEST | NLM_F_ACK, 0});
    }

    Result request(const Bytes &attributes, const kelvor_tamsu_header &header) {
        Result r;
        kelvor_ack ack;
        const int rc = kelvor_tamsu_request(c_, &header, attributes.data(), attributes.size(), keep,
                                            &r.reply, &ack);
        r.acked = rc == 0;
        r.error = rc < 0 ? -rc : -ack.error;
        r.seq = ack.seq;
        r.message = ack.message;
        r.missing = ack.missing;
        return r;
    }

    // Deliveries already queued, without waiting.
    size_t drain() { return take().size(); }

    // The same, kept.
    std::vector<Delivery> take() {
        std::vector<Delivery> out;
        while (kelvor_tamsu_recv(c_, 0, keep, &out) > 0) {
        }
        return out;
    }

  private:
    kelvor_handle *c_ = nullptr;
};

// A VLAN query (type 256, command 1) for VLAN 100 from port: kelvor answers
// it with a 92-byte reply, so any reply that reaches us shows the request got
// through.
Bytes query(uint32_t port) {
    kelvorctl::Request q;
    q.command = 1;
    q.filled.resize(1);
    q.filled[0].vlan_id = 100;
    return kelvorctl::build(q, port);
}

int failures = 0;

void check(bool ok, const std::string &what) {
    std::printf("probe: %s: %s\n", what.c_str(), ok ? "ok" : "FAILED");
    if (!ok)
        ++failures;
}

// What came of a request: the acknowledgement, with the kernel's words when
// it gave some, and the replies.
std::string errno_name(int err) {
    const char *name = err != 0 ? strerrorname_np(err) : nullptr;
    return std::to_string(err) + (name ? std::string(" ") + name : "");
}

std::string got(const Result &r, size_t late) {
    std::string s = (r.acked ? " (error " : " (no acknowledgement: ") + errno_name(r.error);
    if (!r.message.empty())
        s += " '" + r.message + "'";
    if (r.missing != 0)
        s += ", missing attribute " + std::to_string(r.missing);
    s += ", " + std::to_string(r.reply.size() + late) + " replies";
    for (const Delivery &d : r.reply)
        s += ", seq " + std::to_string(d.seq) + " of request " + std::to_string(r.seq);
    return s + ")";
}

// Exactly one reply, of size bytes, stamped with the request's number.
bool replied(const Result &r, size_t size) {
    return r.error == 0 && r.reply.size() == 1 && r.reply[0].bytes.size() == size &&
           r.reply[0].seq == r.seq;
}

bool open_all(std::initializer_list<Endpoint *> endpoints) {
    for (Endpoint *e : endpoints) {
        if (!e->open()) {
            std::printf("probe: cannot reach the tamsu family\n");
            return false;
        }
    }
    return true;
}

// A request's header: command cmd, NLM_F_REQUEST | NLM_F_ACK and the flags
// more, and the reserved byte.
kelvor_tamsu_header header(uint16_t more = 0, uint8_t cmd = TAMSU_CMD_SEND, uint8_t reserved = 0) {
    return {cmd, static_cast<uint16_t>(NLM_F_REQUEST | NLM_F_ACK | more), reserved};
}

// One request and the answer tamsu_genl.h gives it.
struct Case {
    std::string what;
    Bytes attrs;
    int error;            // 0: answered with one 92-byte reply; else refused, nothing delivered
    std::string text;     // the extended-ack text, on kernels that give one
    uint32_t missing = 0; // the attribute the ack names missing, on kernels that name one
    kelvor_tamsu_header header = ::header();
};

Bytes operator+(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// What the running kernel adds to an acknowledgement: texts from 4.12, the
// type of a missing attribute from 6.0.
struct AckDetail {
    bool text;
    bool missing;
};

AckDetail running_kernel() {
    utsname u{};
    int major = 0, minor = 0;
    if (uname(&u) != 0 || std::sscanf(u.release, "%d.%d", &major, &minor) != 2)
        std::printf("probe: cannot tell the kernel's version\n");
    const int v = major * 1000 + minor;
    return {v >= 4012, v >= 6000};
}

// Each case from the endpoint, checked against its answer.
void run_cases(Endpoint &s, const std::vector<Case> &cases) {
    const AckDetail detail = running_kernel();
    for (const Case &c : cases) {
        const Result r = s.request(c.attrs, c.header);
        const size_t late = s.drain();
        const bool answer = c.error == 0 ? replied(r, 92) : r.error == c.error && r.reply.empty();
        const bool text = r.message == (detail.text ? c.text : "");
        const bool missing = r.missing == (detail.missing ? c.missing : 0);
        check(r.acked && answer && text && missing && late == 0, c.what + got(r, late));
    }
}

int answers() {
    Endpoint s;
    if (!open_all({&s}))
        return 1;
    const Bytes q = query(s.port());
    const Bytes good = attrs(4, kChannel, q);
    Bytes unknown = q; // a msg_type kelvor refuses
    const uint16_t type = 300;
    std::memcpy(&unknown[offsetof(kelvor::MsgHeader, msg_type)], &type, sizeof type);
    Bytes past = good; // a first attribute longer than all
    past[0] = 0xff;
    Bytes big = q;
    big.resize(TAMSU_MSG_MAX + 1); // its attribute length wraps to 0
    Bytes channel0, type0, type3, nested;
    put_attr(channel0, TAMSU_ATTR_CHANNEL, nullptr, 0);
    put_attr(type0, 0, &kChannel, 4);
    put_attr(type3, TAMSU_ATTR_MAX + 1, &kChannel, 4);
    put_attr(nested, NLA_F_NESTED | TAMSU_ATTR_MSG, q.data(), q.size());
    const Bytes no_msg = attrs(4, kChannel, std::nullopt);
    const std::string bits = "ambiguous or reserved bits set in the header";
    const std::string leftover = "bytes leftover after parsing attributes";
    const std::string unknown_type = "unknown attribute type";
    const std::string length = "channel attribute not of 4 bytes";
    const std::string range = "channel out of range";
    const std::string refused = "the channel's callback refused the message";
    const std::string missing = "missing attribute: ";
    const std::vector<Case> cases = {
        {"well-formed query", good, 0, ""},
        {"query with NLM_F_ECHO", good, 0, "", 0, header(NLM_F_ECHO)},
        {"channel given twice, the last 110", attrs(4, kChannel + 1, {}) + good, 0, ""},
        // Well-formed for the service, refused by kelvor's callback: an empty
        // message (kelvor, told its length, reads none of it) and an unknown type.
        {"empty message", attrs(4, kChannel, Bytes()), EBADMSG, refused},
        {"msg_type 300", attrs(4, kChannel, unknown), EBADMSG, refused},
        {"channel nobody listens on", attrs(4, kChannel + 1, q), ECONNREFUSED,
         "no callback registered on the channel"},
        {"channel 256", attrs(4, TAMSU_CHANNELS, q), ERANGE, range},
        {"channel 0xffffffff", attrs(4, 0xffffffff, q), ERANGE, range},
        {"no attributes", Bytes(), EINVAL, missing + "channel", TAMSU_ATTR_CHANNEL},
        {"no channel attribute", attrs(0, 0, q), EINVAL, missing + "channel", TAMSU_ATTR_CHANNEL},
        {"no message attribute", no_msg, EINVAL, missing + "message", TAMSU_ATTR_MSG},
        {"channel of 0 bytes", channel0 + attrs(0, 0, q), EINVAL, length},
        {"channel of 2 bytes", attrs(2, kChannel, q), EINVAL, length},
        {"channel of 8 bytes", attrs(8, kChannel, q), EINVAL, length},
        {"attribute type 0", type0 + good, EINVAL, unknown_type},
        {"attribute type 3", good + type3, EINVAL, unknown_type},
        {"message marked nested", no_msg + nested, EINVAL, unknown_type},
        {"a byte after the attributes", good + Bytes{0}, EINVAL, leftover},
        {"3 bytes after the attributes", good + Bytes{1, 2, 3}, EINVAL, leftover},
        {"attribute length past the end", past, EINVAL, leftover},
        {"message over the limit", attrs(4, kChannel, big), EINVAL, leftover},
        {"NLM_F_MULTI", good, EINVAL, bits, 0, header(NLM_F_MULTI)},
        {"NLM_F_APPEND", good, EINVAL, bits, 0, header(NLM_F_APPEND)},
        {"reserved 1", good, EINVAL, bits, 0, header(0, TAMSU_CMD_SEND, 1)},
        // Generic netlink's, for the one do-only command the family has.
        {"NLM_F_DUMP", good, EOPNOTSUPP, "", 0, header(NLM_F_DUMP)},
        {"command 0", good, EOPNOTSUPP, "", 0, header(0, TAMSU_CMD_UNSPEC)},
        {"command TAMSU_CMD_DELIVER", good, EOPNOTSUPP, "", 0, header(0, TAMSU_CMD_DELIVER)},
    };
    run_cases(s, cases);
    return failures != 0;
}

// A query whose sender_pid names another live socket: the service attests
// the real sender, so kelvor refuses it and the other socket gets nothing.
int attest() {
    Endpoint a;
    Endpoint b;
    if (!open_all({&a, &b}))
        return 1;
    const Result forged = a.request(attrs(4, kChannel, query(b.port())));
    const size_t at_a = a.drain();
    const size_t at_b = b.drain();
    check(forged.error == EBADMSG && forged.reply.empty() && at_a + at_b == 0,
          "query naming another port refused, answered nowhere" + got(forged, at_a + at_b));
    const Result own = b.request(attrs(4, kChannel, query(b.port())));
    check(replied(own, 92), "the same query from that port" + got(own, 0));
    return failures != 0;
}

bool drop_to(uid_t uid) {
    return setgroups(0, nullptr) == 0 && setresgid(uid, uid, uid) == 0 &&
           setresuid(uid, uid, uid) == 0;
}

// What a sender without CAP_NET_ADMIN in the initial user namespace gets.
int unprivileged_cases() {
    Endpoint s;
    if (!open_all({&s}))
        return 1;
    const Bytes q = attrs(4, kChannel, query(s.port()));
    const std::vector<Case> cases = {
        {"query", q, EPERM, ""},
        {"NLM_F_DUMP", q, EPERM, "", 0, header(NLM_F_DUMP)},
        // Generic netlink finds no such command before it asks for the capability.
        {"command TAMSU_CMD_DELIVER", q, EOPNOTSUPP, "", 0, header(0, TAMSU_CMD_DELIVER)},
    };
    run_cases(s, cases);
    return failures != 0;
}

int unprivileged(uid_t uid) {
    if (!drop_to(uid)) {
        std::printf("probe: cannot become uid %u: %s\n", uid, std::strerror(errno));
        return 1;
    }
    return unprivileged_cases();
}

// Root in a user namespace of its own has CAP_NET_ADMIN there only.
int userns() {
    if (unshare(CLONE_NEWUSER) != 0) {
        std::printf("probe: cannot make a user namespace: %s\n", std::strerror(errno));
        return 1;
    }
    return unprivileged_cases();
}

// The family is not namespace-aware: another network namespace has none.
int netns() {
    if (unshare(CLONE_NEWNET) != 0) {
        std::printf("probe: cannot make a network namespace: %s\n", std::strerror(errno));
        return 1;
    }
    kelvor_handle *c = nullptr;
    const int rc = kelvor_open(KELVOR_TRANSPORT_NETLINK, &c);
    kelvor_close(c);
    check(rc == -ENOENT,
          "family lookup from a network namespace of its own (" + errno_name(-rc) + ")");
    return failures != 0;
}

// Sends queries until STOP exists; READY is created after the first reply.
// Refusals for want of a channel (kelvor unloaded) are counted, not errors.
int flood(const char *ready, const char *stop) {
    Endpoint s;
    if (!open_all({&s}))
        return 1;
    const Bytes q = attrs(4, kChannel, query(s.port()));
    unsigned long sent = 0, answered = 0, no_channel = 0, other = 0;
    bool told = false;
    while (access(stop, F_OK) != 0) {
        const Result r = s.request(q);
        ++sent;
        if (r.error == ECONNREFUSED)
            ++no_channel;
        else if (!replied(r, 92))
            ++other;
        else
            ++answered;
        if (answered != 0 && !told) {
            std::ofstream(ready).put('\n');
            told = true;
        }
    }
    std::printf("probe: flood: %lu sent, %lu answered, %lu without a channel, %lu other\n", sent,
                answered, no_channel, other);
    return other != 0 || answered == 0;
}

// Sends each line of stdin as the attributes of one request.
int raw(uint8_t cmd) {
    Endpoint s;
    if (!open_all({&s}))
        return 1;
    kelvorctl::BatchReader lines(std::cin);
    kelvorctl::BatchLine line;
    int status = 0;
    while (lines.next(&line)) {
        const std::string where = "raw line " + std::to_string(line.number);
        if (!line.ok) {
            std::printf("probe: %s: %s\n", where.c_str(), line.error.c_str());
            status = 2;
            continue;
        }
        const Result r = s.request(line.message, cmd);
        const size_t late = s.drain();
        std::printf("probe: %s: %s bytes%s\n", where.c_str(),
                    std::to_string(line.message.size()).c_str(), got(r, late).c_str());
        if (!r.acked && status == 0)
            status = 1;
    }
    return status;
}

// The same numbers from a seed on every host, so that a seed names a storm.
class Rng {
  public:
    explicit Rng(uint64_t seed) : state_(seed) {}
    uint64_t next() { // splitmix64
        uint64_t z = state_ += 0x9e3779b97f4a7c15;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
        z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
        return z ^ (z >> 31);
    }
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
    bool percent(uint32_t p) { return below(100) < p; }
    Bytes bytes(size_t n) {
        Bytes b(n);
        for (uint8_t &v : b)
            v = static_cast<uint8_t>(next());
        return b;
    }

  private:
    uint64_t state_;
};

// A message for a channel: a Command message kelvor may answer (from this
// port or naming another), one cut short, or random bytes of any length up
// to past what an attribute carries.
Bytes storm_message(Rng &rng, uint32_t port) {
    const uint16_t types[] = {kelvor::kMsgTypeVlan, kelvor::kMsgTypeIgnored,
                              static_cast<uint16_t>(rng.next())};
    kelvorctl::Request q;
    q.msg_type = rng.percent(80) ? types[0] : types[1 + rng.below(2)];
    q.command = static_cast<uint16_t>(rng.below(16));
    q.entries = rng.below(3);
    q.filled.resize(1);
    q.filled[0].vlan_id = static_cast<uint16_t>(rng.next());
    switch (rng.below(4)) {
    case 0:
        return kelvorctl::build(q, rng.percent(80) ? port : static_cast<uint32_t>(rng.next()));
    case 1: {
        Bytes m = kelvorctl::build(q, port);
        m.resize(rng.below(static_cast<uint32_t>(m.size()) + 1));
        return m;
    }
    case 2:
        return rng.bytes(rng.below(200));
    default: {
        const size_t sizes[] = {0, TAMSU_MSG_MAX, TAMSU_MSG_MAX + 1 + rng.below(8),
                                rng.below(4096)};
        return rng.bytes(sizes[rng.below(4)]);
    }
    }
}

// A well-formed request for the channel (mostly kelvor's) with one of those
// messages, or up to four attributes of any type, length and content, then
// now and then a broken length, a cut or bytes left over; never more than
// one request can carry.
Bytes storm_attrs(Rng &rng, uint32_t port) {
    Bytes out;
    if (rng.percent(40)) {
        const uint32_t channel = rng.percent(90) ? kChannel : rng.below(TAMSU_CHANNELS);
        const Bytes m = storm_message(rng, port);
        put_attr(out, TAMSU_ATTR_CHANNEL, &channel, sizeof channel);
        put_attr(out, TAMSU_ATTR_MSG, m.data(), m.size());
        return out;
    }
    std::vector<size_t> starts;
    for (uint32_t n = rng.below(5); n > 0; --n) {
        starts.push_back(out.size());
        const uint32_t pick = rng.below(20);
        if (pick < 9) {
            const uint32_t channels[] = {kChannel, rng.below(TAMSU_CHANNELS),
                                         TAMSU_CHANNELS + rng.below(1000), 0xffffffff};
            const uint32_t channel = channels[rng.below(4)];
            const Bytes odd = rng.bytes(rng.below(9));
            if (rng.percent(80))
                put_attr(out, TAMSU_ATTR_CHANNEL, &channel, sizeof channel);
            else
                put_attr(out, TAMSU_ATTR_CHANNEL, odd.data(), odd.size());
        } else if (pick < 18) {
            Bytes m = storm_message(rng, port);
            // Two of the longest messages still fit one request.
            if (out.size() > TAMSU_MSG_MAX)
                m.resize(std::min<size_t>(m.size(), 64));
            put_attr(out, TAMSU_ATTR_MSG, m.data(), m.size());
        } else {
            const uint16_t types[] = {0, TAMSU_ATTR_MAX + 1, NLA_F_NESTED | TAMSU_ATTR_MSG,
                                      static_cast<uint16_t>(rng.next())};
            const Bytes b = rng.bytes(rng.below(16));
            put_attr(out, types[rng.below(4)], b.data(), b.size());
        }
    }
    if (!starts.empty() && rng.percent(10)) {
        const auto len = static_cast<uint16_t>(rng.below(NLA_HDRLEN + 300));
        std::memcpy(out.data() + starts[rng.below(static_cast<uint32_t>(starts.size()))], &len, 2);
    }
    if (rng.percent(5))
        out.resize(rng.below(static_cast<uint32_t>(out.size()) + 1));
    if (rng.percent(5)) {
        const Bytes extra = rng.bytes(1 + rng.below(7));
        out.insert(out.end(), extra.begin(), extra.end());
    }
    return out;
}

// Every request is acknowledged; a reply comes only to an accepted request,
// during its delivery, stamped with its number.
int storm(uint64_t seed, uint64_t count) {
    std::printf("probe: storm seed %llu, %llu requests\n", static_cast<unsigned long long>(seed),
                static_cast<unsigned long long>(count));
    std::fflush(stdout); // on the console before the kernel meets the first
    Endpoint s;
    if (!open_all({&s}))
        return 1;
    Rng rng(seed);
    std::map<std::string, unsigned long> outcomes; // "accepted", errno names
    unsigned long unacked = 0, replies = 0, misnumbered = 0, to_refused = 0, late = 0;
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t cmd =
            rng.percent(90) ? uint8_t{TAMSU_CMD_SEND} : static_cast<uint8_t>(rng.below(256));
        const Result r = s.request(storm_attrs(rng, s.port()), cmd);
        late += s.drain();
        ++outcomes[(r.acked ? "" : "no acknowledgement: ") +
                   (r.error == 0 ? "accepted" : errno_name(r.error))];
        if (!r.acked) {
            ++unacked;
            continue;
        }
        replies += r.reply.size();
        to_refused += r.error != 0 ? r.reply.size() : 0;
        for (const Delivery &d : r.reply)
            misnumbered += d.seq != r.seq;
    }
    std::string counts;
    for (const auto &[what, n] : outcomes)
        counts += (counts.empty() ? "" : ", ") + what + " x" + std::to_string(n);
    std::printf("probe: storm seed %llu: %s; %lu replies, %lu misnumbered, %lu to refused "
                "requests, %lu late\n",
                static_cast<unsigned long long>(seed),
                counts.empty() ? "nothing sent" : counts.c_str(), replies, misnumbered, to_refused,
                late);
    return unacked + misnumbered + to_refused + late != 0;
}

// --- Every allocation of one call failing in turn ---------------------------
// /proc/thread-self/fail-nth, written n: the task's n-th fault point from
// then on fails; read back, 0 when it did. The guest arms failslab and
// fail_page_alloc verbose, so each injected failure logs its stack, but
// for __GFP_NOWARN allocations (an skb's data, kmemleak's own objects),
// which log nothing. Every file and socket is opened before arming and
// nothing is printed while armed, so that only the call under test meets a
// fault point.

// A walk stops here: a call that meets more fault points has a loop.
constexpr unsigned kMostPoints = 2000;

// The task's fail-nth file and the kernel log from the walk's start on.
class FaultInjector {
  public:
    ~FaultInjector() {
        for (int fd : {nth_, kmsg_})
            if (fd >= 0)
                close(fd);
    }
    bool open() {
        nth_ = ::open("/proc/thread-self/fail-nth", O_RDWR);
        kmsg_ = ::open("/dev/kmsg", O_RDWR | O_NONBLOCK);
        if (nth_ < 0 || kmsg_ < 0 || lseek(kmsg_, 0, SEEK_END) < 0) {
            std::printf("probe: no fault injection here: %s\n", std::strerror(errno));
            return false;
        }
        return true;
    }
    // Point n is armed: written to the kernel log first, for its reader.
    bool arm(unsigned n) {
        const std::string note = "tamsu_probe: fail-nth " + std::to_string(n) + "\n";
        const std::string s = std::to_string(n);
        return write(kmsg_, note.data(), note.size()) == static_cast<ssize_t>(note.size()) &&
               pwrite(nth_, s.data(), s.size(), 0) == static_cast<ssize_t>(s.size());
    }
    // True when the armed point was reached and failed; disarms either way.
    bool injected() {
        char buf[16] = {};
        const ssize_t len = pread(nth_, buf, sizeof buf - 1, 0);
        const bool hit = len > 0 && std::strtoul(buf, nullptr, 10) == 0;
        return pwrite(nth_, "0", 1, 0) == 1 && hit;
    }
    // The records logged since the last call, as "<level>text"; records
    // overwritten before they were read show as one line saying so.
    std::vector<std::string> records() {
        std::vector<std::string> out;
        char buf[8192];
        for (;;) {
            const ssize_t len = read(kmsg_, buf, sizeof buf - 1);
            if (len < 0 && errno == EPIPE) {
                out.push_back("<0>(records lost: the log overflowed)");
                continue;
            }
            if (len <= 0)
                return out;
            buf[len] = '\0';
            const char *text = std::strchr(buf, ';');
            if (text != nullptr) // up to the record's dictionary
                out.push_back("<" + std::to_string(std::atoi(buf) & 7) + ">" +
                              std::string(text + 1, std::strcspn(text + 1, "\n")));
        }
    }

  private:
    int nth_ = -1;
    int kmsg_ = -1;
};

// A frame of a logged stack, " func+0x1/0x2 [module]", as "func [module]"
// ("func" in the kernel itself); "" for any other line and for the
// unwinder's guesses ("? func").
std::string frame_function(const std::string &line) {
    const size_t b = line.find_first_not_of(' ', line.find('>') + 1);
    const size_t plus = line.find("+0x", b);
    if (b == std::string::npos || plus == std::string::npos || line.find(' ', b) < plus)
        return "";
    const size_t module = line.find(" [", plus);
    return line.substr(b, plus - b) + (module != line.npos ? line.substr(module) : "");
}

// The innermost frames of a stack, for a reader.
std::string frames(const std::vector<std::string> &stack) {
    std::string s;
    for (size_t i = 0; i < stack.size() && i < 10; ++i)
        s += (i == 0 ? "" : " < ") + stack[i];
    return s;
}

// The first frame of a stack outside fault injection and the allocators:
// the code that asked for the memory.
std::string caller(const std::vector<std::string> &stack) {
    static const char *const inner[] = {"dump_stack",
                                        "should_fail",
                                        "__should_fail",
                                        "kmem_cache_alloc",
                                        "__kmem_cache_alloc",
                                        "kmalloc",
                                        "__kmalloc",
                                        "kzalloc",
                                        "kcalloc",
                                        "kmemdup",
                                        "kstrdup",
                                        "krealloc",
                                        "kvmalloc",
                                        "kvzalloc",
                                        "__vmalloc",
                                        "vmalloc",
                                        "vzalloc",
                                        "__get_vm_area",
                                        "alloc_vmap_area",
                                        "__alloc_pages",
                                        "alloc_pages",
                                        "alloc_slab_page",
                                        "allocate_slab",
                                        "new_slab",
                                        "___slab_alloc",
                                        "__slab_alloc",
                                        "__alloc_skb",
                                        "__get_free_pages"};
    for (const std::string &f : stack) {
        bool alloc = false;
        for (const char *p : inner)
            alloc = alloc || f.rfind(p, 0) == 0;
        if (!alloc)
            return f;
    }
    return "?";
}

// One point's kernel log: the injected failures' stacks (innermost frame
// first) and every other line but the walk's own notes.
struct PointLog {
    int traces = 0;
    std::vector<std::string> stack;
    std::vector<std::string> other;
};

PointLog point_log(const std::vector<std::string> &records) {
    PointLog log;
    bool in_trace = false;
    for (const std::string &r : records) {
        const std::string text = r.substr(r.find('>') + 1);
        if (text.rfind("FAULT_INJECTION: forcing a failure.", 0) == 0) {
            ++log.traces;
            in_trace = true;
        } else if (in_trace) { // the task, the machine, "Call Trace:", the frames
            in_trace = text != " </TASK>";
            if (!frame_function(r).empty())
                log.stack.push_back(frame_function(r));
        } else if (text.rfind("tamsu_probe: fail-nth ", 0) != 0) {
            log.other.push_back(r);
        }
    }
    return log;
}

// What came back from one request, in a few words; "answered" is the one
// reply of size bytes, at the request's number, and nothing else.
std::string outcome(const Result &r, const std::vector<Delivery> &late, size_t size) {
    const std::string e = r.error == 0 ? "0" : errno_name(r.error);
    if (replied(r, size) && late.empty())
        return "answered";
    if (r.reply.empty() && late.empty())
        return (r.acked ? "ack " : "no ack (") + e + (r.acked ? "" : ")") + ", no reply";
    if (!r.acked && r.reply.empty() && late.size() == 1 && late[0].bytes.size() == size &&
        late[0].seq == r.seq)
        return "no ack (" + e + "), the reply after";
    return "other" + got(r, late.size());
}

// An allocation of one request, named by the function its stack shows
// ("[module]": any of the module's),
// and what its failure must give. skb: the allocation is an skb's, whose
// data comes next and logs no stack; exactly one untraced point after the
// site then gives the same outcome (the others are kmemleak's objects,
// which fall back on a pool, and change nothing).
struct FailSite {
    const char *frame;
    const char *what;
    const char *outcome;
    bool skb;
};

// A send that cannot have its skb fails whole; kelvor gives up a reply
// it cannot allocate or send and accepts the request all the same; an ack
// that cannot be allocated becomes the socket's error, which the next
// receive returns, the reply still queued behind it.
const FailSite kRequestSites[] = {
    {"netlink_sendmsg", "the request skb", "no ack (105 ENOBUFS), no reply", true},
    {"[kelvor]", "kelvor's reply buffer", "ack 0, no reply", false},
    {"virtual_netlink_send", "tamsu's reply skb", "ack 0, no reply", true},
    {"netlink_ack", "the ack skb", "no ack (105 ENOBUFS), the reply after", true},
};

bool frame_is(const std::string &frame, const std::string &site) {
    const size_t end = frame.find(" [");
    return site[0] == '[' ? end != frame.npos && frame.compare(end + 1, frame.npos, site) == 0
                          : frame.compare(0, end, site) == 0;
}

// The innermost frame of the stack that is a site's, or null.
const FailSite *site_of(const std::vector<std::string> &stack) {
    for (const std::string &f : stack)
        for (const FailSite &s : kRequestSites)
            if (frame_is(f, s.frame))
                return &s;
    return nullptr;
}

// What the checkers and the kernel's own faults log (as the guest's final
// scan has it, but for the stacks that the allocator's failure warnings
// have too).
const char *const kReports[] = {"BUG",
                                "WARNING",
                                "KASAN",
                                "UBSAN",
                                "locking correctness validator",
                                "Oops",
                                "general protection",
                                "circular locking",
                                "recursive locking",
                                "inconsistent lock state",
                                "scheduling while atomic",
                                "sleeping function",
                                "suspicious RCU usage",
                                "suspected memory leak",
                                "refcount_t",
                                "ODEBUG",
                                "list_add corruption",
                                "list_del corruption",
                                "Kernel panic",
                                "records lost"};

bool is_report(const std::string &line) {
    for (const char *r : kReports)
        if (line.find(r) != line.npos)
            return true;
    return false;
}

// One injected failure at most, and in the log no other line (strict) or
// no report; a failing point's other lines are shown.
bool log_clean(const PointLog &log, const std::string &where, bool strict) {
    bool clean = log.traces <= 1;
    for (const std::string &line : log.other)
        clean = clean && !strict && !is_report(line);
    if (!clean)
        for (const std::string &line : log.other)
            std::printf("probe: %s: kernel log: %s\n", where.c_str(), line.c_str());
    return clean;
}

// The sites a walk met, and the skb data failures after each.
struct SitesMet {
    std::map<const FailSite *, unsigned> traced, data;
};

// One walk over request, whose answer is a reply of size bytes: each
// point's failure must give its site's outcome, and the next request the
// answer. The points do not always fall alike from one call to the next
// (a slab that needs a new page, kmemleak's pool), so a walk may step over
// a site; the caller walks again until every site was met.
unsigned walk_request(Endpoint &s, FaultInjector &fi, const Bytes &request, size_t size,
                      SitesMet *met) {
    const FailSite *last = nullptr; // the last traced site
    unsigned n = 1;
    for (;; ++n) {
        if (n > kMostPoints || !fi.arm(n)) {
            check(false, "arming fail-nth " + std::to_string(n));
            break;
        }
        const Result r = s.request(request);
        const bool hit = fi.injected();
        const std::vector<Delivery> late = s.take();
        const PointLog log = point_log(fi.records());
        const Result next = s.request(request);
        const size_t next_late = s.drain();
        const std::string out = outcome(r, late, size);
        const std::string where = "fail-nth " + std::to_string(n);
        const bool clean = log_clean(log, where, true) && replied(next, size) && next_late == 0;
        if (!hit) {
            check(clean && out == "answered" && log.traces == 0,
                  where + ": no fault point left: " + out);
            break;
        }
        bool ok = clean;
        std::string name;
        if (log.traces == 1) {
            const FailSite *site = site_of(log.stack);
            name = site != nullptr ? std::string(site->what) + " at " + caller(log.stack)
                                   : "unknown site: " + frames(log.stack);
            ok = ok && site != nullptr && out == site->outcome;
            ++met->traced[site];
            last = site;
        } else if (out == "answered") {
            name = "untraced (kmemleak's object)";
        } else {
            name = "untraced: the data of " + std::string(last != nullptr ? last->what : "?");
            ok = ok && last != nullptr && last->skb && out == last->outcome;
            ++met->data[last];
        }
        check(ok, where + ": " + name + ": " + out);
    }
    return n - 1;
}

bool all_met(SitesMet &met) {
    for (const FailSite &site : kRequestSites)
        if (met.traced[&site] == 0 || (site.skb && met.data[&site] == 0))
            return false;
    return true;
}

// The walks over one request: a query of VLAN 100, or the configuration of
// VLAN 10 (ports 1-4, one 36-byte acknowledgement).
int failnth_request(bool config) {
    Endpoint s;
    FaultInjector fi;
    if (!open_all({&s}) || !fi.open())
        return 1;
    kelvorctl::Request q;
    q.command = config ? 3 : 1;
    q.filled.resize(1);
    q.filled[0].vlan_id = config ? 10 : 100;
    q.filled[0].port_set_a[0] = config ? 0x0f : 0;
    const size_t size = config ? 36 : 92;
    const Bytes request = attrs(4, kChannel, kelvorctl::build(q, s.port()));
    SitesMet met;
    std::string points;
    for (int walk = 0; walk < 5 && (walk == 0 || !all_met(met)); ++walk)
        points +=
            (walk == 0 ? "" : ", ") + std::to_string(walk_request(s, fi, request, size, &met));
    for (const FailSite &site : kRequestSites)
        check(met.traced[&site] > 0 && (met.data[&site] > 0) == site.skb,
              std::string("site ") + site.frame + " met " + std::to_string(met.traced[&site]) +
                  " times, its data " + std::to_string(met.data[&site]));
    std::printf("probe: failnth %s: walks of %s fault points\n", config ? "config" : "query",
                points.c_str());
    return failures != 0;
}

bool module_loaded(const std::string &name) {
    std::ifstream in("/proc/modules");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(name + " ", 0) == 0)
            return true;
    return false;
}

// The walk over loading the module at path, by this task (fail-nth is the
// task's). Each point fails the load with an errno and leaves the module
// absent, or the module loads and answers, and is unloaded again; the
// point after the last leaves it loaded. A loaded tamsu answers a query
// ECONNREFUSED while kelvor is absent.
int failnth_load(const std::string &path) {
    std::string name = path.substr(path.rfind('/') + 1);
    name = name.substr(0, name.find('.'));
    FaultInjector fi;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || !fi.open() || module_loaded(name)) {
        std::printf("probe: cannot walk loading %s (%s)\n", path.c_str(),
                    fd < 0 ? std::strerror(errno) : "loaded already");
        return 1;
    }
    std::map<std::string, unsigned> errors, sites;
    unsigned n = 1, loaded_anyway = 0;
    for (; failures == 0; ++n) {
        if (n > kMostPoints || !fi.arm(n)) {
            check(false, "arming fail-nth " + std::to_string(n));
            break;
        }
        const long rc = syscall(SYS_finit_module, fd, "", 0);
        const int err = errno;
        const bool hit = fi.injected();
        const PointLog log = point_log(fi.records());
        const bool loaded = module_loaded(name);
        const std::string where = name + " fail-nth " + std::to_string(n);
        // The module's own banner goes out at every load of kelvor.
        PointLog rest = log;
        rest.other.erase(std::remove_if(rest.other.begin(), rest.other.end(),
                                        [&](const std::string &l) {
                                            return rc == 0 && l.find("KELVOR VERSION") != l.npos;
                                        }),
                         rest.other.end());
        bool ok = log_clean(rest, where, false) && (rc == 0) == loaded;
        if (hit)
            ++sites[log.traces == 1 ? caller(log.stack) : "untraced"];
        if (rc == 0) {
            Endpoint e;
            const bool with_kelvor = module_loaded("kelvor");
            Result r;
            r.error = ENOENT; // no family
            if (e.open())
                r = e.request(attrs(4, kChannel, query(e.port())));
            ok = ok && (with_kelvor ? replied(r, 92) : r.acked && r.error == ECONNREFUSED);
            if (!hit) {
                check(ok, where + ": no fault point left: loaded" + got(r, e.drain()));
                break;
            }
            ++loaded_anyway;
            const bool unloaded =
                syscall(SYS_delete_module, name.c_str(), O_NONBLOCK) == 0 && !module_loaded(name);
            ok = ok && unloaded;
            if (!ok)
                check(false, where + ": loaded with the point failed" + got(r, 0));
        } else {
            ++errors[errno_name(err)];
            ok = ok && hit;
            if (!ok)
                check(false, where + ": load failed (" + errno_name(err) + ")" +
                                 (hit ? "" : " with no point failed"));
        }
    }
    std::string counts;
    for (const auto &[e, c] : errors)
        counts += ", failed " + e + " x" + std::to_string(c);
    std::printf("probe: failnth load %s: %u fault points: loaded anyway x%u%s\n", name.c_str(),
                n - 1, loaded_anyway, counts.c_str());
    for (const auto &[f, c] : sites)
        std::printf("probe: failnth load %s: %u at %s\n", name.c_str(), c, f.c_str());
    return failures != 0;
}

// A number argument; false when it is not one.
bool number(const char *text, int64_t max, int64_t *out) {
    std::string why;
    return kelvorctl::parse_int(text, 0, max, out, &why);
}

} // namespace

int main(int argc, char **argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    int64_t a = 0;
    int64_t b = 0;
    if (mode == "answers" && argc == 2)
        return answers();
    if (mode == "userns" && argc == 2)
        return userns();
    if (mode == "netns" && argc == 2)
        return netns();
    if (mode == "attest" && argc == 2)
        return attest();
    if (mode == "unprivileged" && argc == 3 && number(argv[2], UINT32_MAX - 1, &a))
        return unprivileged(static_cast<uid_t>(a));
    if (mode == "flood" && argc == 4)
        return flood(argv[2], argv[3]);
    if (mode == "raw" && (argc == 2 || (argc == 3 && number(argv[2], 255, &a))))
        return raw(argc == 2 ? uint8_t{TAMSU_CMD_SEND} : static_cast<uint8_t>(a));
    if (mode == "storm" && argc == 4 && number(argv[2], INT64_MAX, &a) &&
        number(argv[3], INT64_MAX, &b))
        return storm(static_cast<uint64_t>(a), static_cast<uint64_t>(b));
    if (mode == "failnth" && argc == 3 &&
        (argv[2] == std::string("query") || argv[2] == std::string("config")))
        return failnth_request(argv[2] == std::string("config"));
    if (mode == "failnth" && argc == 4 && argv[2] == std::string("load"))
        return failnth_load(argv[3]);
    if (mode == "as-user" && argc >= 4 && number(argv[2], UINT32_MAX - 1, &a)) {
        if (!drop_to(static_cast<uid_t>(a))) {
            std::printf("probe: cannot become uid %s: %s\n", argv[2], std::strerror(errno));
            return 1;
        }
        execvp(argv[3], argv + 3);
        std::printf("probe: cannot run %s: %s\n", argv[3], std::strerror(errno));
        return 127;
    }
    std::fprintf(stderr,
                 "usage: tamsu_probe answers | attest | unprivileged UID | userns | netns | "
                 "flood READY STOP | as-user UID CMD... | raw [CMD] | storm SEED COUNT | "
                 "failnth query|config|load MODULE.ko\n");
    return 2;
}
