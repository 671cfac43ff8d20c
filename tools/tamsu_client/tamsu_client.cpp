// The tamsu service over its generic netlink family, on libmnl's message and
// attribute walkers. One receive loop serves the family lookup, requests and
// deliveries.
#include "tools/tamsu_client/tamsu_client.h"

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

namespace {

// Room for the largest delivery, or for an error that echoes the largest
// request (kernels without NETLINK_CAP_ACK).
constexpr size_t kBufSize = 2 * TAMSU_MSG_MAX + 1024;
// The acknowledgement is queued before sendto() returns; this only bounds a
// broken kernel.
constexpr int kAckWaitMs = 5000;

} // namespace

struct tamsu_client {
    mnl_socket *sock = nullptr;
    uint16_t family = 0;
    uint32_t seq = 0;
    char buf[kBufSize]; // the request going out, then each datagram coming in
};

namespace {

// What one receive loop waits for, and what it has seen.
struct Walk {
    tamsu_client *c;
    uint32_t seq; // the request whose acknowledgement ends the loop; 0: a delivery does
    tamsu_deliver_fn *fn;
    void *data;
    tamsu_ack *ack; // filled when that acknowledgement comes
    bool done;
    int delivered;
};

int ack_attr(const nlattr *attr, void *data) {
    auto *ack = static_cast<tamsu_ack *>(data);
    const uint16_t type = mnl_attr_get_type(attr);
    if (type == NLMSGERR_ATTR_MSG && mnl_attr_validate(attr, MNL_TYPE_NUL_STRING) == 0) {
        const char *s = mnl_attr_get_str(attr);
        const size_t n = strnlen(s, sizeof ack->message - 1);
        std::memcpy(ack->message, s, n);
        ack->message[n] = '\0';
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
        static_cast<tamsu_client *>(data)->family = mnl_attr_get_u16(attr);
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
            mnl_attr_parse(nlh, sizeof *g, family_attr, w->c);
        return MNL_CB_OK;
    }
    if (w->c->family == 0 || nlh->nlmsg_type != w->c->family || g->cmd != TAMSU_CMD_DELIVER)
        return MNL_CB_OK;
    const nlattr *msg = nullptr;
    mnl_attr_parse(nlh, sizeof *g, msg_attr, &msg);
    if (msg == nullptr)
        return MNL_CB_OK;
    ++w->delivered;
    if (w->fn != nullptr)
        w->fn(static_cast<const uint8_t *>(mnl_attr_get_payload(msg)),
              mnl_attr_get_payload_len(msg), nlh->nlmsg_seq, w->data);
    return MNL_CB_OK;
}

// Reads and walks datagrams until w is done or timeout_ms have passed: 0,
// -ETIMEDOUT, or the negative errno of a failed receive.
int receive(Walk *w, int timeout_ms) {
    mnl_cb_t ctl[NLMSG_MIN_TYPE] = {};
    ctl[NLMSG_ERROR] = on_error;
    const int fd = mnl_socket_get_fd(w->c->sock);
    const uint32_t port = mnl_socket_get_portid(w->c->sock);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!w->done) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        pollfd p = {fd, POLLIN, 0};
        const int n = poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -errno;
        if (n == 0)
            return -ETIMEDOUT;
        const ssize_t len = mnl_socket_recvfrom(w->c->sock, w->c->buf, sizeof w->c->buf);
        if (len < 0 && errno == ESRCH)
            continue; // not from the kernel
        if (len < 0)
            return -errno;
        if (mnl_cb_run2(w->c->buf, static_cast<size_t>(len), 0, port, on_data, w, ctl,
                        NLMSG_MIN_TYPE) < 0)
            return -errno;
        if (w->seq == 0 && w->delivered > 0)
            w->done = true;
    }
    return 0;
}

// Lays out the headers of a request in c->buf, with the next sequence number
// (never 0, which marks messages outside any request).
nlmsghdr *put_request(tamsu_client *c, uint16_t type, const tamsu_header &h, uint8_t version) {
    nlmsghdr *nlh = mnl_nlmsg_put_header(c->buf);
    nlh->nlmsg_type = type;
    nlh->nlmsg_flags = h.flags;
    if (++c->seq == 0)
        ++c->seq;
    nlh->nlmsg_seq = c->seq;
    auto *g = static_cast<genlmsghdr *>(mnl_nlmsg_put_extra_header(nlh, sizeof(genlmsghdr)));
    g->cmd = h.cmd;
    g->version = version;
    g->reserved = h.reserved;
    return nlh;
}

tamsu_header default_header(uint8_t cmd) {
    return {cmd, NLM_F_REQUEST | NLM_F_ACK, 0};
}

// Sends the request laid out in c->buf and waits for its acknowledgement.
int transact(tamsu_client *c, const nlmsghdr *nlh, tamsu_deliver_fn *fn, void *data,
             tamsu_ack *ack) {
    *ack = tamsu_ack{};
    ack->seq = nlh->nlmsg_seq;
    if (mnl_socket_sendto(c->sock, nlh, nlh->nlmsg_len) < 0)
        return -errno;
    // The buffer now takes what comes back.
    Walk w = {c, ack->seq, fn, data, ack, false, 0};
    return receive(&w, kAckWaitMs);
}

int resolve_family(tamsu_client *c) {
    nlmsghdr *nlh = put_request(c, GENL_ID_CTRL, default_header(CTRL_CMD_GETFAMILY), 1);
    mnl_attr_put_strz(nlh, CTRL_ATTR_FAMILY_NAME, TAMSU_GENL_NAME);
    tamsu_ack ack;
    const int rc = transact(c, nlh, nullptr, nullptr, &ack);
    if (rc < 0)
        return rc;
    if (ack.error != 0)
        return ack.error;
    return c->family != 0 ? 0 : -EPROTO;
}

} // namespace

int tamsu_open(tamsu_client **out) {
    auto *c = new (std::nothrow) tamsu_client;
    if (c == nullptr)
        return -ENOMEM;
    c->sock = mnl_socket_open(NETLINK_GENERIC);
    int err = c->sock == nullptr ? -errno : 0;
    if (err == 0 && mnl_socket_bind(c->sock, 0, MNL_SOCKET_AUTOPID) < 0)
        err = -errno;
    if (err == 0) {
        // Errors without a copy of the request, and with the kernel's
        // explanation, where the kernel has either.
        int one = 1;
        mnl_socket_setsockopt(c->sock, NETLINK_CAP_ACK, &one, sizeof one);
        mnl_socket_setsockopt(c->sock, NETLINK_EXT_ACK, &one, sizeof one);
        err = resolve_family(c);
    }
    if (err != 0) {
        tamsu_close(c);
        return err;
    }
    *out = c;
    return 0;
}

void tamsu_close(tamsu_client *c) {
    if (c == nullptr)
        return;
    if (c->sock != nullptr)
        mnl_socket_close(c->sock);
    delete c;
}

uint32_t tamsu_port_id(const tamsu_client *c) {
    return mnl_socket_get_portid(c->sock);
}

int tamsu_request(tamsu_client *c, uint8_t cmd, const void *attrs, size_t len, tamsu_deliver_fn *fn,
                  void *data, tamsu_ack *ack) {
    const tamsu_header h = default_header(cmd);
    return tamsu_request_header(c, &h, attrs, len, fn, data, ack);
}

int tamsu_request_header(tamsu_client *c, const tamsu_header *h, const void *attrs, size_t len,
                         tamsu_deliver_fn *fn, void *data, tamsu_ack *ack) {
    nlmsghdr *nlh = put_request(c, c->family, *h, TAMSU_GENL_VERSION);
    if (len > sizeof c->buf - nlh->nlmsg_len)
        return -EMSGSIZE;
    if (len != 0)
        std::memcpy(mnl_nlmsg_get_payload_tail(nlh), attrs, len);
    nlh->nlmsg_len += static_cast<uint32_t>(len);
    return transact(c, nlh, fn, data, ack);
}

int tamsu_send(tamsu_client *c, uint32_t channel, const void *msg, size_t len, tamsu_deliver_fn *fn,
               void *data, tamsu_ack *ack) {
    if (len > TAMSU_MSG_MAX)
        return -EMSGSIZE;
    nlmsghdr *nlh = put_request(c, c->family, default_header(TAMSU_CMD_SEND), TAMSU_GENL_VERSION);
    mnl_attr_put_u32(nlh, TAMSU_ATTR_CHANNEL, channel);
    mnl_attr_put(nlh, TAMSU_ATTR_MSG, len, msg);
    return transact(c, nlh, fn, data, ack);
}

int tamsu_recv(tamsu_client *c, int timeout_ms, tamsu_deliver_fn *fn, void *data) {
    Walk w = {c, 0, fn, data, nullptr, false, 0};
    const int rc = receive(&w, timeout_ms);
    return rc < 0 ? rc : w.delivered;
}
