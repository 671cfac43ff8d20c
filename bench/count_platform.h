// The count driver's markers and its stand-ins of the platform services
// (bench/count_platform.cpp). They are built with the kernel's flags, as the
// module is: the module's long calls do not set $t9, which a position-
// independent function of the driver needs for its $gp.
#ifndef KELVOR_BENCH_COUNT_PLATFORM_H
#define KELVOR_BENCH_COUNT_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

#include "platform/platform.h"

// The count runs from the first instruction of begin to the first of end,
// and stops from pause until resume (bench/mips-count).
extern "C" void bench_drv_mark_begin(void);
extern "C" void bench_drv_mark_end(void);
extern "C" void bench_drv_mark_pause(void);
extern "C" void bench_drv_mark_resume(void);

namespace kelvor::bench {

// What the stand-ins know and saw: plat_msg_info answers for request alone
// (its size, sent from port), virtual_netlink_regist keeps channel 110's
// callback, the send pauses the count and adds up the bytes sent. One reply
// block, zeroed on allocation.
struct CountPlatform {
    const void *request;
    uint32_t request_size, port;
    virtual_netlink_rcv_fn rcv;
    uint32_t allocs, frees, sent_bytes;
};
extern CountPlatform count_platform;

} // namespace kelvor::bench

#endif
