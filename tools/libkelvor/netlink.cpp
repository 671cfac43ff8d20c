// The tamsu service over its generic netlink family, on libmnl's message and
// attribute walkers. One receive loop serves the family lookup, requests and
// deliveries.
#include "tools/libkelvor/netlink.h"

#include <libmnl/libmnl.h>
#include <linux/genetlink.h>
#include <linux/netlink.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>

#include "platform/linux/tamsu/tamsu_genl.h"

namespace kelvor::client {

namespace {

// Room for the largest delivery, or for an error that echoes the largest
// request (kernels without NETLINK_CAP_ACK).
constexpr size_t kBufSize = 2 * TAMSU_MSG_MAX + 1024;
// The acknowledgement is queued before sendto() returns; this only bounds a
// broken kernel.
constexpr int kAckWaitMs = 5000;

} // namespace

struct Netlink {
    mnl_socket *sock = nullptr;
    uint16_t family = 0;
    uint32_t seq = 0;
    // The request going out, then each datagram coming in. Zeroed, so that
    // no byte of it goes out uninitialised.
    char buf[kBufSize] = {};
};

namespace {

// What one receive loop waits for, and what it has seen.
struct Walk {
    Netlink *n;
    uint32_t seq; // the request whose acknowledgement ends the loop; 0: a delivery does
    kelvor_deliver_fn *fn;
    void *data;
    kelvor_ack *ack; // filled when that acknowledgement comes
    bool done;
    int delivered;
};

int ack_attr(const nlattr *attr, void *data) {
    auto *ack = static_cast<kelvor_ack *>(data);
    const uint16_t type = mnl_attr_get_type(attr);
    if (type == NLMSGERR_ATTR_MSG && mnl_attr_validate(attr, MNL_TYPE_NUL_STRING) == 0) {
        const char *s = mnl_attr_get_str(attr);
        const size_t len = strnlen(s, sizeof ack->message - 1);
        std::memcpy(ack->message, s, len);
        ack->message[len] = '\0';
    } else if (type == NLMSGERR_ATTR_MISS_TYPE && mnl_attr_validate(attr, MNL_TYPE_U32) == 0) {
        ack->missing = mnl_attr_get_u32(attr);
    }
    return MNL_CB_OK;
}

// An acknowledgement (error 0) or an error: ends the loop when it answers
// the request awaited.
int on_error(const nlmsghdr *nlh, void *data) {
    auto *w = static_cast<Walk *>(data);
    if (w->seq == 0 || nlh->nlmsg_seq != w->seq ||
        mnl_nlmsg_get_payload_len(nlh) < sizeof(nlmsgerr))
        return MNL_CB_OK;
    const auto *e = static_cast<const nlmsgerr *>(mnl_nlmsg_get_payload(nlh));
    w->ack->error = e->error;
    w->done = true;
    // Extended-ack attributes follow the request's header, or the whole
    // request when the kernel did not cap the copy.
    if ((nlh->nlmsg_flags & NLM_F_ACK_TLVS) == 0)
        return MNL_CB_OK;
    size_t offset = sizeof *e;
    if ((nlh->nlmsg_flags & NLM_F_CAPPED) == 0 && e->msg.nlmsg_len >= NLMSG_HDRLEN)
        offset += NLMSG_ALIGN(e->msg.nlmsg_len - NLMSG_HDRLEN);
    if (offset <= mnl_nlmsg_get_payload_len(nlh))
        mnl_attr_parse(nlh, static_cast<unsigned>(offset), ack_attr, w->ack);
    return MNL_CB_OK;
}

int family_attr(const nlattr *attr, void *data) {
    if (mnl_attr_get_type(attr) == CTRL_ATTR_FAMILY_ID &&
        mnl_attr_validate(attr, MNL_TYPE_U16) == 0)
        static_cast<Netlink *>(data)->family = mnl_attr_get_u16(attr);
    return MNL_CB_OK;
}

int msg_attr(const nlattr *attr, void *data) {
    if (mnl_attr_get_type(attr) == TAMSU_ATTR_MSG)
        *static_cast<const nlattr **>(data) = attr;
    return MNL_CB_OK;
}

// The controller's answer to the family lookup, or a delivery.
int on_data(const nlmsghdr *nlh, void *data) {
    auto *w = static_cast<Walk *>(data);
    if (mnl_nlmsg_get_payload_len(nlh) < sizeof(genlmsghdr))
        return MNL_CB_OK;
    const auto *g = static_cast<const genlmsghdr *>(mnl_nlmsg_get_payload(nlh));
    if (nlh->nlmsg_type == GENL_ID_CTRL) {
        if (w->seq != 0 && nlh->nlmsg_seq == w->seq)
            mnl_attr_parse(nlh, sizeof *g, family_attr, w->n);
        return MNL_CB_OK;
    }
    if (w->n->family == 0 || nlh->nlmsg_type != w->n->family || g->cmd != TAMSU_CMD_DELIVER)
        return MNL_CB_OK;
    const nlattr *msg = nullptr;
    mnl_attr_parse(nlh, sizeof *g, msg_attr, &msg);
    if (msg == nullptr)
        return MNL_CB_OK;
    ++w->delivered;
    if (w->fn != nullptr)
        w->fn(mnl_attr_get_payload(msg), mnl_attr_get_payload_len(msg), nlh->nlmsg_seq, w->data);
    return MNL_CB_OK;
}

// Reads and walks datagrams until w is done or timeout_ms have passed: 0,
// -ETIMEDOUT, or the negative errno of a failed receive.
int receive(Walk *w, int timeout_ms) {
    mnl_cb_t ctl[NLMSG_MIN_TYPE] = {};
    ctl[NLMSG_ERROR] = on_error;
    const int fd = mnl_socket_get_fd(w->n->sock);
    const uint32_t port = mnl_socket_get_portid(w->n->sock);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!w->done) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        pollfd p = {fd, POLLIN, 0};
        const int ready = poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return -errno;
        if (ready == 0)
            return -ETIMEDOUT;
        const ssize_t len = mnl_socket_recvfrom(w->n->sock, w->n->buf, sizeof w->n->buf);
        if (len < 0 && errno == ESRCH)
            continue; // not from the kernel
        if (len < 0)
            return -errno;
        if (mnl_cb_run2(w->n->buf, static_cast<size_t>(len), 0, port, on_data, w, ctl,
                        NLMSG_MIN_TYPE) < 0)
            return -errno;
        if (w->seq == 0 && w->delivered > 0)
            w->done = true;
    }
    return 0;
}

// The next sequence number: never 0, which marks messages outside any request.
uint32_t next_seq(Netlink *n) {
    if (++n->seq == 0)
        ++n->seq;
    return n->seq;
}

// Lays out the netlink and generic netlink headers of a request at buf.
nlmsghdr *put_headers(void *buf, uint16_t type, const kelvor_tamsu_header &h, uint32_t seq,
                      uint8_t version) {
    nlmsghdr *nlh = mnl_nlmsg_put_header(buf);
    nlh->nlmsg_type = type;
    nlh->nlmsg_flags = h.flags;
    nlh->nlmsg_seq = seq;
    auto *g = static_cast<genlmsghdr *>(mnl_nlmsg_put_extra_header(nlh, sizeof(genlmsghdr)));
    g->cmd = h.cmd;
    g->version = version;
    g->reserved = h.reserved;
    return nlh;
}

// mnl_attr_put, with the padding after the payload zeroed: libmnl 1.0.4
// leaves it as the buffer had it, a stale byte of the last datagram or one
// never written.
void put_attr(nlmsghdr *nlh, uint16_t type, size_t len, const void *data) {
    auto *at = static_cast<uint8_t *>(mnl_nlmsg_get_payload_tail(nlh));
    mnl_attr_put(nlh, type, len, data);
    const size_t used = MNL_ATTR_HDRLEN + len;
    std::memset(at + used, 0, MNL_ALIGN(used) - used);
}

kelvor_tamsu_header default_header(uint8_t cmd) {
    return {cmd, NLM_F_REQUEST | NLM_F_ACK, 0};
}

// Sends the request laid out in n->buf and waits for its acknowledgement.
int transact(Netlink *n, const nlmsghdr *nlh, kelvor_deliver_fn *fn, void *data, kelvor_ack *ack) {
    *ack = kelvor_ack{};
    ack->seq = nlh->nlmsg_seq;
    if (mnl_socket_sendto(n->sock, nlh, nlh->nlmsg_len) < 0)
        return -errno;
    // The buffer now takes what comes back.
    Walk w = {n, ack->seq, fn, data, ack, false, 0};
    return receive(&w, kAckWaitMs);
}

int resolve_family(Netlink *n) {
    nlmsghdr *nlh =
        put_headers(n->buf, GENL_ID_CTRL, default_header(CTRL_CMD_GETFAMILY), next_seq(n), 1);
    put_attr(nlh, CTRL_ATTR_FAMILY_NAME, sizeof TAMSU_GENL_NAME, TAMSU_GENL_NAME);
    kelvor_ack ack;
    const int rc = transact(n, nlh, nullptr, nullptr, &ack);
    if (rc < 0)
        return rc;
    if (ack.error != 0)
        return ack.error;
    return n->family != 0 ? 0 : -EPROTO;
}

} // namespace

int nl_open(Netlink **out) {
    auto *n = new (std::nothrow) Netlink;
    if (n == nullptr)
        return -ENOMEM;
    n->sock = mnl_socket_open(NETLINK_GENERIC);
    int err = n->sock == nullptr ? -errno : 0;
    if (err == 0 && mnl_socket_bind(n->sock, 0, MNL_SOCKET_AUTOPID) < 0)
        err = -errno;
    if (err == 0) {
        // Errors without a copy of the request, and with the kernel's
        // explanation, where the kernel has either.
        int one = 1;
        mnl_socket_setsockopt(n->sock, NETLINK_CAP_ACK, &one, sizeof one);
        mnl_socket_setsockopt(n->sock, NETLINK_EXT_ACK, &one, sizeof one);
        err = resolve_family(n);
    }
    if (err != 0) {
        nl_close(n);
        return err;
    }
    *out = n;
    return 0;
}

void nl_close(Netlink *n) {
    if (n == nullptr)
        return;
    if (n->sock != nullptr)
        mnl_socket_close(n->sock);
    delete n;
}

uint32_t nl_port_id(const Netlink *n) {
    return mnl_socket_get_portid(n->sock);
}

uint32_t nl_next_seq(const Netlink *n) {
    return n->seq + 1 != 0 ? n->seq + 1 : 1;
}

int nl_request(Netlink *n, const kelvor_tamsu_header &h, const void *attrs, size_t len,
               kelvor_deliver_fn *fn, void *data, kelvor_ack *ack) {
    nlmsghdr *nlh = put_headers(n->buf, n->family, h, next_seq(n), TAMSU_GENL_VERSION);
    if (len > sizeof n->buf - nlh->nlmsg_len)
        return -EMSGSIZE;
    if (len != 0)
        std::memcpy(mnl_nlmsg_get_payload_tail(nlh), attrs, len);
    nlh->nlmsg_len += static_cast<uint32_t>(len);
    return transact(n, nlh, fn, data, ack);
}

size_t nl_put_send(void *buf, size_t size, uint16_t family, uint32_t seq, uint32_t channel,
                   const void *msg, size_t len) {
    const size_t need = MNL_NLMSG_HDRLEN + MNL_ALIGN(sizeof(genlmsghdr)) +
                        MNL_ALIGN(MNL_ATTR_HDRLEN + sizeof channel) +
                        MNL_ALIGN(MNL_ATTR_HDRLEN + len);
    if (len > TAMSU_MSG_MAX || need > size)
        return 0;
    nlmsghdr *nlh =
        put_headers(buf, family, default_header(TAMSU_CMD_SEND), seq, TAMSU_GENL_VERSION);
    put_attr(nlh, TAMSU_ATTR_CHANNEL, sizeof channel, &channel);
    put_attr(nlh, TAMSU_ATTR_MSG, len, msg);
    return nlh->nlmsg_len;
}

int nl_send(Netlink *n, uint32_t channel, const void *msg, size_t len, kelvor_deliver_fn *fn,
            void *data, kelvor_ack *ack) {
    if (nl_put_send(n->buf, sizeof n->buf, n->family, next_seq(n), channel, msg, len) == 0)
        return -EMSGSIZE;
    return transact(n, reinterpret_cast<const nlmsghdr *>(n->buf), fn, data, ack);
}

int nl_recv(Netlink *n, int timeout_ms, kelvor_deliver_fn *fn, void *data) {
    Walk w = {n, 0, fn, data, nullptr, false, 0};
    const int rc = receive(&w, timeout_ms);
    return rc < 0 ? rc : w.delivered;
}

} // namespace kelvor::client
