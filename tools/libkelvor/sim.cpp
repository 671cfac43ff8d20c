#include "tools/libkelvor/sim.h"

#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

#include "core/module.h"
#include "platform/host/loader.h"
#include "platform/host/service.h"

namespace kelvor::client {

namespace {

// The host platform is one kernel per process: one simulator at a time.
std::mutex sim_lock;
bool sim_open_now;

} // namespace

int sim_open(uint32_t *port) {
    std::lock_guard<std::mutex> hold(sim_lock);
    if (sim_open_now)
        return -EBUSY;
    host::vnl::load();
    std::string error;
    const int rc = host::load_module(kelvor_module, {}, &error);
    if (rc != 0) {
        host::vnl::unload();
        return rc < 0 ? rc : -EIO;
    }
    *port = host::vnl::open_endpoint();
    sim_open_now = true;
    return 0;
}

void sim_close(uint32_t port) {
    std::lock_guard<std::mutex> hold(sim_lock);
    host::vnl::close_endpoint(port);
    host::unload_module(kelvor_module);
    host::vnl::unload();
    sim_open_now = false;
}

int sim_request(uint32_t port, const void *msg, size_t len, kelvor_reply_fn *fn, void *data,
                kelvor_outcome *out) {
    const host::vnl::Delivery d = host::vnl::send(port, KELVOR_NL_CHANNEL, msg, len);
    if (!d.delivered) {
        out->refused = 1; // as tamsu refuses a channel without a callback
        return -ECONNREFUSED;
    }
    out->result = d.result == 0 ? 0 : -1;
    std::vector<uint8_t> reply;
    while (host::vnl::recv(port, &reply)) {
        ++out->replies;
        if (fn != nullptr)
            fn(reply.data(), reply.size(), data);
    }
    return 0;
}

} // namespace kelvor::client
