/*
 * The services kelvor takes from its surroundings: the kernel (lock, heap,
 * log) and the tamsu module, whose Virtual netlink channels
 * platform/virtual_netlink.h declares (included here). Module code includes
 * this and <stdint.h>/<stddef.h> only. Two implementations: platform/host
 * (user space, for tests, tools and the simulator) and platform/linux (a
 * real kernel).
 *
 * Plain C so that the kernel glue can implement it; every symbol here is an
 * undefined symbol of the module object (tests/freestanding/allowlist-common.txt).
 */
#ifndef KELVOR_PLATFORM_PLATFORM_H
#define KELVOR_PLATFORM_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

#include "platform/virtual_netlink.h"

#ifdef __cplusplus
extern "C" {
#endif

/* --- Kernel services ---------------------------------------------------- */

/* The channel's one spin lock, statically allocated by the platform.
 * plat_lock_init() leaves it unlocked; plat_lock_bh() takes it with bottom
 * halves disabled on the local CPU, plat_unlock_bh() releases it and
 * re-enables them. Never held across anything that sleeps. */
void plat_lock_init(void);
void plat_lock_bh(void);
void plat_unlock_bh(void);

/* Zero-filled allocation that never sleeps (GFP_ATOMIC); null when none can
 * be had. plat_free(null) does nothing. */
void *plat_zalloc_atomic(size_t size);
void plat_free(void *p);

/* One kernel log line, printk-style, at the default level (no level prefix).
 * Formats used: %s and %d. */
void plat_printk(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

/* --- Query of the Virtual netlink service ------------------------------- */

/* The service's query about the message now being delivered to a receive
 * callback (virtual_netlink_msg_info): its received length in bytes and the
 * port id of the endpoint that really sent it. 0 with both filled in, or -1
 * when the service offers no such query or msg is not a message it is
 * delivering. */
int plat_msg_info(const void *msg, uint32_t *len, uint32_t *sender_portid);

#ifdef __cplusplus
}
#endif

#endif
