/*
 * The generic netlink family through which user space reaches the tamsu
 * Virtual netlink service. Shared by the tamsu module and the user-space
 * client, so it holds constants only.
 *
 * Request (TAMSU_CMD_SEND, user to kernel, CAP_NET_ADMIN only): the channel
 * number and one raw message. The service delivers the message to the
 * channel's receive callback, then acknowledges; a request that is missing
 * an attribute, carries one of the wrong size, or names a channel with no
 * callback is refused with an error and never reaches a callback.
 *
 * Delivery (TAMSU_CMD_DELIVER, kernel to user): one message that a module
 * sent to the receiving socket's port id.
 */
#ifndef KELVOR_PLATFORM_LINUX_TAMSU_GENL_H
#define KELVOR_PLATFORM_LINUX_TAMSU_GENL_H

#define TAMSU_GENL_NAME "tamsu"
#define TAMSU_GENL_VERSION 1

/* Largest message in a request or a delivery, in bytes: what one netlink
 * attribute carries (its 16-bit length includes a 4-byte header). */
#define TAMSU_MSG_MAX 65531

/* Channels are numbered 0 to TAMSU_CHANNELS - 1. */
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
