/*
 * kelvor in a Linux kernel: module metadata, the parameter, init and exit,
 * the exports, and the platform services of platform/platform.h on kernel
 * services and tamsu's (platform/virtual_netlink.h). The module itself is
 * the C++ code of core/, channel/, vlan_drv/ and utl/; core/module.h says
 * what the macros here declare.
 */
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/moduleparam.h>
#include <linux/printk.h>
#include <linux/slab.h>
#include <linux/spinlock.h>

#include "core/module.h"
#ifdef KELVOR_LOCK_STATS
#include "platform/linux/lockstat/lockstat.h"
#endif
#include "platform/platform.h"
#include "platform/virtual_netlink.h"
#include "vlan_drv/vlan_drv.h"

/* The package's version, given by the build (platform/linux/Kbuild). */
#ifndef KELVOR_VERSION
#error "KELVOR_VERSION unset: give it, or build beside debian/changelog"
#endif

MODULE_LICENSE(KELVOR_LICENSE);
MODULE_DESCRIPTION("kelvor: switch command channel and utility library");
MODULE_VERSION(KELVOR_VERSION);

#define KELVOR_PARAM(name, mode) module_param(name, int, mode);
KELVOR_PARAMS(KELVOR_PARAM)

#define KELVOR_EXPORT(symbol) EXPORT_SYMBOL(symbol);
KELVOR_EXPORTS(KELVOR_EXPORT)

/* tamsu's optional message query; null when this tamsu has none. */
static int (*kelvor_msg_info)(const void *msg, uint32_t *len,
			      uint32_t *sender_portid);

static int __init kelvor_init(void)
{
	kelvor_msg_info = symbol_get(virtual_netlink_msg_info);
	return kelvor_core_init();
}

static void __exit kelvor_exit(void)
{
	kelvor_core_exit(); /* no callback runs after this */
	if (kelvor_msg_info)
		symbol_put(virtual_netlink_msg_info);
	kelvor_msg_info = NULL;
}

module_init(kelvor_init);
module_exit(kelvor_exit);

static spinlock_t kelvor_nl_lock; /* set up by plat_lock_init */

void plat_lock_init(void)
{
	spin_lock_init(&kelvor_nl_lock);
}

#ifdef KELVOR_LOCK_STATS
atomic_t kelvor_lock_contended = ATOMIC_INIT(0);
EXPORT_SYMBOL_GPL(kelvor_lock_contended);
#endif

void plat_lock_bh(void)
{
#ifdef KELVOR_LOCK_STATS
	if (spin_trylock_bh(&kelvor_nl_lock))
		return;
	atomic_inc(&kelvor_lock_contended);
#endif
	spin_lock_bh(&kelvor_nl_lock);
}

void plat_unlock_bh(void)
{
	spin_unlock_bh(&kelvor_nl_lock);
}

void *plat_zalloc_atomic(size_t size)
{
	return kzalloc(size, GFP_ATOMIC);
}

void plat_free(void *p)
{
	kfree(p);
}

/* No level prefix: the line goes out at the default level. */
void plat_printk(const char *fmt, ...)
{
	va_list args;

	va_start(args, fmt);
	vprintk(fmt, args);
	va_end(args);
}

int plat_msg_info(const void *msg, uint32_t *len, uint32_t *sender_portid)
{
	if (!kelvor_msg_info)
		return -1;
	return kelvor_msg_info(msg, len, sender_portid);
}
