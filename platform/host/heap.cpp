// The kernel heap on libc, with the knobs tests use: failures on demand and
// counts of allocations and frees. Each block is libc's own, of exactly the
// size asked for, so the sanitizers see every byte past it and every use
// after its free.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/host/host.h"
#include "platform/platform.h"

namespace kelvor::host {
namespace {

std::atomic<unsigned> fail_next{0};
std::atomic<bool> fail_all{false};
std::atomic<uint64_t> allocs{0};
std::atomic<uint64_t> frees{0};

bool take_failure() {
    if (fail_all)
        return true;
    unsigned n = fail_next.load();
    while (n != 0 && !fail_next.compare_exchange_weak(n, n - 1)) {
    }
    return n != 0;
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

} // namespace kelvor::host

using namespace kelvor::host;

extern "C" {

void *plat_zalloc_atomic(size_t size) {
    // calloc(1, 0) still gives a block of its own, as kzalloc(0) gives a
    // pointer that is not null.
    void *p = take_failure() ? nullptr : std::calloc(1, size);
    if (tracing())
        trace(p ? "reply allocated" : "reply allocation failed", std::to_string(size) + " bytes");
    if (p != nullptr)
        ++allocs;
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

} // extern "C"
