// The kernel heap on libc, with the knobs tests use: failures on demand and
// counts of allocations and frees.
//
// Small blocks (replies are at most 92 bytes) are kept on a per-thread free
// list, as a slab cache keeps its objects: a reply's allocation and free then
// cost about what the kernel's do, not a libc heap round trip. Under
// AddressSanitizer a cached block is poisoned and a live one is addressable
// for exactly its requested size, so reads and writes past it, and uses after
// the free, are still caught.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#else
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

#include "platform/host/host.h"
#include "platform/platform.h"

namespace kelvor::host {
namespace {

std::atomic<unsigned> fail_next{0};
std::atomic<bool> fail_all{false};
std::atomic<uint64_t> allocs{0};
std::atomic<uint64_t> frees{0};

// In front of every allocation; keeps the caller's bytes as aligned as
// malloc's.
struct alignas(alignof(std::max_align_t)) Header {
    Header *next; // the next block of a thread's cache
    size_t size;  // the size asked for; kFreed while the block is cached
};

constexpr size_t kSmall = 128 - sizeof(Header); // the largest size a cached block holds
constexpr size_t kBlock = sizeof(Header) + kSmall;
constexpr size_t kFreed = SIZE_MAX;
constexpr unsigned kCacheDepth = 8; // blocks a thread keeps; the rest go back to libc

// A thread's freed small blocks, handed back to libc when the thread ends.
struct Cache {
    Header *head = nullptr;
    unsigned depth = 0;
    bool closed = false; // the thread is ending: free straight to libc

    ~Cache() {
        closed = true;
        while (head != nullptr) {
            Header *h = head;
            ASAN_UNPOISON_MEMORY_REGION(h, sizeof *h);
            head = h->next;
            std::free(h);
        }
    }
};
thread_local Cache cache;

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

// Bytes of the block that holds size bytes, its header included.
size_t block_bytes(size_t size) {
    return size <= kSmall ? kBlock : sizeof(Header) + size;
}

// A block for size bytes, its header set; null when libc has none.
Header *take_block(size_t size) {
    Header *h = nullptr;
    if (size <= kSmall) {
        h = cache.head;
        if (h != nullptr) {
            ASAN_UNPOISON_MEMORY_REGION(h, sizeof *h);
            cache.head = h->next;
            --cache.depth;
        } else {
            h = static_cast<Header *>(std::malloc(kBlock));
        }
    } else if (size <= SIZE_MAX - sizeof(Header)) {
        h = static_cast<Header *>(std::malloc(sizeof(Header) + size));
    }
    if (h == nullptr)
        return nullptr;
    h->next = nullptr;
    h->size = size;
    return h;
}

// Keeps a small block for this thread's next allocation, or hands it back.
void give_block(Header *h) {
    if (h->size > kSmall || cache.closed || cache.depth == kCacheDepth) {
        std::free(h);
        return;
    }
    h->size = kFreed;
    h->next = cache.head;
    cache.head = h;
    ++cache.depth;
    ASAN_POISON_MEMORY_REGION(h, kBlock);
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
    Header *h = take_failure() ? nullptr : take_block(size);
    if (h == nullptr) {
        if (tracing())
            trace("reply allocation failed", std::to_string(size) + " bytes");
        return nullptr;
    }
    void *p = h + 1;
    ASAN_POISON_MEMORY_REGION(h, block_bytes(size));
    ASAN_UNPOISON_MEMORY_REGION(p, size);
    std::memset(p, 0, size);
    ++allocs;
    if (tracing())
        trace("reply allocated", std::to_string(size) + " bytes");
    return p;
}

void plat_free(void *p) {
    if (p == nullptr)
        return;
    Header *h = static_cast<Header *>(p) - 1;
    ASAN_UNPOISON_MEMORY_REGION(h, sizeof *h);
    if (h->size == kFreed) {
        std::fprintf(stderr, "plat_free: %p freed twice\n", p);
        std::abort();
    }
    ++frees;
    give_block(h);
    if (tracing())
        trace("freed");
}

} // extern "C"
