/*
 * tamsu: the Virtual netlink service of platform/virtual_netlink.h. Kernel
 * modules register a receive callback on a numbered channel; user space
 * reaches the channels through the generic netlink family of tamsu_genl.h
 * (requests and answers as listed there), and modules answer with
 * virtual_netlink_send to the sender's port id.
 */
#define pr_fmt(fmt) KBUILD_MODNAME ": " fmt

#include <linux/atomic.h>
#include <linux/errno.h>
#include <linux/hardirq.h>
#include <linux/kernel.h>
#include <linux/list.h>
#include <linux/module.h>
#include <linux/moduleparam.h>
#include <linux/notifier.h>
#include <linux/rwsem.h>
#include <linux/sched.h>
#include <linux/spinlock.h>
#include <linux/version.h>
#include <net/genetlink.h>
#include <net/net_namespace.h>

#include "platform/virtual_netlink.h"
#include "tamsu_genl.h"

/* The package's version, given by the build (platform/linux/Kbuild). */
#ifndef KELVOR_VERSION
#error "KELVOR_VERSION unset: give it, or build beside debian/changelog"
#endif

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Virtual netlink channels over generic netlink");
MODULE_VERSION(KELVOR_VERSION);

/* A delivery holds the semaphore shared for the whole callback, so that
 * unregistering (exclusive) waits for the callbacks in flight. */
static DECLARE_RWSEM(tamsu_channels_sem);
static virtual_netlink_rcv_fn tamsu_channels[TAMSU_CHANNELS];

/* The requests now being delivered, one per delivering task, for
 * virtual_netlink_msg_info and for stamping replies with their request's
 * sequence number. */
struct tamsu_delivery {
	struct list_head node;
	const void *msg;
	u32 len;
	u32 portid; /* attested by netlink, not by the sender */
	u32 seq;
	const struct task_struct *task;
};
static LIST_HEAD(tamsu_deliveries);
static DEFINE_SPINLOCK(tamsu_deliveries_lock);

#ifdef TAMSU_DELIVERY_STATS
/* Test builds (KELVOR_TEST_MODULES=1): deliveries now in a callback, and the
 * most seen at once, which the read-only parameter most_in_flight shows
 * (that two CPUs were in callbacks together). */
static atomic_t tamsu_in_flight = ATOMIC_INIT(0);
static atomic_t tamsu_in_flight_max = ATOMIC_INIT(0);

static void tamsu_count_in(void)
{
	int now = atomic_inc_return(&tamsu_in_flight);
	int max = atomic_read(&tamsu_in_flight_max);

	while (now > max) {
		int seen = atomic_cmpxchg(&tamsu_in_flight_max, max, now);

		if (seen == max)
			break;
		max = seen;
	}
}

static void tamsu_count_out(void)
{
	atomic_dec(&tamsu_in_flight);
}

static int tamsu_most_in_flight_get(char *buf, const struct kernel_param *kp)
{
	return sprintf(buf, "%d\n", atomic_read(&tamsu_in_flight_max));
}

static const struct kernel_param_ops tamsu_most_in_flight_ops = {
	.get = tamsu_most_in_flight_get,
};

module_param_cb(most_in_flight, &tamsu_most_in_flight_ops, NULL, 0444);
#else
static inline void tamsu_count_in(void)
{
}

static inline void tamsu_count_out(void)
{
}
#endif

/* Where the kernel versions differ. Before 3.13 the core links the ops into
 * a list, so they are not const; from 4.10 the family carries its ops.
 * Extended acks (4.12) and the missing-attribute report (6.0) are told by
 * their macros. Before 4.11 a task is told apart from interrupts by hand. */
#if LINUX_VERSION_CODE < KERNEL_VERSION(3, 13, 0)
#define TAMSU_OPS_CONST
#else
#define TAMSU_OPS_CONST const
#endif

#ifdef GENL_SET_ERR_MSG
#define TAMSU_ERR_MSG(info, msg) GENL_SET_ERR_MSG(info, msg)
#else
#define TAMSU_ERR_MSG(info, msg) ((void)(info))
#endif

/* True when the request lacks the attribute, which the ack then names
 * where the kernel can. */
#ifdef NL_REQ_ATTR_CHECK
#define TAMSU_ATTR_MISSING(info, tb, type)                                     \
	NL_REQ_ATTR_CHECK((info)->extack, NULL, tb, type)
#else
#define TAMSU_ATTR_MISSING(info, tb, type) (!(tb)[type])
#endif

#ifndef in_task
#define in_task() (!in_irq() && !in_serving_softirq() && !in_nmi())
#endif

static int tamsu_send_doit(struct sk_buff *skb, struct genl_info *info);

static TAMSU_OPS_CONST struct genl_ops tamsu_ops[] = {
	{
		.cmd = TAMSU_CMD_SEND,
		.flags = GENL_ADMIN_PERM,
		.doit = tamsu_send_doit,
	},
};

/* No policy and no maxattr, so the core parses nothing: tamsu_parse reads
 * the request itself. */
static struct genl_family tamsu_family = {
#if LINUX_VERSION_CODE < KERNEL_VERSION(4, 10, 0)
	.id = GENL_ID_GENERATE,
#else
	.module = THIS_MODULE,
	.ops = tamsu_ops,
	.n_ops = ARRAY_SIZE(tamsu_ops),
#endif
#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 1, 0)
	/* From 6.1 the core checks the header of the commands from this one
	 * on, and gives those without a policy one that refuses every
	 * attribute: none of ours (tamsu_parse checks the header alike). */
	.resv_start_op = TAMSU_CMD_SEND + 1,
#endif
	.name = TAMSU_GENL_NAME,
	.version = TAMSU_GENL_VERSION,
	/* Requests are delivered concurrently, not under the genl mutex: the
	 * channel semaphore is all a delivery needs, and a slow callback then
	 * stalls no other family. Every kernel from 3.10 has the flag. */
	.parallel_ops = true,
};

static int tamsu_register_family(void)
{
#if LINUX_VERSION_CODE < KERNEL_VERSION(4, 10, 0)
	return genl_register_family_with_ops(&tamsu_family, tamsu_ops,
					     ARRAY_SIZE(tamsu_ops));
#else
	return genl_register_family(&tamsu_family);
#endif
}

/* Calls the channel's callback with the message, listed as being delivered
 * by this task; the semaphore is held shared. */
static int tamsu_deliver(virtual_netlink_rcv_fn rcv, struct nlattr *msg_attr,
			 struct genl_info *info)
{
	struct tamsu_delivery d = {
		.msg = nla_data(msg_attr),
		.len = nla_len(msg_attr),
		.portid = info->snd_portid,
		.seq = info->snd_seq,
		.task = current,
	};
	int result;

	spin_lock_bh(&tamsu_deliveries_lock);
	list_add(&d.node, &tamsu_deliveries);
	spin_unlock_bh(&tamsu_deliveries_lock);

	tamsu_count_in();
	result = rcv(nla_data(msg_attr));
	tamsu_count_out();

	spin_lock_bh(&tamsu_deliveries_lock);
	list_del(&d.node);
	spin_unlock_bh(&tamsu_deliveries_lock);
	return result;
}

/* The netlink flags a request may carry (those 6.1's core allows). */
#define TAMSU_REQUEST_FLAGS (NLM_F_REQUEST | NLM_F_ACK | NLM_F_ECHO)

/* Reads a request's header and attributes into tb (null-filled, of
 * TAMSU_ATTR_MAX + 1 entries): 0, or the request's ack. Read here rather
 * than by a policy, so that a malformed request gets one answer on every
 * kernel and writes nothing to the kernel log: the core's parser warns of
 * bad lengths and leftover bytes, and 3.10's lets an 8-byte channel and
 * leftover bytes through. */
static int tamsu_parse(struct genl_info *info, struct nlattr **tb)
{
	struct nlattr *nla;
	int rem;

	if (info->genlhdr->reserved ||
	    (info->nlhdr->nlmsg_flags & ~TAMSU_REQUEST_FLAGS)) {
		TAMSU_ERR_MSG(info,
			      "ambiguous or reserved bits set in the header");
		return -EINVAL;
	}
	nlmsg_for_each_attr(nla, info->nlhdr, GENL_HDRLEN, rem) {
		/* Flag bits (NLA_F_NESTED) make a type unknown too. */
		if (nla->nla_type != TAMSU_ATTR_CHANNEL &&
		    nla->nla_type != TAMSU_ATTR_MSG) {
			TAMSU_ERR_MSG(info, "unknown attribute type");
			return -EINVAL;
		}
		tb[nla->nla_type] = nla; /* of a repeated one, the last */
	}
	if (rem > 0) {
		TAMSU_ERR_MSG(info, "bytes leftover after parsing attributes");
		return -EINVAL;
	}
	if (TAMSU_ATTR_MISSING(info, tb, TAMSU_ATTR_CHANNEL)) {
		TAMSU_ERR_MSG(info, "missing attribute: channel");
		return -EINVAL;
	}
	if (TAMSU_ATTR_MISSING(info, tb, TAMSU_ATTR_MSG)) {
		TAMSU_ERR_MSG(info, "missing attribute: message");
		return -EINVAL;
	}
	if (nla_len(tb[TAMSU_ATTR_CHANNEL]) != sizeof(u32)) {
		TAMSU_ERR_MSG(info, "channel attribute not of 4 bytes");
		return -EINVAL;
	}
	if (nla_get_u32(tb[TAMSU_ATTR_CHANNEL]) >= TAMSU_CHANNELS) {
		TAMSU_ERR_MSG(info, "channel out of range");
		return -ERANGE;
	}
	return 0;
}

/* A request from user space: what is returned here is its ack. */
static int tamsu_send_doit(struct sk_buff *skb, struct genl_info *info)
{
	struct nlattr *tb[TAMSU_ATTR_MAX + 1] = { NULL };
	virtual_netlink_rcv_fn rcv;
	int result = tamsu_parse(info, tb);

	if (result)
		return result;
	down_read(&tamsu_channels_sem);
	rcv = tamsu_channels[nla_get_u32(tb[TAMSU_ATTR_CHANNEL])];
	if (rcv)
		result = tamsu_deliver(rcv, tb[TAMSU_ATTR_MSG], info);
	up_read(&tamsu_channels_sem);

	if (!rcv) {
		TAMSU_ERR_MSG(info, "no callback registered on the channel");
		return -ECONNREFUSED;
	}
	if (result) {
		TAMSU_ERR_MSG(info,
			      "the channel's callback refused the message");
		return -EBADMSG;
	}
	return 0;
}

int virtual_netlink_regist(int channel, virtual_netlink_rcv_fn rcv)
{
	int err = 0;

	if (channel < 0 || channel >= TAMSU_CHANNELS || !rcv)
		return -EINVAL;
	down_write(&tamsu_channels_sem);
	if (tamsu_channels[channel])
		err = -EBUSY;
	else
		tamsu_channels[channel] = rcv;
	up_write(&tamsu_channels_sem);
	return err;
}
EXPORT_SYMBOL(virtual_netlink_regist);

int virtual_netlink_unregist(int channel)
{
	int err = 0;

	if (channel < 0 || channel >= TAMSU_CHANNELS)
		return -EINVAL;
	down_write(&tamsu_channels_sem);
	if (tamsu_channels[channel])
		tamsu_channels[channel] = NULL;
	else
		err = -ENOENT;
	up_write(&tamsu_channels_sem);
	return err;
}
EXPORT_SYMBOL(virtual_netlink_unregist);

/* The sequence number of the request this task is delivering to portid,
 * or 0: a send belongs to the delivery running in the same task. */
static u32 tamsu_reply_seq(u32 portid)
{
	struct tamsu_delivery *d;
	u32 seq = 0;

	if (!in_task())
		return 0;
	spin_lock_bh(&tamsu_deliveries_lock);
	list_for_each_entry(d, &tamsu_deliveries, node) {
		if (d->task == current) {
			if (d->portid == portid)
				seq = d->seq;
			break;
		}
	}
	spin_unlock_bh(&tamsu_deliveries_lock);
	return seq;
}

/* Callers may hold a spin lock with bottom halves off: nothing here sleeps.
 * Port id 0 is the kernel's own socket, which would handle the message in
 * this call, under generic netlink's sleeping locks: refused. The family is
 * not namespace-aware, so port ids are those of init_net. */
int virtual_netlink_send(uint32_t portid, void *msg, int len)
{
	struct sk_buff *skb;
	void *hdr;

	if (!portid || !msg || len < 0 || len > TAMSU_MSG_MAX)
		return -EINVAL;
	skb = genlmsg_new(nla_total_size(len), GFP_ATOMIC);
	if (!skb)
		return -ENOMEM;
	hdr = genlmsg_put(skb, 0, tamsu_reply_seq(portid), &tamsu_family, 0,
			  TAMSU_CMD_DELIVER);
	if (!hdr || nla_put(skb, TAMSU_ATTR_MSG, len, msg)) {
		nlmsg_free(skb);
		return -EMSGSIZE;
	}
	genlmsg_end(skb, hdr);
	return genlmsg_unicast(&init_net, skb, portid);
}
EXPORT_SYMBOL(virtual_netlink_send);

/* GPL-only: symbol_get finds only those on recent kernels. */
int virtual_netlink_msg_info(const void *msg, uint32_t *len,
			     uint32_t *sender_portid)
{
	struct tamsu_delivery *d;
	int ret = -1;

	spin_lock_bh(&tamsu_deliveries_lock);
	list_for_each_entry(d, &tamsu_deliveries, node) {
		if (d->msg == msg) {
			*len = d->len;
			*sender_portid = d->portid;
			ret = 0;
			break;
		}
	}
	spin_unlock_bh(&tamsu_deliveries_lock);
	return ret;
}
EXPORT_SYMBOL_GPL(virtual_netlink_msg_info);

/* A module going away (unloaded, or its init failed) with channels still
 * registered to its code: they are dropped, so its callbacks are never
 * called once it is gone; the deliveries in flight are waited for. */
static int tamsu_module_event(struct notifier_block *nb, unsigned long event,
			      void *data)
{
	struct module *mod = data;
	int channel, first = -1, dropped = 0;

	if (event != MODULE_STATE_GOING)
		return NOTIFY_DONE;
	down_write(&tamsu_channels_sem);
	for (channel = 0; channel < TAMSU_CHANNELS; channel++) {
		unsigned long fn = (unsigned long)tamsu_channels[channel];

		if (!fn || !(within_module_core(fn, mod) ||
			     within_module_init(fn, mod)))
			continue;
		tamsu_channels[channel] = NULL;
		if (!dropped++)
			first = channel;
	}
	up_write(&tamsu_channels_sem);
	if (dropped)
		pr_warn("%s went with %d channel(s) registered (first %d): dropped\n",
			mod->name, dropped, first);
	return NOTIFY_OK;
}

static struct notifier_block tamsu_module_nb = {
	.notifier_call = tamsu_module_event,
};

static int __init tamsu_init(void)
{
	int err = register_module_notifier(&tamsu_module_nb);

	if (err)
		return err;
	err = tamsu_register_family();
	if (err)
		unregister_module_notifier(&tamsu_module_nb);
	return err;
}

/* Modules using our exports hold a reference, so every channel is gone by
 * now; unregistering the family waits for requests in flight. */
static void __exit tamsu_exit(void)
{
	genl_unregister_family(&tamsu_family);
	unregister_module_notifier(&tamsu_module_nb);
}

module_init(tamsu_init);
module_exit(tamsu_exit);
