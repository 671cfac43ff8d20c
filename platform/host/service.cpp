/*
 * Passes messages in both directions between endpoints and channel callbacks inside one process.
 * send() looks up the channel's callback and runs it on the caller's own thread, with a record of
 * the message that plat_msg_info answers from. A callback replies through virtual_netlink_send,
 * which queues bytes in an endpoint's inbox until recv() takes them. Where several locks are held
 * together, the order is turnstile, delivery_mutex, state_mutex.
 */
#include "platform/host/service.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "platform/host/host.h"
#include "platform/linux/tamsu/tamsu_genl.h"
#include "platform/platform.h"
#include "platform/virtual_netlink.h"

namespace kelvor::host::vnl {
namespace {

struct Endpoint {
    std::deque<std::vector<uint8_t>> inbox;
};

// state_mutex guards the maps; a delivery holds delivery_mutex shared for the
// whole callback, so unregistering (exclusive) waits for deliveries in flight.
std::mutex state_mutex;
std::shared_mutex delivery_mutex;
// Deliveries take delivery_mutex through this turnstile, which unregistering
// holds while it waits: the shared mutex prefers readers, so a steady stream
// of overlapping deliveries would otherwise keep unregist waiting for ever.
std::mutex turnstile;
bool service_loaded;
// Read by every delivery's query: an atomic, so the query takes no lock.
std::atomic<bool> query_available{true};
// Closing an endpoint or unload() does not wind this back: after 4001 and 4002 the next port is
// 4003, even if both are closed.
uint32_t next_port = 4001;
std::map<uint32_t, Endpoint> endpoints;
std::map<int, virtual_netlink_rcv_fn> channels;
SendHook send_hook;

// The message this thread is delivering. Being per thread, parallel deliveries need no lock for it
// and cannot see each other's entry.
thread_local struct {
    const void *msg;
    uint32_t len;
    uint32_t sender;
} current;

} // namespace

void load() {
    std::lock_guard<std::mutex> g(state_mutex);
    service_loaded = true;
}

void unload() {
    std::lock_guard<std::mutex> t(turnstile);
    // Waits for running callbacks before state_mutex is taken. In the other order, a callback
    // inside virtual_netlink_send would block on state_mutex while this thread waited for that
    // callback.
    std::unique_lock<std::shared_mutex> d(delivery_mutex);
    std::lock_guard<std::mutex> g(state_mutex);
    service_loaded = false;
    endpoints.clear();
    channels.clear();
    send_hook = nullptr;
    query_available = true;
}

bool loaded() {
    std::lock_guard<std::mutex> g(state_mutex);
    return service_loaded;
}

uint32_t open_endpoint() {
    std::lock_guard<std::mutex> g(state_mutex);
    const uint32_t port = next_port++;
    // Indexing creates the empty inbox, and its presence in the map is what makes the port
    // reachable.
    endpoints[port];
    return port;
}

void close_endpoint(uint32_t port) {
    std::lock_guard<std::mutex> g(state_mutex);
    endpoints.erase(port);
}

Delivery send(uint32_t from, int channel, const void *data, size_t len) {
    std::shared_lock<std::shared_mutex> d(delivery_mutex, std::defer_lock);
    {
        // Held only until the shared lock is taken, so callbacks still overlap; new deliveries
        // stop here while an unregister waits.
        std::lock_guard<std::mutex> t(turnstile);
        d.lock();
    }
    virtual_netlink_rcv_fn rcv = nullptr;
    {
        // Released before the callback runs, since the callback may call virtual_netlink_send,
        // which locks it again. The copied pointer stays registered because removal needs
        // delivery_mutex exclusively.
        std::lock_guard<std::mutex> g(state_mutex);
        auto it = channels.find(channel);
        if (it != channels.end())
            rcv = it->second;
    }
    if (rcv == nullptr)
        return {false, 0};
    // A zero length still gives a non-null pointer, so plat_msg_info can recognise an empty
    // message.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[len]);
    if (len != 0)
        std::memcpy(copy.get(), data, len);
    if (tracing())
        trace("delivered", std::to_string(len) + " bytes from port " + std::to_string(from) +
                               " on channel " + std::to_string(channel));
    current = {copy.get(), static_cast<uint32_t>(len), from};
    const int result = rcv(copy.get());
    // The copy is freed on return, so a later query must not match its address.
    current = {};
    return {true, result};
}

bool recv(uint32_t port, std::vector<uint8_t> *msg) {
    std::lock_guard<std::mutex> g(state_mutex);
    auto it = endpoints.find(port);
    // An unknown port and an empty inbox give the same answer, and *msg is left untouched.
    if (it == endpoints.end() || it->second.inbox.empty())
        return false;
    *msg = std::move(it->second.inbox.front());
    it->second.inbox.pop_front();
    return true;
}

size_t pending(uint32_t port) {
    std::lock_guard<std::mutex> g(state_mutex);
    auto it = endpoints.find(port);
    return it == endpoints.end() ? 0 : it->second.inbox.size();
}

void set_query_available(bool on) {
    query_available = on;
}

void set_send_hook(SendHook hook) {
    std::lock_guard<std::mutex> g(state_mutex);
    send_hook = std::move(hook);
}

bool registered(int channel) {
    std::lock_guard<std::mutex> g(state_mutex);
    return channels.count(channel) != 0;
}

} // namespace kelvor::host::vnl

using namespace kelvor::host::vnl;

extern "C" {

int virtual_netlink_regist(int channel, virtual_netlink_rcv_fn rcv) {
    std::lock_guard<std::mutex> g(state_mutex);
    if (channel < 0 || channel >= TAMSU_CHANNELS || rcv == nullptr)
        return -EINVAL;
    // emplace keeps an existing entry, so a refused second registration leaves the first callback
    // in place.
    if (!channels.emplace(channel, rcv).second)
        return -EBUSY;
    return 0;
}

int virtual_netlink_unregist(int channel) {
    if (channel < 0 || channel >= TAMSU_CHANNELS)
        return -EINVAL;
    std::lock_guard<std::mutex> t(turnstile);
    std::unique_lock<std::shared_mutex> d(delivery_mutex);
    std::lock_guard<std::mutex> g(state_mutex);
    return channels.erase(channel) != 0 ? 0 : -ENOENT;
}

int virtual_netlink_send(uint32_t portid, void *msg, int len) {
    // A length of 0 is accepted, as is 65531 (TAMSU_MSG_MAX); 65532 is refused.
    if (portid == 0 || msg == nullptr || len < 0 || len > TAMSU_MSG_MAX)
        return -EINVAL;
    SendHook hook;
    {
        std::lock_guard<std::mutex> g(state_mutex);
        if (endpoints.count(portid) == 0)
            return -ECONNREFUSED;
        // Copied so the hook runs without state_mutex and may itself call functions that lock it.
        hook = send_hook;
    }
    if (hook)
        hook(portid, static_cast<const uint8_t *>(msg), len);
    const auto *bytes = static_cast<const uint8_t *>(msg);
    std::lock_guard<std::mutex> g(state_mutex);
    // Looked up again because the endpoint may have been closed while the lock was released.
    auto it = endpoints.find(portid);
    if (it == endpoints.end())
        return -ECONNREFUSED;
    it->second.inbox.emplace_back(bytes, bytes + len);
    if (kelvor::host::tracing())
        kelvor::host::trace("sent",
                            std::to_string(len) + " bytes to port " + std::to_string(portid));
    return 0;
}

int plat_msg_info(const void *msg, uint32_t *len, uint32_t *sender_portid) {
    // Matches only the exact start address of the message this thread is delivering; otherwise the
    // outputs stay unwritten.
    if (!query_available || msg == nullptr || msg != current.msg)
        return -1;
    *len = current.len;
    *sender_portid = current.sender;
    return 0;
}

} // extern "C"
