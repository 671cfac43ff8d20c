/* In the kernel build of the glue, <stdint.h> means the kernel's own types
 * (platform/platform.h includes it; the kernel has no such header). */
#ifndef KELVOR_LINUX_STDINT_H
#define KELVOR_LINUX_STDINT_H
#include <linux/types.h>
#endif
