/*
 * Test module for the kernel test: another module calling kelvor's banner
 * export twice, which must put exactly two banner lines into the log.
 */
#include <linux/module.h>

#include "vlan_drv/vlan_drv.h"

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("kelvor test: calls VLAN_DRV_Init twice");

static int __init kelvor_banner_test_init(void)
{
	VLAN_DRV_Init();
	VLAN_DRV_Init();
	return 0;
}

static void __exit kelvor_banner_test_exit(void)
{
}

module_init(kelvor_banner_test_init);
module_exit(kelvor_banner_test_exit);
