/*
 * Builds one constant record of the module's entry, exit, parameters and exports, its tables
 * expanded from the lists in core/module.h.
 */
#include "core/module.h"

#include "channel/channel.h"

namespace {
// KELVOR_PARAM_RECORD pastes _default onto the parameter's name, so each entry in KELVOR_PARAMS
// needs a constant named this way.
constexpr int kelvor_debug_default = 0;
} // namespace

extern "C" {

int kelvor_debug = kelvor_debug_default;

int kelvor_core_init(void) {
    kelvor::kelvor_nl_init();
    return 0;
}

void kelvor_core_exit(void) {
    kelvor::kelvor_nl_exit();
}

} // extern "C"

namespace {

// Each parameter's value in the module image, which every load starts from.
#define KELVOR_PARAM_RECORD(name, mode) {#name, &name, mode, name##_default},
constexpr plat_param_int kParams[] = {KELVOR_PARAMS(KELVOR_PARAM_RECORD)};

#define KELVOR_EXPORT_NAME(symbol) #symbol,
constexpr const char *kExports[] = {KELVOR_EXPORTS(KELVOR_EXPORT_NAME)};

} // namespace

// Filled by position, so the order must match plat_module's fields.
extern "C" constexpr plat_module kelvor_module = {
    "kelvor",
    KELVOR_LICENSE,
    "tamsu",
    kParams,
    sizeof(kParams) / sizeof(kParams[0]),
    kelvor_core_init,
    kelvor_core_exit,
    kExports,
    sizeof(kExports) / sizeof(kExports[0]),
};
