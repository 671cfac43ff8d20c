// The loadable module kelvor as the kernel sees it.
#ifndef KELVOR_CORE_MODULE_H
#define KELVOR_CORE_MODULE_H

#include "platform/module.h"

extern "C" {
// The module's one parameter: int, default 0, mode 0640. Nothing reads it.
extern int kelvor_debug;

// Entry: brings channel 110 up. Always 0, whatever the registration gave.
int kelvor_core_init(void);

// Exit: takes channel 110 down.
void kelvor_core_exit(void);

// Name, licence, dependency, parameter, entry, exit and exports, for a loader.
extern const struct plat_module kelvor_module;
}

#endif
