#include "core/module.h"

#include "channel/channel.h"

namespace {
constexpr int kDebugDefault = 0;
} // namespace

extern "C" {

int kelvor_debug = kDebugDefault;

int kelvor_core_init(void) {
    kelvor::kelvor_nl_init();
    return 0;
}

void kelvor_core_exit(void) {
    kelvor::kelvor_nl_exit();
}

} // extern "C"

namespace {

constexpr plat_param_int kParams[] = {
    {"kelvor_debug", &kelvor_debug, 0640, kDebugDefault},
};

constexpr const char *kExports[] = {"VLAN_DRV_Init", "VLAN_DRV_Process_Command"};

} // namespace

extern "C" constexpr plat_module kelvor_module = {
    "kelvor",
    "GPL",
    "tamsu",
    kParams,
    sizeof(kParams) / sizeof(kParams[0]),
    kelvor_core_init,
    kelvor_core_exit,
    kExports,
    sizeof(kExports) / sizeof(kExports[0]),
};
