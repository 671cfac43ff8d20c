// Guest-side checks of the tamsu service that kelvorctl cannot make: raw
// generic netlink requests, malformed on purpose, from privileged and
// unprivileged senders, from two sockets, and a sender loop.
//
// The kernel handles a request while it is being sent, so when its
// acknowledgement arrives every reply it caused is already queued: "no
// reply" is checked by draining the socket, never by waiting. The service
// answers EINVAL for a malformed request, ECONNREFUSED for a channel nobody
// registered, EBADMSG when the channel callback refused the message and
// EPERM to a sender without CAP_NET_ADMIN; a reply carries the sequence
// number of the request whose delivery sent it.
//
//   tamsu_probe malformed          refused requests reach no callback
//   tamsu_probe attest             a reply goes only to the real sender
//   tamsu_probe unprivileged UID   a sender without CAP_NET_ADMIN is refused
//   tamsu_probe flood READY STOP   sends queries until the file STOP exists
//   tamsu_probe as-user UID CMD... runs CMD as UID, without capabilities
#include <grp.h>
#include <linux/netlink.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/tamsu/tamsu_genl.h"
#include "tools/kelvorctl/message.h"
#include "tools/tamsu_client/tamsu_client.h"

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

// A request's attributes: the channel in channel_size bytes (0: none), and
// the message when there is one.
Bytes attrs(size_t channel_size, uint32_t channel, const std::optional<Bytes> &msg) {
    Bytes out;
    if (channel_size != 0)
        put_attr(out, TAMSU_ATTR_CHANNEL, &channel, channel_size);
    if (msg)
        put_attr(out, TAMSU_ATTR_MSG, msg->data(), msg->size());
    return out;
}

struct Delivery {
    uint32_t seq;
    Bytes bytes;
};

struct Result {
    int error = 0;               // the acknowledgement's errno, 0 when accepted
    uint32_t seq = 0;            // the request's sequence number
    std::string message;         // the kernel's extended-ack text
    uint32_t missing = 0;        // the attribute it named missing
    std::vector<Delivery> reply; // deliveries queued before the acknowledgement
};

void keep(const uint8_t *msg, size_t len, uint32_t seq, void *data) {
    static_cast<std::vector<Delivery> *>(data)->push_back({seq, Bytes(msg, msg + len)});
}

class Endpoint {
  public:
    ~Endpoint() { tamsu_close(c_); }
    bool open() { return tamsu_open(&c_) == 0; }
    uint32_t port() const { return tamsu_port_id(c_); }

    Result request(const Bytes &attributes) {
        Result r;
        tamsu_ack ack;
        const int rc = tamsu_request(c_, TAMSU_CMD_SEND, attributes.data(), attributes.size(), keep,
                                     &r.reply, &ack);
        r.error = rc < 0 ? -rc : -ack.error;
        r.seq = ack.seq;
        r.message = ack.message;
        r.missing = ack.missing;
        return r;
    }

    // Deliveries already queued, without waiting.
    size_t drain() {
        std::vector<Delivery> out;
        while (tamsu_recv(c_, 0, keep, &out) > 0) {
        }
        return out.size();
    }

  private:
    tamsu_client *c_ = nullptr;
};

// A VLAN query (type 256, command 1) for VLAN 100 from port: kelvor answers
// it with a 92-byte reply, so any reply that reaches us shows the request got
// through.
Bytes query(uint32_t port) {
    kelvorctl::Request q;
    q.command = 1;
    q.vlan_id = 100;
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
std::string got(const Result &r, size_t late) {
    const char *name = r.error != 0 ? strerrorname_np(r.error) : nullptr;
    std::string s = " (error " + std::to_string(r.error) + (name ? std::string(" ") + name : "");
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

// A refusal with one of the errnos wanted (any, for none), naming no
// attribute but the one expected missing (when the kernel names one), and
// nothing delivered then or after.
void refused(Endpoint &s, const Result &r, std::initializer_list<int> want, const std::string &what,
             uint32_t missing = 0) {
    const size_t late = s.drain();
    const bool error_ok = r.error != 0 && (want.size() == 0 || std::find(want.begin(), want.end(),
                                                                         r.error) != want.end());
    const bool missing_ok = r.missing == 0 || r.missing == missing;
    check(error_ok && missing_ok && r.reply.empty() && late == 0, what + got(r, late));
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

int malformed() {
    Endpoint s;
    if (!open_all({&s}))
        return 1;
    const Bytes q = query(s.port());
    const Result ok = s.request(attrs(4, kChannel, q));
    check(replied(ok, 92), "well-formed query answered" + got(ok, 0));
    // Well-formed for the service, refused by kelvor's callback: an empty
    // message (kelvor, told its length, reads none of it) and an unknown type.
    refused(s, s.request(attrs(4, kChannel, Bytes())), {EBADMSG}, "empty message");
    Bytes unknown = q;
    const uint16_t type = 300;
    std::memcpy(&unknown[offsetof(kelvor::MsgHeader, msg_type)], &type, sizeof type);
    refused(s, s.request(attrs(4, kChannel, unknown)), {EBADMSG}, "msg_type 300");
    refused(s, s.request(attrs(0, 0, q)), {EINVAL}, "no channel attribute", TAMSU_ATTR_CHANNEL);
    refused(s, s.request(attrs(4, kChannel, std::nullopt)), {EINVAL}, "no message attribute",
            TAMSU_ATTR_MSG);
    refused(s, s.request(attrs(2, kChannel, q)), {}, "channel attribute of 2 bytes");
    Bytes big = q;
    big.resize(TAMSU_MSG_MAX + 1);
    refused(s, s.request(attrs(4, kChannel, big)), {}, "message over the limit");
    refused(s, s.request(attrs(4, kChannel + 1, q)), {ECONNREFUSED}, "channel nobody listens on");
    // ERANGE where the policy holds the range (4.20 on), else EINVAL.
    refused(s, s.request(attrs(4, TAMSU_CHANNELS, q)), {EINVAL, ERANGE}, "channel out of range");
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

int unprivileged(uid_t uid) {
    if (!drop_to(uid)) {
        std::printf("probe: cannot become uid %u: %s\n", uid, std::strerror(errno));
        return 1;
    }
    Endpoint s;
    if (!open_all({&s}))
        return 1;
    refused(s, s.request(attrs(4, kChannel, query(s.port()))), {EPERM},
            "query from uid " + std::to_string(uid));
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

} // namespace

int main(int argc, char **argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "malformed" && argc == 2)
        return malformed();
    if (mode == "attest" && argc == 2)
        return attest();
    if (mode == "unprivileged" && argc == 3)
        return unprivileged(static_cast<uid_t>(std::stoul(argv[2])));
    if (mode == "flood" && argc == 4)
        return flood(argv[2], argv[3]);
    if (mode == "as-user" && argc >= 4) {
        if (!drop_to(static_cast<uid_t>(std::stoul(argv[2])))) {
            std::printf("probe: cannot become uid %s: %s\n", argv[2], std::strerror(errno));
            return 1;
        }
        execvp(argv[3], argv + 3);
        std::printf("probe: cannot run %s: %s\n", argv[3], std::strerror(errno));
        return 127;
    }
    std::fprintf(stderr, "usage: tamsu_probe malformed | attest | unprivileged UID | "
                         "flood READY STOP | as-user UID CMD...\n");
    return 2;
}
