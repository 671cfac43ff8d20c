/*
 * Test module for the kernel test: registers a callback on channel 111 and
 * unloads without unregistering it, which tamsu must notice (one log line):
 * the channel is then free again, and a request on it is refused as one
 * with no callback. While loaded, a request on the channel is acked 0 when
 * tamsu refuses a send to port id 0, and refused when it does not.
 */
#include <linux/module.h>

#include "platform/virtual_netlink.h"

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("kelvor test: leaves channel 111 registered at unload");

#define KELVOR_FORGET_CHANNEL 111

/* Port id 0 is the kernel's own socket: a send there must be refused. */
static int kelvor_forget_rcv(void *msg)
{
	return virtual_netlink_send(0, msg, 1) == -EINVAL ? 0 : -1;
}

static int __init kelvor_forget_test_init(void)
{
	return virtual_netlink_regist(KELVOR_FORGET_CHANNEL, kelvor_forget_rcv);
}

static void __exit kelvor_forget_test_exit(void)
{
}

module_init(kelvor_forget_test_init);
module_exit(kelvor_forget_test_exit);
