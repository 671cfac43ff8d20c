// The simulator's view of the channel's dispatch. The channel discards the
// processor's result, so the tool's link wraps VLAN_DRV_Process_Command
// (ld --wrap): every call the channel makes passes through sim_dispatch.cpp,
// which traces "dispatched" and keeps the result for the request's report.
// The module code is the same as in every other build.
#ifndef KELVOR_TOOLS_KELVORCTL_SIM_DISPATCH_H
#define KELVOR_TOOLS_KELVORCTL_SIM_DISPATCH_H

#include <optional>

namespace kelvorctl {

void sim_processor_reset();
// The result of the last VLAN_DRV_Process_Command call since the reset;
// nullopt when the channel did not call it.
std::optional<int> sim_processor_result();

} // namespace kelvorctl

#endif
