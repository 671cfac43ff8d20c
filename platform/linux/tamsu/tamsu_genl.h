/*
 * The generic netlink family through which user space reaches the tamsu
 * Virtual netlink service (platform/virtual_netlink.h). Shared by the tamsu
 * module and user-space clients, so it holds constants only.
 *
 * Request (TAMSU_CMD_SEND, user to kernel, CAP_NET_ADMIN only): netlink
 * flags NLM_F_REQUEST, and NLM_F_ACK and NLM_F_ECHO at most; a generic
 * netlink header with reserved 0; then the two attributes, in either order
 * and nothing after them: TAMSU_ATTR_CHANNEL (exactly 4 bytes) and
 * TAMSU_ATTR_MSG (the message). Of a repeated attribute the last counts.
 * The service delivers the message to the channel's receive callback, then
 * acknowledges (ask with NLM_F_ACK). A refused request never reaches a
 * callback, and tamsu logs nothing about it. Requests from different
 * sockets are delivered in parallel.
 *
 * Delivery (TAMSU_CMD_DELIVER, kernel to user): one message that a module
 * sent to the receiving socket's port id. One sent while the callback
 * handles a request from that socket carries the request's nlmsg_seq (a
 * reply, queued before the acknowledgement); any other carries 0.
 *
 * The acknowledgement's error, negated as netlink has it (the numbers are
 * those of the kernel's architecture: MIPS has its own, e.g. EBADMSG 77),
 * and its extended-ack text, which kernels give from 4.12 (3.10: none).
 * tamsu's answers, the same on every kernel:
 *   0             delivered, and the callback returned 0 (whether or not
 *                 the module answered)
 *   EINVAL        malformed, with these texts:
 *                 "ambiguous or reserved bits set in the header": a
 *                   netlink flag but those above, or reserved not 0
 *                 "unknown attribute type": a type but 1 and 2 (flag bits
 *                   such as NLA_F_NESTED included)
 *                 "bytes leftover after parsing attributes": bytes after
 *                   the last attribute, or an attribute length past them
 *                 "missing attribute: channel", "... message" (from 6.0
 *                   the ack names its type, NLMSGERR_ATTR_MISS_TYPE)
 *                 "channel attribute not of 4 bytes"
 *   ERANGE        "channel out of range": TAMSU_CHANNELS or more
 *   ECONNREFUSED  "no callback registered on the channel"
 *   EBADMSG       "the channel's callback refused the message" (its
 *                 result was not 0)
 * Generic netlink's, for the family tamsu declares (one command, do only,
 * for CAP_NET_ADMIN, in the initial network namespace), before tamsu sees
 * the request:
 *   ENOENT        from any other network namespace (its family lookup
 *                 too): no such family
 *   EOPNOTSUPP    a command but TAMSU_CMD_SEND, to any sender (before
 *                 EPERM); NLM_F_DUMP, to one with CAP_NET_ADMIN
 *   EPERM         the sender lacks CAP_NET_ADMIN in the initial user
 *                 namespace
 *   EINVAL        a message too short for the generic netlink header
 * Netlink's own, on every kernel: a message without NLM_F_REQUEST is acked
 * 0 (with NLM_F_ACK) and never delivered; one whose nlmsg_len is below 16
 * or past the end of the datagram gets no acknowledgement at all. Where
 * kernels differ: 3.10 takes either bit of NLM_F_DUMP alone (NLM_F_ROOT,
 * NLM_F_MATCH; as NLM_F_REPLACE, NLM_F_EXCL too) for a dump, EOPNOTSUPP;
 * 6.1 passes them to tamsu, EINVAL.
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
