# A debug x86-64 kernel built here from Debian's linux-source-6.1 (KASAN,
# lockdep, atomic-sleep checks, kmemleak, UBSAN, object debugging; see
# tests/kernel/debug/), once per machine, kept in a cache outside the clone.
# Four CPUs. Variables: see x86_64.sh.
USER_ARCH=x86_64
MAKE_ARGS=
CROSS_COMPILE=
QEMU='qemu-system-x86_64 -accel tcg -m 2048'
CPUS=4
APPEND=
GUEST_TIMEOUT=1500
CHECKS="debug failnth"
# No namespaces: allnoconfig leaves CONFIG_NAMESPACES off.
SKIP='userns no user namespaces in this kernel
netns no network namespaces in this kernel'

# build-kernel.sh's arguments: the build's minutes on 2 cores, the
# kernel's name and its fragments.
DEBUG_KERNEL='-m 5 debug base.fragment kasan.fragment faults.fragment'

kernel_prepare() {
    local paths
    # shellcheck disable=SC2086 # DEBUG_KERNEL is a list of arguments
    paths=$(bash "$KELVOR_ROOT/tests/kernel/debug/build-kernel.sh" $DEBUG_KERNEL)
    eval "$paths"
    test -n "$KREL" && test -d "$KDIR" && test -f "$IMAGE"
}
