// Guest-side checks of the tamsu service that kelvorctl cannot make: raw
// generic netlink requests, malformed on purpose, from privileged and
// unprivileged senders, from two sockets, and a sender loop.
//
// The kernel handles a request while it is being sent, so when its
// acknowledgement arrives every reply it caused is already queued: "no
// reply" is checked by draining the socket, never by waiting.
//
//   tamsu_probe malformed          refused requests reach no callback
//   tamsu_probe attest             a reply goes only to the real sender
//   tamsu_probe unprivileged UID   a sender without CAP_NET_ADMIN is refused
//   tamsu_probe flood READY STOP   sends queries until the file STOP exists
//   tamsu_probe as-user UID CMD... runs CMD as UID, without capabilities
#include <grp.h>
#include <libmnl/libmnl.h>
#include <linux/genetlink.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/tamsu/tamsu_genl.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kChannel = 110;
constexpr size_t kBufSize = 2 * TAMSU_MSG_MAX + 1024;

struct Result {
    int error = 0;            // the acknowledgement's errno, 0 when accepted
    std::vector<Bytes> reply; // deliveries queued before it
};

class Socket {
  public:
    bool open() {
        sock_ = mnl_socket_open(NETLINK_GENERIC);
        if (sock_ == nullptr || mnl_socket_bind(sock_, 0, MNL_SOCKET_AUTOPID) < 0)
            return false;
        int one = 1;
        mnl_socket_setsockopt(sock_, NETLINK_CAP_ACK, &one, sizeof one);
        return resolve();
    }
    ~Socket() {
        if (sock_ != nullptr)
            mnl_socket_close(sock_);
    }
    uint32_t port() const { return mnl_socket_get_portid(sock_); }

    // A request with the attributes given; channel_size 0 leaves the channel
    // out, and no msg leaves the message out.
    Result request(size_t channel_size, uint32_t channel, const std::optional<Bytes> &msg) {
        std::vector<char> buf(kBufSize);
        nlmsghdr *nlh = header(buf.data(), family_, TAMSU_CMD_SEND, TAMSU_GENL_VERSION);
        if (channel_size == 4)
            mnl_attr_put_u32(nlh, TAMSU_ATTR_CHANNEL, channel);
        else if (channel_size == 2)
            mnl_attr_put_u16(nlh, TAMSU_ATTR_CHANNEL, static_cast<uint16_t>(channel));
        if (msg)
            mnl_attr_put(nlh, TAMSU_ATTR_MSG, msg->size(), msg->data());
        return transact(nlh);
    }

    // Deliveries already queued, without waiting.
    std::vector<Bytes> drain() {
        std::vector<Bytes> out;
        std::vector<char> buf(kBufSize);
        for (;;) {
            const ssize_t n = recv(mnl_socket_get_fd(sock_), buf.data(), buf.size(), MSG_DONTWAIT);
            if (n <= 0)
                return out;
            walk(buf.data(), static_cast<int>(n), 0, nullptr, &out);
        }
    }

  private:
    nlmsghdr *header(char *buf, uint16_t type, uint8_t cmd, uint8_t version) {
        nlmsghdr *nlh = mnl_nlmsg_put_header(buf);
        nlh->nlmsg_type = type;
        nlh->nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK;
        nlh->nlmsg_seq = ++seq_;
        auto *g = static_cast<genlmsghdr *>(mnl_nlmsg_put_extra_header(nlh, sizeof(genlmsghdr)));
        g->cmd = cmd;
        g->version = version;
        return nlh;
    }

    template <class F>
    static void attrs(const nlmsghdr *nlh, F f) {
        const auto *tail = static_cast<const char *>(mnl_nlmsg_get_payload_tail(nlh));
        for (auto *a =
                 static_cast<const nlattr *>(mnl_nlmsg_get_payload_offset(nlh, sizeof(genlmsghdr)));
             mnl_attr_ok(a, static_cast<int>(tail - reinterpret_cast<const char *>(a)));
             a = mnl_attr_next(a))
            f(a);
    }

    // Keeps deliveries in *out; true when the acknowledgement of seq is seen.
    bool walk(const char *buf, int len, uint32_t seq, int *error, std::vector<Bytes> *out) {
        bool acked = false;
        for (auto *m = reinterpret_cast<const nlmsghdr *>(buf); mnl_nlmsg_ok(m, len);
             m = mnl_nlmsg_next(m, &len)) {
            if (m->nlmsg_type == NLMSG_ERROR && seq != 0 && m->nlmsg_seq == seq) {
                *error = -static_cast<const nlmsgerr *>(mnl_nlmsg_get_payload(m))->error;
                acked = true;
            } else if (m->nlmsg_type == GENL_ID_CTRL && family_ == 0) {
                attrs(m, [this](const nlattr *a) {
                    if (mnl_attr_get_type(a) == CTRL_ATTR_FAMILY_ID)
                        family_ = mnl_attr_get_u16(a);
                });
            } else if (family_ != 0 && m->nlmsg_type == family_) {
                attrs(m, [out](const nlattr *a) {
                    if (mnl_attr_get_type(a) == TAMSU_ATTR_MSG) {
                        auto *p = static_cast<const uint8_t *>(mnl_attr_get_payload(a));
                        out->emplace_back(p, p + mnl_attr_get_payload_len(a));
                    }
                });
            }
        }
        return acked;
    }

    Result transact(nlmsghdr *nlh) {
        Result r;
        if (mnl_socket_sendto(sock_, nlh, nlh->nlmsg_len) < 0) {
            r.error = errno;
            return r;
        }
        std::vector<char> buf(kBufSize);
        for (;;) {
            const ssize_t n = mnl_socket_recvfrom(sock_, buf.data(), buf.size());
            if (n < 0) {
                r.error = errno;
                return r;
            }
            if (walk(buf.data(), static_cast<int>(n), nlh->nlmsg_seq, &r.error, &r.reply))
                return r;
        }
    }

    bool resolve() {
        std::vector<char> buf(kBufSize);
        nlmsghdr *nlh = header(buf.data(), GENL_ID_CTRL, CTRL_CMD_GETFAMILY, 1);
        mnl_attr_put_strz(nlh, CTRL_ATTR_FAMILY_NAME, TAMSU_GENL_NAME);
        const Result r = transact(nlh);
        return r.error == 0 && family_ != 0;
    }

    mnl_socket *sock_ = nullptr;
    uint16_t family_ = 0;
    uint32_t seq_ = 0;
};

void put32(Bytes &m, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        m[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A VLAN query (type 256, command 1) for VLAN 100 from port: kelvor answers
// it with a 92-byte reply, so any reply that reaches us shows the request got
// through.
Bytes query(uint32_t port) {
    Bytes m(92, 0);
    m[4] = 0x00;
    m[5] = 0x01; // msg_type 256
    m[6] = 1;    // command 1
    put32(m, 12, 92);
    put32(m, 16, 1);
    put32(m, 20, port);
    m[36 + 6] = 100; // vlan_id
    return m;
}

int failures = 0;

void check(bool ok, const std::string &what) {
    std::printf("probe: %s: %s\n", what.c_str(), ok ? "ok" : "FAILED");
    if (!ok)
        ++failures;
}

std::string got(const Result &r, size_t late) {
    return " (error " + std::to_string(r.error) + ", " + std::to_string(r.reply.size() + late) +
           " replies)";
}

// A refusal with the errno wanted (any, for want 0), and nothing delivered
// then or after.
void refused(Socket &s, const Result &r, int want, const std::string &what) {
    const size_t late = s.drain().size();
    const bool error_ok = want == 0 ? r.error != 0 : r.error == want;
    check(error_ok && r.reply.empty() && late == 0, what + got(r, late));
}

int malformed() {
    Socket s;
    if (!s.open()) {
        std::printf("probe: cannot reach the tamsu family\n");
        return 1;
    }
    const Bytes q = query(s.port());
    const Result ok = s.request(4, kChannel, q);
    check(ok.error == 0 && ok.reply.size() == 1 && ok.reply[0].size() == 92,
          "well-formed query answered" + got(ok, 0));
    // An empty message is well-formed for the service; kelvor, told its
    // length, refuses it without reading it.
    const Result empty = s.request(4, kChannel, Bytes());
    const size_t after_empty = s.drain().size();
    check(empty.error == 0 && empty.reply.empty() && after_empty == 0,
          "empty message delivered, not answered" + got(empty, after_empty));
    refused(s, s.request(0, 0, q), EINVAL, "no channel attribute");
    refused(s, s.request(4, kChannel, std::nullopt), EINVAL, "no message attribute");
    refused(s, s.request(2, kChannel, q), 0, "channel attribute of 2 bytes");
    Bytes big = q;
    big.resize(TAMSU_MSG_MAX + 1);
    refused(s, s.request(4, kChannel, big), 0, "message over the limit");
    refused(s, s.request(4, kChannel + 1, q), ENOENT, "channel nobody listens on");
    refused(s, s.request(4, TAMSU_CHANNELS, q), EINVAL, "channel out of range");
    return failures != 0;
}

// A query whose sender_pid names another live socket: the service attests
// the real sender, so kelvor refuses it and the other socket gets nothing.
int attest() {
    Socket a;
    Socket b;
    if (!a.open() || !b.open()) {
        std::printf("probe: cannot reach the tamsu family\n");
        return 1;
    }
    const Result forged = a.request(4, kChannel, query(b.port()));
    const size_t at_b = b.drain().size();
    check(forged.error == 0 && forged.reply.empty() && at_b == 0,
          "query naming another port answered nowhere" + got(forged, at_b));
    const Result own = b.request(4, kChannel, query(b.port()));
    check(own.error == 0 && own.reply.size() == 1, "the same query from that port" + got(own, 0));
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
    Socket s;
    if (!s.open()) {
        std::printf("probe: cannot reach the tamsu family\n");
        return 1;
    }
    refused(s, s.request(4, kChannel, query(s.port())), EPERM,
            "query from uid " + std::to_string(uid));
    return failures != 0;
}

// Sends queries until STOP exists; READY is created after the first reply.
// Refusals for want of a channel (kelvor unloaded) are counted, not errors.
int flood(const char *ready, const char *stop) {
    Socket s;
    if (!s.open()) {
        std::printf("probe: cannot reach the tamsu family\n");
        return 1;
    }
    const Bytes q = query(s.port());
    unsigned long sent = 0, answered = 0, no_channel = 0, other = 0;
    bool told = false;
    while (access(stop, F_OK) != 0) {
        const Result r = s.request(4, kChannel, q);
        ++sent;
        if (r.error == ENOENT)
            ++no_channel;
        else if (r.error != 0 || r.reply.size() != 1)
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
