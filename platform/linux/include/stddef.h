/* In the kernel build of the glue, <stddef.h> means the kernel's own. */
#ifndef KELVOR_LINUX_STDDEF_H
#define KELVOR_LINUX_STDDEF_H
#include <linux/stddef.h>
#include <linux/types.h>
#endif
