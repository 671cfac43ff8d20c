#include "bench/count_platform.h"

namespace kelvor::bench {

CountPlatform count_platform;

namespace {
alignas(8) uint8_t reply_block[128];
bool reply_live;
} // namespace

} // namespace kelvor::bench

using kelvor::bench::count_platform;

extern "C" {

// Out of line and not merged: each marker's first instruction is its own.
__attribute__((noinline)) void bench_drv_mark_begin(void) {
    asm volatile("");
}
__attribute__((noinline)) void bench_drv_mark_end(void) {
    asm volatile("");
}
__attribute__((noinline)) void bench_drv_mark_pause(void) {
    asm volatile("");
}
__attribute__((noinline)) void bench_drv_mark_resume(void) {
    asm volatile("");
}

void plat_lock_init(void) {}
void plat_lock_bh(void) {}
void plat_unlock_bh(void) {}

void *plat_zalloc_atomic(size_t size) {
    using kelvor::bench::reply_block;
    if (kelvor::bench::reply_live || size > sizeof reply_block)
        return nullptr;
    // Byte stores the compiler cannot turn into a call of memset, which the
    // count would see.
    volatile uint8_t *p = reply_block;
    for (size_t i = 0; i < size; ++i)
        p[i] = 0;
    kelvor::bench::reply_live = true;
    ++count_platform.allocs;
    return reply_block;
}

void plat_free(void *p) {
    if (p == nullptr)
        return;
    kelvor::bench::reply_live = false;
    ++count_platform.frees;
}

void plat_printk(const char *, ...) {}

int plat_msg_info(const void *msg, uint32_t *len, uint32_t *sender_portid) {
    if (msg != count_platform.request)
        return -1;
    *len = count_platform.request_size;
    *sender_portid = count_platform.port;
    return 0;
}

int virtual_netlink_regist(int channel, virtual_netlink_rcv_fn rcv) {
    if (channel != 110 || count_platform.rcv != nullptr)
        return -1;
    count_platform.rcv = rcv;
    return 0;
}

int virtual_netlink_send(uint32_t portid, void *, int len) {
    bench_drv_mark_pause();
    if (portid != count_platform.port)
        return -22; // -EINVAL
    count_platform.sent_bytes += static_cast<uint32_t>(len);
    return 0;
}

int virtual_netlink_unregist(int) {
    count_platform.rcv = nullptr;
    return 0;
}

} // extern "C"
