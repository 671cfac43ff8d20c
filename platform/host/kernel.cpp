// Kernel services on libc and threads: the channel lock, the log and the
// trace of the request road (the heap is in heap.cpp).
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "platform/host/host.h"
#include "platform/platform.h"

namespace kelvor::host {
namespace {

// The channel lock; held mirrors it for lock_held().
std::mutex channel_lock;
std::atomic<bool> held{false};

std::mutex log_mutex;
std::vector<std::string> log;

// trace_on mirrors whether trace_fn is set, so that with tracing off a
// service builds no trace text and takes no lock for it.
std::mutex trace_mutex;
TraceFn trace_fn;
std::atomic<bool> trace_on{false};

} // namespace

std::vector<std::string> log_lines() {
    std::lock_guard<std::mutex> g(log_mutex);
    return log;
}

void log_clear() {
    std::lock_guard<std::mutex> g(log_mutex);
    log.clear();
}

bool lock_held() {
    return held;
}

void set_trace(TraceFn fn) {
    std::lock_guard<std::mutex> g(trace_mutex);
    trace_fn = std::move(fn);
    trace_on = static_cast<bool>(trace_fn);
}

bool tracing() {
    return trace_on.load(std::memory_order_relaxed);
}

void trace(const std::string &event, const std::string &detail) {
    if (!tracing())
        return;
    std::lock_guard<std::mutex> g(trace_mutex);
    if (trace_fn)
        trace_fn(event, detail);
}

} // namespace kelvor::host

using namespace kelvor::host;

extern "C" {

// The mutex starts unlocked, and a lock left held is a fault the tests
// report (lock_held), not something to paper over here.
void plat_lock_init(void) {}

void plat_lock_bh(void) {
    channel_lock.lock();
    held = true;
    if (tracing())
        trace("lock taken");
}

void plat_unlock_bh(void) {
    if (tracing())
        trace("lock released");
    held = false;
    channel_lock.unlock();
}

void plat_printk(const char *fmt, ...) {
    char line[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    std::string text(line);
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    std::lock_guard<std::mutex> g(log_mutex);
    log.push_back(std::move(text));
}

} // extern "C"
