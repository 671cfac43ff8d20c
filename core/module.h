/*
 * The loadable module kelvor as the kernel sees it. Plain C: the kernel glue
 * (platform/linux/kelvor_glue.c) includes it, so the metadata below is said
 * once, for the glue's macros and for the record a loader reads.
 */
#ifndef KELVOR_CORE_MODULE_H
#define KELVOR_CORE_MODULE_H

#include "platform/module.h"

#define KELVOR_LICENSE "GPL"

/* The int parameters, X(variable, mode of its parameter file) each. */
#define KELVOR_PARAMS(X) X(kelvor_debug, 0640)

/* The plain exports, open to every module, X(symbol) each; they are
 * declared in vlan_drv/vlan_drv.h. */
#define KELVOR_EXPORTS(X) X(VLAN_DRV_Init) X(VLAN_DRV_Process_Command)

#ifdef __cplusplus
extern "C" {
#endif

/* The module's one parameter: default 0. Nothing reads it. */
extern int kelvor_debug;

/* Entry: brings channel 110 up. Always 0, whatever the registration gave. */
int kelvor_core_init(void);

/* Exit: takes channel 110 down. */
void kelvor_core_exit(void);

/* Name, licence, dependency, parameter, entry, exit and exports, for a
 * loader. */
extern const struct plat_module kelvor_module;

#ifdef __cplusplus
}
#endif

#endif
