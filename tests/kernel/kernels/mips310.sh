# The device's own kernel: Linux 3.10.108 for qemu's malta board, MIPS32r2
# little-endian with two CPUs (MIPS MT SMP on a 34Kf). Its module-build tree
# and vmlinux come from ../shared/kernels/linux-3.10.108-malta beside the
# clone, or from KELVOR_MIPS310_KDIR and KELVOR_MIPS310_IMAGE.
# Variables: see x86_64.sh.
USER_ARCH=mipsel
CROSS_COMPILE=mipsel-linux-gnu-
MAKE_ARGS="ARCH=mips CROSS_COMPILE=$CROSS_COMPILE"
# One host thread for both CPUs: under qemu's multi-threaded TCG the 34Kf's
# two MT contexts lost a process or hung the guest in 5 of 20 runs (none in
# 24 single-threaded runs, where the CPUs still meet in kelvor's lock
# hundreds of times in 5 s).
QEMU='qemu-system-mipsel -M malta -cpu 34Kf -m 256 -accel tcg,thread=single'
CPUS=2
APPEND=
GUEST_TIMEOUT=900
SKIP='userns no user namespaces in this kernel (CONFIG_USER_NS is off)'

kernel_prepare() {
    "$KELVOR_ROOT/scripts/deps" cross
    . "$KELVOR_ROOT/tests/kernel/prebuilt.sh"
    prebuilt_kernel "$1" linux-3.10.108-malta KELVOR_MIPS310 "the device's kernel"
}
