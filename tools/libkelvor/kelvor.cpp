// The handle: one of the two transports behind the C API's calls.
#include <linux/netlink.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "include/kelvor/kelvor.h"
#include "platform/linux/tamsu/tamsu_genl.h"
#include "tools/libkelvor/netlink.h"
#include "tools/libkelvor/sim.h"

namespace client = kelvor::client;

struct kelvor_handle {
    kelvor_transport transport;
    client::Netlink *nl; // netlink
    uint32_t port;       // sim
};

namespace {

// Hands the caller's function the deliveries that answer one request: those
// carrying its sequence number or none (sent outside a request's delivery).
struct Forward {
    uint32_t seq;
    kelvor_reply_fn *fn;
    void *data;
    kelvor_outcome *out;
};

void forward(const void *msg, size_t len, uint32_t seq, void *data) {
    auto *f = static_cast<Forward *>(data);
    if (seq != 0 && seq != f->seq)
        return;
    ++f->out->replies;
    if (f->fn != nullptr)
        f->fn(msg, len, f->data);
}

int netlink_request(client::Netlink *n, const void *msg, size_t len, int timeout_ms,
                    kelvor_reply_fn *fn, void *data, kelvor_outcome *out) {
    Forward f = {client::nl_next_seq(n), fn, data, out};
    kelvor_ack ack;
    int rc = client::nl_send(n, KELVOR_NL_CHANNEL, msg, len, forward, &f, &ack);
    if (rc < 0)
        return rc;
    // EBADMSG: delivered, and the callback refused it.
    if (ack.error != 0 && ack.error != -EBADMSG) {
        out->refused = 1;
        std::memcpy(out->message, ack.message, sizeof out->message);
        return ack.error;
    }
    out->result = ack.error == 0 ? 0 : -1;
    // kelvor answers during the delivery, ahead of the acknowledgement; a
    // module that answers later gets the timeout to do so.
    int wait = out->result == 0 && out->replies == 0 ? timeout_ms : 0;
    while ((rc = client::nl_recv(n, wait, forward, &f)) > 0)
        wait = 0;
    return rc == -ETIMEDOUT ? 0 : rc;
}

} // namespace

extern "C" {

int kelvor_open(kelvor_transport transport, kelvor_handle **out) {
    if (out == nullptr ||
        (transport != KELVOR_TRANSPORT_NETLINK && transport != KELVOR_TRANSPORT_SIM))
        return -EINVAL;
    auto *k = new (std::nothrow) kelvor_handle{transport, nullptr, 0};
    if (k == nullptr)
        return -ENOMEM;
    const int rc = transport == KELVOR_TRANSPORT_NETLINK ? client::nl_open(&k->nl)
                                                         : client::sim_open(&k->port);
    if (rc != 0) {
        delete k;
        return rc;
    }
    *out = k;
    return 0;
}

void kelvor_close(kelvor_handle *k) {
    if (k == nullptr)
        return;
    if (k->transport == KELVOR_TRANSPORT_NETLINK)
        client::nl_close(k->nl);
    else
        client::sim_close(k->port);
    delete k;
}

uint32_t kelvor_port_id(const kelvor_handle *k) {
    return k->transport == KELVOR_TRANSPORT_NETLINK ? client::nl_port_id(k->nl) : k->port;
}

int kelvor_request(kelvor_handle *k, const void *msg, size_t len, int timeout_ms,
                   kelvor_reply_fn *fn, void *data, kelvor_outcome *out) {
    if (out == nullptr)
        return -EINVAL;
    *out = kelvor_outcome{};
    int rc = 0;
    if (k == nullptr || (msg == nullptr && len != 0) || timeout_ms < 0)
        rc = -EINVAL;
    else if (len > KELVOR_MSG_MAX)
        rc = -EMSGSIZE;
    else if (k->transport == KELVOR_TRANSPORT_NETLINK)
        rc = netlink_request(k->nl, msg, len, timeout_ms, fn, data, out);
    else
        rc = client::sim_request(k->port, msg, len, fn, data, out);
    if (rc < 0) {
        const kelvor_outcome failed = *out;
        *out = kelvor_outcome{};
        out->reason = rc;
        out->refused = failed.refused;
        std::memcpy(out->message, failed.message, sizeof out->message);
        return rc;
    }
    if (out->replies == 0)
        out->reason = out->result != 0 ? -EBADMSG : -ETIMEDOUT;
    return 0;
}

int kelvor_tamsu_request(kelvor_handle *k, const kelvor_tamsu_header *h, const void *attrs,
                         size_t len, kelvor_deliver_fn *fn, void *data, kelvor_ack *ack) {
    if (k == nullptr || ack == nullptr || (attrs == nullptr && len != 0))
        return -EINVAL;
    if (k->transport != KELVOR_TRANSPORT_NETLINK)
        return -EOPNOTSUPP;
    const kelvor_tamsu_header plain = {TAMSU_CMD_SEND, NLM_F_REQUEST | NLM_F_ACK, 0};
    return client::nl_request(k->nl, h != nullptr ? *h : plain, attrs, len, fn, data, ack);
}

int kelvor_tamsu_send(kelvor_handle *k, uint32_t channel, const void *msg, size_t len,
                      kelvor_deliver_fn *fn, void *data, kelvor_ack *ack) {
    if (k == nullptr || ack == nullptr || (msg == nullptr && len != 0))
        return -EINVAL;
    if (k->transport != KELVOR_TRANSPORT_NETLINK)
        return -EOPNOTSUPP;
    return client::nl_send(k->nl, channel, msg, len, fn, data, ack);
}

int kelvor_tamsu_recv(kelvor_handle *k, int timeout_ms, kelvor_deliver_fn *fn, void *data) {
    if (k == nullptr || timeout_ms < 0)
        return -EINVAL;
    if (k->transport != KELVOR_TRANSPORT_NETLINK)
        return -EOPNOTSUPP;
    return client::nl_recv(k->nl, timeout_ms, fn, data);
}

} // extern "C"
