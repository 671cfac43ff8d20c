# The device's kernel with the kernel's debug checkers: Linux 3.10.108 for
# qemu's malta board as in mips310.sh, with lockdep, the atomic-sleep
# checks, RCU proving, kmemleak, object, list and slab debugging and
# failslab. Its module-build tree and vmlinux come from
# ../shared/kernels/linux-3.10.108-malta-debug beside the clone, or from
# KELVOR_MIPS310DBG_KDIR and KELVOR_MIPS310DBG_IMAGE.
# Variables: see x86_64.sh.
. "$KELVOR_ROOT/tests/kernel/kernels/mips310.sh"
GUEST_TIMEOUT=1500
CHECKS='debug failslab'

kernel_prepare() {
    "$KELVOR_ROOT/scripts/deps" cross
    . "$KELVOR_ROOT/tests/kernel/prebuilt.sh"
    prebuilt_kernel "$1" linux-3.10.108-malta-debug KELVOR_MIPS310DBG \
        "the device's kernel with its debug checkers"
}
