/*
 * What a loadable module declares to the kernel: name, licence, dependency,
 * int parameters, init, exit and exported symbols. In a real kernel the glue
 * in platform/linux says the same with MODULE_LICENSE, module_param, ...;
 * the host loader (platform/host/loader.h) reads it from this record.
 */
#ifndef KELVOR_PLATFORM_MODULE_H
#define KELVOR_PLATFORM_MODULE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct plat_param_int {
    const char *name;
    int *value;
    uint32_t mode; /* permission bits of the per-module parameter file */
    int initial;   /* the value in the module image, where every load starts */
};

struct plat_module {
    const char *name;
    const char *license;
    const char *depends;
    const struct plat_param_int *params;
    uint32_t param_count;
    int (*init)(void);
    void (*exit)(void);
    const char *const *exports; /* plain exports, open to every module */
    uint32_t export_count;
};

#ifdef __cplusplus
}
#endif

#endif
