// The in-process Virtual netlink service, in place of the tamsu module:
// numbered channels that a module registers a receive callback on, and
// user endpoints, with port ids the service assigns, that send messages on
// a channel and receive, in order, the messages sent to their port id.
#ifndef KELVOR_PLATFORM_HOST_SERVICE_H
#define KELVOR_PLATFORM_HOST_SERVICE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace kelvor::host::vnl {

// The service as a module: while it is not loaded, modules that depend on
// tamsu cannot load. unload() drops every channel and endpoint.
void load();
void unload();
bool loaded();

// A user endpoint; its port id is never 0.
uint32_t open_endpoint();
void close_endpoint(uint32_t port);

struct Delivery {
    bool delivered; // a callback was registered on the channel and was called
    int result;     // the callback's result, when delivered
};

// Sends len bytes from endpoint `from` on `channel`. The callback gets its own
// heap copy of exactly len bytes, so a read past the end is caught.
Delivery send(uint32_t from, int channel, const void *data, size_t len);

// Pops the oldest message sent to port; false when there is none.
bool recv(uint32_t port, std::vector<uint8_t> *msg);
size_t pending(uint32_t port);

// Whether the service answers plat_msg_info (a tamsu without it: false).
void set_query_available(bool on);

// Called inside virtual_netlink_send, before the message is queued.
using SendHook = std::function<void(uint32_t port, const uint8_t *msg, int len)>;
void set_send_hook(SendHook hook);

bool registered(int channel);

} // namespace kelvor::host::vnl

#endif
