// User-space side of the tamsu Virtual netlink service in a real kernel:
// sends a raw Command message on a channel and receives the replies that
// the service sends back to this endpoint's port id.
#ifndef KELVOR_TOOLS_TAMSU_CLIENT_H
#define KELVOR_TOOLS_TAMSU_CLIENT_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelvor::tamsu {
class Client;
}

// Client is complete only in the client's own source, so its unique_ptr
// deletes through a function defined there: callers can destroy what open()
// hands them.
namespace std {
template <>
struct default_delete<kelvor::tamsu::Client> {
    void operator()(kelvor::tamsu::Client *c) const noexcept;
};
} // namespace std

namespace kelvor::tamsu {

// Opens an endpoint on the service. Null with *error set to one line when the
// service is absent from the running kernel or access is denied.
std::unique_ptr<Client> open(std::string *error);

// The port id the service knows this endpoint by.
uint32_t port_id(const Client &c);

// Sends len bytes on channel. 0, or a negative errno with *error set.
int send(Client &c, int channel, const uint8_t *msg, size_t len, std::string *error);

// Waits up to timeout_ms for the next message sent to this endpoint.
// 1 with *msg filled, 0 on timeout, a negative errno with *error set.
int recv(Client &c, std::vector<uint8_t> *msg, int timeout_ms, std::string *error);

void close(std::unique_ptr<Client> c);

} // namespace kelvor::tamsu

#endif
