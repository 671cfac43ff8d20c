// Host (user-space) stand-ins for the kernel services of platform.h, with
// the knobs tests and the simulator need: allocation failure, allocation
// counts, the log as lines, the lock state and a trace of the request road.
#ifndef KELVOR_PLATFORM_HOST_HOST_H
#define KELVOR_PLATFORM_HOST_HOST_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kelvor::host {

// Heap. The next n allocations fail (on top of fail_all, which fails every one).
void alloc_fail_next(unsigned n);
void alloc_fail_all(bool on);
uint64_t alloc_count(); // successful allocations
uint64_t free_count();  // frees of non-null pointers
void reset_alloc();     // counts to 0, no failures armed

// Kernel log, one entry per printk line (without its newline).
std::vector<std::string> log_lines();
void log_clear();

// True while the channel lock is held by any thread.
bool lock_held();

// Road of a request: "delivered", "lock taken", "reply allocated", "sent",
// "freed", "lock released", each with a short detail. Null turns it off.
using TraceFn = std::function<void(const std::string &event, const std::string &detail)>;
void set_trace(TraceFn fn);
// True while a trace function is set: callers build no detail text otherwise.
bool tracing();
void trace(const std::string &event, const std::string &detail = "");

} // namespace kelvor::host

#endif
