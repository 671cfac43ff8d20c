// The tamsu Virtual netlink service over its generic netlink family, with
// libmnl. The kernel handles a request while it is being sent: by the time
// its acknowledgement arrives, every reply it caused is already queued
// ahead of it, so send() keeps those for recv() and reports the service's
// verdict on the request itself.
#include "tools/tamsu_client/tamsu_client.h"

#include <libmnl/libmnl.h>
#include <linux/genetlink.h>
#include <linux/netlink.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>

#include "platform/linux/tamsu/tamsu_genl.h"

namespace kelvor::tamsu {

class Client {
  public:
    mnl_socket *sock = nullptr;
    uint16_t family = 0;
    uint32_t seq = 0;
    std::deque<std::vector<uint8_t>> pending;
    ~Client() {
        if (sock != nullptr)
            mnl_socket_close(sock);
    }
};

namespace {

// Room for the largest delivery, or an error echoing the largest request.
constexpr size_t kBufSize = 2 * TAMSU_MSG_MAX + 1024;
// The acknowledgement is queued before sendto() returns; this only bounds a
// broken kernel.
constexpr int kAckWaitMs = 5000;

std::string errno_text(int err) {
    return std::strerror(err);
}

std::string refusal(int err, int channel) {
    switch (err) {
    case EPERM:
        return "permission denied: the tamsu service takes requests only from a process "
               "with CAP_NET_ADMIN";
    case ENOENT:
        return "no module listens on Virtual netlink channel " + std::to_string(channel);
    case EINVAL:
    case ERANGE:
    case EMSGSIZE:
        return "the tamsu service refused the request as malformed (" + errno_text(err) + ")";
    default:
        return "the tamsu service refused the request: " + errno_text(err);
    }
}

nlmsghdr *put_header(char *buf, uint16_t type, uint16_t flags, uint32_t seq, uint8_t cmd,
                     uint8_t version) {
    nlmsghdr *nlh = mnl_nlmsg_put_header(buf);
    nlh->nlmsg_type = type;
    nlh->nlmsg_flags = NLM_F_REQUEST | flags;
    nlh->nlmsg_seq = seq;
    auto *g = static_cast<genlmsghdr *>(mnl_nlmsg_put_extra_header(nlh, sizeof(genlmsghdr)));
    g->cmd = cmd;
    g->version = version;
    return nlh;
}

// Calls f for each attribute after the generic netlink header of nlh.
template <class F>
void for_each_attr(const nlmsghdr *nlh, F f) {
    const auto *tail = static_cast<const char *>(mnl_nlmsg_get_payload_tail(nlh));
    for (auto *attr =
             static_cast<const nlattr *>(mnl_nlmsg_get_payload_offset(nlh, sizeof(genlmsghdr)));
         mnl_attr_ok(attr, static_cast<int>(tail - reinterpret_cast<const char *>(attr)));
         attr = mnl_attr_next(attr))
        f(attr);
}

// Waits for one datagram: its length, 0 on timeout, or a negative errno.
int read_datagram(Client &c, char *buf, int timeout_ms) {
    pollfd p = {mnl_socket_get_fd(c.sock), POLLIN, 0};
    int n;
    do {
        n = poll(&p, 1, timeout_ms);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return -errno;
    if (n == 0)
        return 0;
    const ssize_t len = mnl_socket_recvfrom(c.sock, buf, kBufSize);
    if (len < 0)
        return -errno;
    return static_cast<int>(len);
}

// Walks one datagram: keeps deliveries, and gives the error code of the
// acknowledgement of request seq when the datagram holds it. Returns 1 when
// that acknowledgement was seen (*ack_err set), 0 otherwise.
int take_datagram(Client &c, const char *buf, int len, uint32_t seq, int *ack_err) {
    int seen = 0;
    auto *nlh = reinterpret_cast<const nlmsghdr *>(buf);
    while (mnl_nlmsg_ok(nlh, len)) {
        if (nlh->nlmsg_type == NLMSG_ERROR) {
            auto *e = static_cast<const nlmsgerr *>(mnl_nlmsg_get_payload(nlh));
            if (seq != 0 && nlh->nlmsg_seq == seq &&
                mnl_nlmsg_get_payload_len(nlh) >= sizeof(nlmsgerr)) {
                *ack_err = -e->error;
                seen = 1;
            }
        } else if (nlh->nlmsg_type == c.family &&
                   mnl_nlmsg_get_payload_len(nlh) >= sizeof(genlmsghdr)) {
            auto *g = static_cast<const genlmsghdr *>(mnl_nlmsg_get_payload(nlh));
            if (g->cmd == TAMSU_CMD_DELIVER) {
                for_each_attr(nlh, [&c](const nlattr *attr) {
                    if (mnl_attr_get_type(attr) == TAMSU_ATTR_MSG) {
                        auto *p = static_cast<const uint8_t *>(mnl_attr_get_payload(attr));
                        c.pending.emplace_back(p, p + mnl_attr_get_payload_len(attr));
                    }
                });
            }
        }
        nlh = mnl_nlmsg_next(nlh, &len);
    }
    return seen;
}

// Sends a request and waits for its acknowledgement: the service's verdict
// (0 accepted, else a positive errno), or a negative errno, with *error set,
// when the exchange itself failed.
int transact(Client &c, nlmsghdr *nlh, std::string *error) {
    if (mnl_socket_sendto(c.sock, nlh, nlh->nlmsg_len) < 0) {
        const int err = errno;
        *error = "sending to the tamsu service failed: " + errno_text(err);
        return -err;
    }
    std::vector<char> buf(kBufSize);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAckWaitMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        const int len = read_datagram(c, buf.data(), left > 0 ? static_cast<int>(left) : 0);
        if (len < 0) {
            *error = "receiving from the tamsu service failed: " + errno_text(-len);
            return len;
        }
        if (len == 0) {
            *error = "the tamsu service did not acknowledge the request";
            return -ETIMEDOUT;
        }
        int ack_err = 0;
        if (take_datagram(c, buf.data(), len, nlh->nlmsg_seq, &ack_err))
            return ack_err;
    }
}

// The family's id, from the generic netlink controller.
int resolve_family(Client &c, std::string *error) {
    std::vector<char> buf(kBufSize);
    nlmsghdr *nlh = put_header(buf.data(), GENL_ID_CTRL, NLM_F_ACK, ++c.seq, CTRL_CMD_GETFAMILY, 1);
    mnl_attr_put_strz(nlh, CTRL_ATTR_FAMILY_NAME, TAMSU_GENL_NAME);
    const uint32_t seq = nlh->nlmsg_seq;
    if (mnl_socket_sendto(c.sock, nlh, nlh->nlmsg_len) < 0) {
        *error = "generic netlink: " + errno_text(errno);
        return -1;
    }
    for (;;) {
        const int len = read_datagram(c, buf.data(), kAckWaitMs);
        if (len <= 0) {
            *error = "generic netlink: no answer from the controller";
            return -1;
        }
        auto *m = reinterpret_cast<const nlmsghdr *>(buf.data());
        int left = len;
        while (mnl_nlmsg_ok(m, left)) {
            if (m->nlmsg_seq == seq && m->nlmsg_type == NLMSG_ERROR) {
                const int err = -static_cast<const nlmsgerr *>(mnl_nlmsg_get_payload(m))->error;
                if (err == 0 && c.family != 0)
                    return 0;
                if (err == 0) {
                    *error =
                        "generic netlink: the controller gave no id for \"" TAMSU_GENL_NAME "\"";
                    return -1;
                }
                *error = err == ENOENT ? "no tamsu Virtual netlink service in the running kernel "
                                         "(generic netlink family \"" TAMSU_GENL_NAME "\" absent)"
                                       : "generic netlink: " + errno_text(err);
                return -1;
            }
            if (m->nlmsg_seq == seq && m->nlmsg_type == GENL_ID_CTRL) {
                for_each_attr(m, [&c](const nlattr *attr) {
                    if (mnl_attr_get_type(attr) == CTRL_ATTR_FAMILY_ID &&
                        mnl_attr_validate(attr, MNL_TYPE_U16) == 0)
                        c.family = mnl_attr_get_u16(attr);
                });
            }
            m = mnl_nlmsg_next(m, &left);
        }
    }
}

} // namespace

std::unique_ptr<Client> open(std::string *error) {
    auto c = std::make_unique<Client>();
    c->sock = mnl_socket_open(NETLINK_GENERIC);
    if (c->sock == nullptr) {
        *error = "generic netlink unavailable: " + errno_text(errno);
        return nullptr;
    }
    if (mnl_socket_bind(c->sock, 0, MNL_SOCKET_AUTOPID) < 0) {
        *error = "generic netlink: " + errno_text(errno);
        return nullptr;
    }
    // Errors without a copy of the request, where the kernel allows it.
    int one = 1;
    mnl_socket_setsockopt(c->sock, NETLINK_CAP_ACK, &one, sizeof one);
    if (resolve_family(*c, error) != 0)
        return nullptr;
    // An empty request: the service refuses it as malformed (EINVAL), or,
    // before looking at it, for want of CAP_NET_ADMIN (EPERM). It reaches no
    // channel either way.
    std::vector<char> buf(kBufSize);
    nlmsghdr *nlh =
        put_header(buf.data(), c->family, NLM_F_ACK, ++c->seq, TAMSU_CMD_SEND, TAMSU_GENL_VERSION);
    std::string ignored;
    const int err = transact(*c, nlh, &ignored);
    if (err == EPERM) {
        *error = refusal(EPERM, 0);
        return nullptr;
    }
    if (err < 0) {
        *error = ignored;
        return nullptr;
    }
    c->pending.clear();
    return c;
}

uint32_t port_id(const Client &c) {
    return mnl_socket_get_portid(c.sock);
}

int send(Client &c, int channel, const uint8_t *msg, size_t len, std::string *error) {
    if (channel < 0 || channel >= TAMSU_CHANNELS) {
        *error = "no Virtual netlink channel " + std::to_string(channel) + " (0 to " +
                 std::to_string(TAMSU_CHANNELS - 1) + ")";
        return -EINVAL;
    }
    if (len > TAMSU_MSG_MAX) {
        *error = "message of " + std::to_string(len) + " bytes is over the service's limit of " +
                 std::to_string(TAMSU_MSG_MAX);
        return -EMSGSIZE;
    }
    std::vector<char> buf(kBufSize);
    nlmsghdr *nlh =
        put_header(buf.data(), c.family, NLM_F_ACK, ++c.seq, TAMSU_CMD_SEND, TAMSU_GENL_VERSION);
    mnl_attr_put_u32(nlh, TAMSU_ATTR_CHANNEL, static_cast<uint32_t>(channel));
    mnl_attr_put(nlh, TAMSU_ATTR_MSG, len, msg);
    const int err = transact(c, nlh, error);
    if (err > 0) {
        *error = refusal(err, channel);
        return -err;
    }
    return err;
}

int recv(Client &c, std::vector<uint8_t> *msg, int timeout_ms, std::string *error) {
    std::vector<char> buf(kBufSize);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (c.pending.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        const int len = read_datagram(c, buf.data(), left > 0 ? static_cast<int>(left) : 0);
        if (len < 0) {
            *error = "receiving from the tamsu service failed: " + errno_text(-len);
            return len;
        }
        if (len == 0)
            return 0;
        int ignored;
        take_datagram(c, buf.data(), len, 0, &ignored);
    }
    *msg = std::move(c.pending.front());
    c.pending.pop_front();
    return 1;
}

void close(std::unique_ptr<Client> c) {
    c.reset();
}

} // namespace kelvor::tamsu

void std::default_delete<kelvor::tamsu::Client>::operator()(
    kelvor::tamsu::Client *c) const noexcept {
    delete c;
}
