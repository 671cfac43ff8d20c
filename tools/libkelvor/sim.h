// The simulator side of libkelvor's handle: kelvor on the host platform, in
// this process, with one endpoint on the in-process Virtual netlink service.
#ifndef KELVOR_TOOLS_LIBKELVOR_SIM_H
#define KELVOR_TOOLS_LIBKELVOR_SIM_H

#include <stddef.h>
#include <stdint.h>

#include "include/kelvor/kelvor.h"

namespace kelvor::client {

// Loads kelvor and opens the endpoint: 0 with *port set; -EBUSY while open,
// or the loader's negative errno.
int sim_open(uint32_t *port);
// Closes the endpoint and unloads kelvor.
void sim_close(uint32_t port);
// Sends msg on the channel and hands fn every reply; -ECONNREFUSED when no
// callback is registered on it (out->refused set).
int sim_request(uint32_t port, const void *msg, size_t len, kelvor_reply_fn *fn, void *data,
                kelvor_outcome *out);

} // namespace kelvor::client

#endif
