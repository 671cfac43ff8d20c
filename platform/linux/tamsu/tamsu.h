/*
 * What the tamsu module exports to other kernel modules: numbered Virtual
 * netlink channels, and a query about the message being delivered.
 */
#ifndef KELVOR_PLATFORM_LINUX_TAMSU_H
#define KELVOR_PLATFORM_LINUX_TAMSU_H

#include <linux/types.h>

/* Called once per message that arrives on the channel, in process context,
 * with the address of the whole message; it stays valid for the call only. */
/* Also in platform/platform.h: one typedef per name in C89. */
#ifndef VIRTUAL_NETLINK_RCV_FN_DEFINED
#define VIRTUAL_NETLINK_RCV_FN_DEFINED
typedef int (*virtual_netlink_rcv_fn)(void *msg);
#endif

/* 0, -EINVAL (bad channel or no callback) or -EBUSY (channel taken). The
 * registration ends when the module holding rcv goes, if not before. */
int virtual_netlink_regist(int channel, virtual_netlink_rcv_fn rcv);

/* Sends len bytes of msg to the socket with port id portid; during a
 * delivery from that socket in this task, as a reply stamped with the
 * request's sequence number. Never sleeps; done with msg on return. 0 or a
 * negative errno; -EINVAL for port id 0 (the kernel's own socket). */
int virtual_netlink_send(uint32_t portid, void *msg, int len);

/* 0, or -EINVAL/-ENOENT. On return no callback of the channel is running
 * and none will be called. */
int virtual_netlink_unregist(int channel);

/* Optional query, found with symbol_get: length and attested sender port id
 * of msg while it is being delivered to a callback. 0, or -1 when msg is
 * not a message being delivered. */
int virtual_netlink_msg_info(const void *msg, uint32_t *len,
			     uint32_t *sender_portid);

#endif
