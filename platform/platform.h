/*
 * The services kelvor takes from its surroundings: the kernel (lock, heap,
 * log) and the tamsu module (Virtual netlink). Module code includes this and
 * <stdint.h>/<stddef.h> only. Two implementations: platform/host (user space,
 * for tests, tools and the simulator) and platform/linux (a real kernel).
 *
 * Plain C so that the kernel glue can implement it; every symbol here is an
 * undefined symbol of the module object (tests/freestanding/allowlist-common.txt).
 */
#ifndef KELVOR_PLATFORM_PLATFORM_H
#define KELVOR_PLATFORM_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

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

/* --- Virtual netlink service of the tamsu module ------------------------ */

/* Receive callback: called once per message that arrives on the channel, with
 * the address of the whole message. The message belongs to the service and
 * stays valid and unchanged for the length of the call only. */
/* Also in platform/linux/tamsu/tamsu.h; C89 allows one typedef per name
 * (and 3.10's genksyms crashes on a repeat). */
#ifndef VIRTUAL_NETLINK_RCV_FN_DEFINED
#define VIRTUAL_NETLINK_RCV_FN_DEFINED
typedef int (*virtual_netlink_rcv_fn)(void *msg);
#endif

/* 0 when the channel is now registered to rcv; negative when refused (for
 * example, the channel is already taken). */
int virtual_netlink_regist(int channel, virtual_netlink_rcv_fn rcv);

/* Sends len bytes of msg to the user-space endpoint with port id portid.
 * Does not sleep and is done with msg when it returns. 0 or negative (port
 * id 0 names no endpoint: -EINVAL). */
int virtual_netlink_send(uint32_t portid, void *msg, int len);

/* After it returns, rcv is never called again for this channel. */
int virtual_netlink_unregist(int channel);

/* Optional service query about the message now being delivered to a receive
 * callback: its received length in bytes and the port id of the endpoint
 * that really sent it. 0 with both filled in, or -1 when the service offers
 * no such query or msg is not a message it is delivering. */
int plat_msg_info(const void *msg, uint32_t *len, uint32_t *sender_portid);

#ifdef __cplusplus
}
#endif

#endif
