// The tamsu service over its generic netlink family, on libmnl: the netlink
// side of libkelvor's handle. Calls return 0 (or a count) or a negative errno.
#ifndef KELVOR_TOOLS_LIBKELVOR_NETLINK_H
#define KELVOR_TOOLS_LIBKELVOR_NETLINK_H

#include <stddef.h>
#include <stdint.h>

#include "include/kelvor/kelvor.h"

namespace kelvor::client {

struct Netlink;

// Opens an endpoint and looks up the family (-ENOENT: none).
int nl_open(Netlink **out);
void nl_close(Netlink *n);
uint32_t nl_port_id(const Netlink *n);
// The sequence number the next request will carry.
uint32_t nl_next_seq(const Netlink *n);

int nl_request(Netlink *n, const kelvor_tamsu_header &h, const void *attrs, size_t len,
               kelvor_deliver_fn *fn, void *data, kelvor_ack *ack);
int nl_send(Netlink *n, uint32_t channel, const void *msg, size_t len, kelvor_deliver_fn *fn,
            void *data, kelvor_ack *ack);
int nl_recv(Netlink *n, int timeout_ms, kelvor_deliver_fn *fn, void *data);

// Lays out a TAMSU_CMD_SEND request in buf (size bytes, at least the
// request's) as nl_send sends it: its length, padding included, or 0 when
// it does not fit. Every byte up to that length is written.
size_t nl_put_send(void *buf, size_t size, uint16_t family, uint32_t seq, uint32_t channel,
                   const void *msg, size_t len);

} // namespace kelvor::client

#endif
