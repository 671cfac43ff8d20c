/*
 * Test builds of kelvor.ko (KELVOR_TEST_MODULES=1): how often taking the
 * channel lock found it held, which kelvor_lockstat_test shows.
 */
#ifndef KELVOR_PLATFORM_LINUX_LOCKSTAT_H
#define KELVOR_PLATFORM_LINUX_LOCKSTAT_H

#include <linux/atomic.h>

extern atomic_t kelvor_lock_contended;

#endif
