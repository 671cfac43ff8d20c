/*
 * The generic netlink family through which user space reaches the tamsu
 * Virtual netlink service. Shared by the tamsu module and the user-space
 * client, so it holds constants only.
 *
 * Request (TAMSU_CMD_SEND, user to kernel, CAP_NET_ADMIN only): the channel
 * number and one raw message. The service delivers the message to the
 * channel's receive callback, then acknowledges (ask with NLM_F_ACK) with
 * one of the errors below; a malformed request never reaches a callback.
 * Requests from different sockets are delivered in parallel.
 *
 * Delivery (TAMSU_CMD_DELIVER, kernel to user): one message that a module
 * sent to the receiving socket's port id. One sent while the callback
 * handles a request from that socket carries the request's nlmsg_seq (a
 * reply); any other carries 0.
 *
 * The ack's error (negated, as netlink has it; the numbers are those of the
 * kernel's architecture: MIPS has its own, e.g. EBADMSG 77):
 *   0             delivered, and the callback returned 0 (whether or not
 *                 the module answered)
 *   EINVAL        malformed: an attribute missing (named where the kernel
 *                 reports missing attributes, 6.0 on; an extended-ack
 *                 message from 4.12), or the channel out of range on a
 *                 kernel whose policy carries no range (before 4.20)
 *   ERANGE        the channel out of range, from the policy's range check
 *                 (4.20 on; extended-ack message "integer out of range")
 *   ECONNREFUSED  no callback registered on the channel
 *   EBADMSG       the callback refused the message (non-zero result)
 *   EPERM         the sender lacks CAP_NET_ADMIN (generic netlink's check)
 *   ENOENT        no such family (generic netlink's answer)
 * Extended-ack messages come from 4.12 on; 3.10 has none.
 */
#ifndef KELVOR_PLATFORM_LINUX_TAMSU_GENL_H
#define KELVOR_PLATFORM_LINUX_TAMSU_GENL_H

#define TAMSU_GENL_NAME "tamsu"
#define TAMSU_GENL_VERSION 1

/* Largest message in a request or a delivery, in bytes: what one netlink
 * attribute carries (its 16-bit length includes a 4-byte header). */
#define TAMSU_MSG_MAX 65531

/* Channels are numbered 0 to TAMSU_CHANNELS - 1 (the policy's range). */
#define TAMSU_CHANNELS 256

enum tamsu_cmd {
	TAMSU_CMD_UNSPEC,
	TAMSU_CMD_SEND,
	TAMSU_CMD_DELIVER,
};

enum tamsu_attr {
	TAMSU_ATTR_UNSPEC,
	TAMSU_ATTR_CHANNEL, /* u32 */
	TAMSU_ATTR_MSG,	    /* binary, at most TAMSU_MSG_MAX bytes */
	__TAMSU_ATTR_MAX,
};
#define TAMSU_ATTR_MAX (__TAMSU_ATTR_MAX - 1)

#endif
