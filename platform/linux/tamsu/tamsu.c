/*
 * tamsu: the Virtual netlink service. Kernel modules register a receive
 * callback on a numbered channel; user space reaches the channels through
 * the generic netlink family of tamsu_genl.h, and modules answer with
 * virtual_netlink_send to the sender's port id.
 */
#include <linux/atomic.h>
#include <linux/errno.h>
#include <linux/kernel.h>
#include <linux/list.h>
#include <linux/module.h>
#include <linux/rwsem.h>
#include <linux/spinlock.h>
#include <linux/version.h>
#include <net/genetlink.h>
#include <net/net_namespace.h>

#include "tamsu.h"
#include "tamsu_genl.h"

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Virtual netlink channels over generic netlink");

/* A delivery holds the semaphore shared for the whole callback, so that
 * unregistering (exclusive) waits for the callbacks in flight. */
static DECLARE_RWSEM(tamsu_channels_sem);
static virtual_netlink_rcv_fn tamsu_channels[TAMSU_CHANNELS];

/* The messages now being delivered, for virtual_netlink_msg_info. */
struct tamsu_delivery {
	struct list_head node;
	const void *msg;
	u32 len;
	u32 portid;
};
static LIST_HEAD(tamsu_deliveries);
static DEFINE_SPINLOCK(tamsu_deliveries_lock);

/* Deliveries now in their callback, and the most seen at once (told at
 * unload: that two CPUs were in a callback together). */
static atomic_t tamsu_in_flight = ATOMIC_INIT(0);
static atomic_t tamsu_in_flight_max = ATOMIC_INIT(0);

static int tamsu_send_doit(struct sk_buff *skb, struct genl_info *info);

static const struct nla_policy tamsu_policy[TAMSU_ATTR_MAX + 1] = {
	[TAMSU_ATTR_CHANNEL] = { .type = NLA_U32 },
	[TAMSU_ATTR_MSG] = { .type = NLA_BINARY, .len = TAMSU_MSG_MAX },
};

/* Where the generic netlink API differs between kernel versions. Before
 * 3.13 the core links the ops into a list, so they are not const; from 4.10
 * the family carries its ops; from 5.2 it carries the policy. */
#if LINUX_VERSION_CODE < KERNEL_VERSION(3, 13, 0)
#define TAMSU_OPS_CONST
#else
#define TAMSU_OPS_CONST const
#endif

static TAMSU_OPS_CONST struct genl_ops tamsu_ops[] = {
	{
		.cmd = TAMSU_CMD_SEND,
		.flags = GENL_ADMIN_PERM,
		.doit = tamsu_send_doit,
#if LINUX_VERSION_CODE < KERNEL_VERSION(5, 2, 0)
		.policy = tamsu_policy,
#endif
	},
};

static struct genl_family tamsu_family = {
#if LINUX_VERSION_CODE < KERNEL_VERSION(4, 10, 0)
	.id = GENL_ID_GENERATE,
#else
	.module = THIS_MODULE,
	.ops = tamsu_ops,
	.n_ops = ARRAY_SIZE(tamsu_ops),
#endif
#if LINUX_VERSION_CODE >= KERNEL_VERSION(5, 2, 0)
	.policy = tamsu_policy,
#endif
	.name = TAMSU_GENL_NAME,
	.version = TAMSU_GENL_VERSION,
	.maxattr = TAMSU_ATTR_MAX,
	/* Requests are delivered concurrently, not under the genl mutex: the
	 * channel semaphore is all a delivery needs, and a slow callback then
	 * stalls no other family. Every kernel from 3.10 has the flag. */
	.parallel_ops = true,
};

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

static int tamsu_register_family(void)
{
#if LINUX_VERSION_CODE < KERNEL_VERSION(4, 10, 0)
	return genl_register_family_with_ops(&tamsu_family, tamsu_ops,
					     ARRAY_SIZE(tamsu_ops));
#else
	return genl_register_family(&tamsu_family);
#endif
}

/* A request from user space: the policy has checked the attributes' types
 * and sizes; a refusal here goes back as the request's error reply. */
static int tamsu_send_doit(struct sk_buff *skb, struct genl_info *info)
{
	struct nlattr *channel_attr = info->attrs[TAMSU_ATTR_CHANNEL];
	struct nlattr *msg_attr = info->attrs[TAMSU_ATTR_MSG];
	struct tamsu_delivery d;
	virtual_netlink_rcv_fn rcv;
	u32 channel;

	if (!channel_attr || !msg_attr)
		return -EINVAL;
	if (nla_len(msg_attr) > TAMSU_MSG_MAX)
		return -EMSGSIZE;
	channel = nla_get_u32(channel_attr);
	if (channel >= TAMSU_CHANNELS)
		return -EINVAL;

	down_read(&tamsu_channels_sem);
	rcv = tamsu_channels[channel];
	if (!rcv) {
		up_read(&tamsu_channels_sem);
		return -ENOENT;
	}
	d.msg = nla_data(msg_attr);
	d.len = nla_len(msg_attr);
	d.portid =
		info->snd_portid; /* attested by netlink, not by the sender */
	spin_lock_bh(&tamsu_deliveries_lock);
	list_add(&d.node, &tamsu_deliveries);
	spin_unlock_bh(&tamsu_deliveries_lock);

	tamsu_count_in();
	rcv(nla_data(msg_attr)); /* its result is the module's own business */
	atomic_dec(&tamsu_in_flight);

	spin_lock_bh(&tamsu_deliveries_lock);
	list_del(&d.node);
	spin_unlock_bh(&tamsu_deliveries_lock);
	up_read(&tamsu_channels_sem);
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

/* Callers may hold a spin lock with bottom halves off: nothing here sleeps.
 * The family is not namespace-aware, so port ids are those of init_net. */
int virtual_netlink_send(uint32_t portid, void *msg, int len)
{
	struct sk_buff *skb;
	void *hdr;

	if (!msg || len < 0 || len > TAMSU_MSG_MAX)
		return -EINVAL;
	skb = genlmsg_new(nla_total_size(len), GFP_ATOMIC);
	if (!skb)
		return -ENOMEM;
	hdr = genlmsg_put(skb, 0, 0, &tamsu_family, 0, TAMSU_CMD_DELIVER);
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
	list_for_each_entry(d, &tamsu_deliveries, node)
	{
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

static int __init tamsu_init(void)
{
	return tamsu_register_family();
}

/* Modules using our exports hold a reference, so every channel is gone by
 * now; unregistering the family waits for requests in flight. */
static void __exit tamsu_exit(void)
{
	genl_unregister_family(&tamsu_family);
	pr_info("tamsu: at most %d deliveries at once\n",
		atomic_read(&tamsu_in_flight_max));
}

module_init(tamsu_init);
module_exit(tamsu_exit);
