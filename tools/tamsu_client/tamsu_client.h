// User-space client of the tamsu Virtual netlink service in a running kernel,
// over its generic netlink family (platform/linux/tamsu/tamsu_genl.h), on
// libmnl. Calls return 0 (or a count) on success and a negative errno on
// failure, nothing else.
//
// The kernel handles a request while it is being sent: every message a
// module sends to this endpoint during that delivery is queued ahead of the
// request's acknowledgement, so a request call hands those to its callback
// before it returns.
#ifndef KELVOR_TOOLS_TAMSU_CLIENT_H
#define KELVOR_TOOLS_TAMSU_CLIENT_H

#include <stddef.h>
#include <stdint.h>

struct tamsu_client;

// A message delivered to this endpoint, and the sequence number it carries:
// that of the request whose delivery sent it, 0 when sent outside one.
typedef void tamsu_deliver_fn(const uint8_t *msg, size_t len, uint32_t seq, void *data);

// How the service acknowledged one request.
struct tamsu_ack {
    uint32_t seq;      // the request's sequence number
    int error;         // 0 accepted, else the refusal's negative errno
    char message[128]; // the kernel's extended-ack text, "" when it gave none
    uint32_t missing;  // type of the attribute it named missing, 0 when none
};

// Opens an endpoint and looks up the service's family: 0 with *out set, or a
// negative errno (-ENOENT: no tamsu family in the running kernel).
int tamsu_open(tamsu_client **out);
void tamsu_close(tamsu_client *c);

// The port id the kernel knows this endpoint by.
uint32_t tamsu_port_id(const tamsu_client *c);

// Sends one request of the tamsu family: generic netlink command cmd followed
// by exactly the len bytes at attrs, well-formed attributes or not. Waits for
// its acknowledgement, handing fn (may be null) what was delivered meanwhile.
// 0 with *ack filled; a negative errno when it could not be sent or no
// acknowledgement came (-ETIMEDOUT), -EMSGSIZE when it does not fit a buffer.
int tamsu_request(tamsu_client *c, uint8_t cmd, const void *attrs, size_t len, tamsu_deliver_fn *fn,
                  void *data, tamsu_ack *ack);

// The header fields of a request that tamsu_request_header takes from its
// caller, for tests of the service's answers to odd headers.
struct tamsu_header {
    uint8_t cmd;      // generic netlink command
    uint16_t flags;   // netlink flags; tamsu_request's: NLM_F_REQUEST | NLM_F_ACK
    uint8_t reserved; // of the generic netlink header; tamsu_request's: 0
};

// tamsu_request with the given header fields. Without NLM_F_ACK an accepted
// request gets no acknowledgement (-ETIMEDOUT).
int tamsu_request_header(tamsu_client *c, const tamsu_header *h, const void *attrs, size_t len,
                         tamsu_deliver_fn *fn, void *data, tamsu_ack *ack);

// tamsu_request of TAMSU_CMD_SEND with len bytes of msg for channel; -EMSGSIZE
// for a message over TAMSU_MSG_MAX bytes.
int tamsu_send(tamsu_client *c, uint32_t channel, const void *msg, size_t len, tamsu_deliver_fn *fn,
               void *data, tamsu_ack *ack);

// Waits up to timeout_ms (0: only what is queued) for deliveries and hands
// each to fn: how many it handed, or a negative errno (-ETIMEDOUT: none).
int tamsu_recv(tamsu_client *c, int timeout_ms, tamsu_deliver_fn *fn, void *data);

#endif
