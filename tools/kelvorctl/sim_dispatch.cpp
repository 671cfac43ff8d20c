#include "tools/kelvorctl/sim_dispatch.h"

#include <cstring>
#include <string>

#include "channel/header.h"
#include "platform/host/host.h"

namespace kelvorctl {
namespace {

std::optional<int> processor_result;

} // namespace

void sim_processor_reset() {
    processor_result.reset();
}

std::optional<int> sim_processor_result() {
    return processor_result;
}

} // namespace kelvorctl

// Reserved names: these are the symbols that ld --wrap gives the wrapper and
// the wrapped function.
extern "C" int __real_VLAN_DRV_Process_Command(const void *msg);

extern "C" int __wrap_VLAN_DRV_Process_Command(const void *msg) {
    kelvor::MsgHeader h;
    std::memcpy(&h, msg, sizeof h); // the channel has checked that it is there
    kelvor::host::trace("dispatched", "msg_type " + std::to_string(h.msg_type) + ", command " +
                                          std::to_string(h.command) +
                                          " -> VLAN_DRV_Process_Command");
    const int result = __real_VLAN_DRV_Process_Command(msg);
    kelvor::host::trace("processed", "VLAN_DRV_Process_Command returned " + std::to_string(result));
    kelvorctl::processor_result = result;
    return result;
}
