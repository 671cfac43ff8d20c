// Placeholder until the generic netlink service exists: there is no such
// service in the running kernel.
#include "tools/tamsu_client/tamsu_client.h"

#include <cerrno>

namespace kelvor::tamsu {

class Client {};

std::unique_ptr<Client> open(std::string *error) {
    *error = "no tamsu Virtual netlink service in the running kernel";
    return nullptr;
}

uint32_t port_id(const Client &) {
    return 0;
}

int send(Client &, int, const uint8_t *, size_t, std::string *error) {
    *error = "no tamsu Virtual netlink service";
    return -ENODEV;
}

int recv(Client &, std::vector<uint8_t> *, int, std::string *error) {
    *error = "no tamsu Virtual netlink service";
    return -ENODEV;
}

void close(std::unique_ptr<Client>) {}

} // namespace kelvor::tamsu
