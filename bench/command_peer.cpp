// The command path's baseline, built as kelvor's code is: with the kernel's
// flags beside the module for the target's counts, with the library's flags on
// the host.
#include "bench/inputs.h"
#include "channel/header.h"
#include "platform/platform.h"

namespace kelvor::bench {

int bench_baseline_rcv(void *msg) {
    uint16_t command;
    uint32_t portid;
    __builtin_memcpy(&command, static_cast<const uint8_t *>(msg) + 6, 2);
    __builtin_memcpy(&portid, static_cast<const uint8_t *>(msg) + 20, 4);
    const int size = command == 1 || command == 2 ? 92 : 36;
    void *reply = plat_zalloc_atomic(static_cast<size_t>(size));
    if (reply == nullptr)
        return -1;
    __builtin_memcpy(reply, msg, kMsgHeaderSize);
    virtual_netlink_send(portid, reply, size);
    plat_free(reply);
    return 0;
}

} // namespace kelvor::bench
