/*
 * The Virtual netlink service that the tamsu module offers other kernel
 * modules: numbered channels, each with one receive callback, and sends to
 * user-space endpoints by their port id. Implemented by tamsu
 * (platform/linux/tamsu) in a kernel and by platform/host/service.cpp in
 * user space; called by kelvor's module code and glue. User space reaches
 * the channels through tamsu's generic netlink family, whose limits
 * (TAMSU_CHANNELS, TAMSU_MSG_MAX) and errors are in
 * platform/linux/tamsu/tamsu_genl.h.
 *
 * Plain C with <stdint.h> types only, so that the kernel (through
 * platform/linux/include), the host and the freestanding module code read
 * this one declaration. Errors are negative errno values.
 */
#ifndef KELVOR_PLATFORM_VIRTUAL_NETLINK_H
#define KELVOR_PLATFORM_VIRTUAL_NETLINK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Called once per message that arrives on the channel, with the address of
 * the whole message, in process context; messages from different senders
 * may be delivered on several CPUs at once. The message belongs to the
 * service, is only read, and stays valid and unchanged for the call only.
 * 0 accepts it; any other result refuses it, which its sender is told. */
typedef int (*virtual_netlink_rcv_fn)(void *msg);

/* 0 when the channel is now registered to rcv; -EINVAL for a channel
 * outside 0 to TAMSU_CHANNELS - 1 or a null rcv; -EBUSY when the channel
 * has a callback already. In a kernel the registration also ends when the
 * module holding rcv goes (tamsu then drops it and logs one line). */
int virtual_netlink_regist(int channel, virtual_netlink_rcv_fn rcv);

/* Sends len bytes of msg to the user-space endpoint with port id portid;
 * while a message from that endpoint is being delivered to a callback in
 * this task, as that request's reply. Never sleeps (the caller may hold a
 * spin lock with bottom halves off) and is done with msg when it returns.
 * 0; -EINVAL for port id 0 (the kernel's own socket), a null msg or len
 * outside 0 to TAMSU_MSG_MAX; -ECONNREFUSED when no endpoint has that port
 * id; -ENOMEM, or -EAGAIN when the endpoint's queue is full. */
int virtual_netlink_send(uint32_t portid, void *msg, int len);

/* 0; -EINVAL for a channel out of range; -ENOENT when it has no callback.
 * On return no callback of the channel is running and none will be called.
 * May sleep. */
int virtual_netlink_unregist(int channel);

/* Optional: a module finds it with symbol_get (GPL-only, which recent
 * kernels require of symbol_get). The received length in bytes and the
 * sender's port id, as netlink attests it, of msg while it is being
 * delivered to a callback: 0 with both set, or -1 when msg is not a message
 * being delivered. Module code asks through plat_msg_info (platform.h). */
int virtual_netlink_msg_info(const void *msg, uint32_t *len, uint32_t *sender_portid);

#ifdef __cplusplus
}
#endif

#endif
