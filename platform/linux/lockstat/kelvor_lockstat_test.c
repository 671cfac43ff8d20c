/*
 * Test module for the kernel test: shows, as its read-only parameter
 * "contended", how often a test build of kelvor.ko found its channel lock
 * taken by a delivery on another CPU.
 */
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/moduleparam.h>

#include "lockstat.h"

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("kelvor test: contended acquisitions of kelvor's lock");

static int kelvor_lockstat_get(char *buf, const struct kernel_param *kp)
{
	return sprintf(buf, "%d\n", atomic_read(&kelvor_lock_contended));
}

static const struct kernel_param_ops kelvor_lockstat_ops = {
	.get = kelvor_lockstat_get,
};

module_param_cb(contended, &kelvor_lockstat_ops, NULL, 0444);
