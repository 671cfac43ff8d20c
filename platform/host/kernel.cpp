// Kernel services on libc and threads: the channel lock, the log and the
// trace of the request road (the heap is in heap.cpp).
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/host/host.h"
#include "platform/platform.h"

namespace kelvor::host {
namespace {

// A spin lock, as the kernel's: true while held.
std::atomic<bool> channel_lock{false};

std::mutex log_mutex;
std::vector<std::string> log;

// trace_on mirrors whether trace_fn is set, so that with tracing off a
// service builds no trace text and takes no lock for it.
std::mutex trace_mutex;
TraceFn trace_fn;
std::atomic<bool> trace_on{false};

// One step of waiting for the lock: a CPU pause at first, then the processor
// handed over, so that a holder preempted on a loaded machine (or slowed by a
// sanitizer) can run and release it.
void spin_wait(unsigned spins) {
    if (spins < 64) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
        return;
    }
    std::this_thread::yield();
}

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
    return channel_lock.load(std::memory_order_relaxed);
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

void plat_lock_init(void) {
    channel_lock.store(false, std::memory_order_release);
}

// Test and test-and-set: waiters read the flag until it is free, and only
// then try the exchange, which takes the line for writing.
void plat_lock_bh(void) {
    while (channel_lock.exchange(true, std::memory_order_acquire)) {
        for (unsigned spins = 0; channel_lock.load(std::memory_order_relaxed); ++spins)
            spin_wait(spins);
    }
    if (tracing())
        trace("lock taken");
}

void plat_unlock_bh(void) {
    if (tracing())
        trace("lock released");
    channel_lock.store(false, std::memory_order_release);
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
