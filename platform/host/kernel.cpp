// Kernel services on libc and threads.
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/host/host.h"
#include "platform/platform.h"

namespace kelvor::host {
namespace {

std::mutex channel_lock;
std::atomic<bool> channel_lock_held{false};

std::atomic<unsigned> fail_next{0};
std::atomic<bool> fail_all{false};
std::atomic<uint64_t> allocs{0};
std::atomic<uint64_t> frees{0};

std::mutex log_mutex;
std::vector<std::string> log;

// trace_on mirrors whether trace_fn is set, so that with tracing off a
// service builds no trace text and takes no lock for it.
std::mutex trace_mutex;
TraceFn trace_fn;
std::atomic<bool> trace_on{false};

bool take_failure() {
    if (fail_all)
        return true;
    unsigned n = fail_next.load();
    while (n != 0) {
        if (fail_next.compare_exchange_weak(n, n - 1))
            return true;
    }
    return false;
}

} // namespace

void alloc_fail_next(unsigned n) {
    fail_next = n;
}
void alloc_fail_all(bool on) {
    fail_all = on;
}
uint64_t alloc_count() {
    return allocs;
}
uint64_t free_count() {
    return frees;
}
void reset_alloc() {
    fail_next = 0;
    fail_all = false;
    allocs = 0;
    frees = 0;
}

std::vector<std::string> log_lines() {
    std::lock_guard<std::mutex> g(log_mutex);
    return log;
}

void log_clear() {
    std::lock_guard<std::mutex> g(log_mutex);
    log.clear();
}

bool lock_held() {
    return channel_lock_held;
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

void plat_lock_init(void) {}

void plat_lock_bh(void) {
    channel_lock.lock();
    channel_lock_held = true;
    if (tracing())
        trace("lock taken");
}

void plat_unlock_bh(void) {
    if (tracing())
        trace("lock released");
    channel_lock_held = false;
    channel_lock.unlock();
}

void *plat_zalloc_atomic(size_t size) {
    if (take_failure()) {
        if (tracing())
            trace("reply allocation failed", std::to_string(size) + " bytes");
        return nullptr;
    }
    void *p = std::calloc(1, size == 0 ? 1 : size);
    if (p == nullptr)
        return nullptr;
    ++allocs;
    if (tracing())
        trace("reply allocated", std::to_string(size) + " bytes");
    return p;
}

void plat_free(void *p) {
    if (p == nullptr)
        return;
    ++frees;
    std::free(p);
    if (tracing())
        trace("freed");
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
