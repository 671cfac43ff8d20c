# A KCSAN (data race) x86-64 kernel built here from Debian's
# linux-source-6.1 (see tests/kernel/debug/), once per machine, kept in a
# cache outside the clone. Four CPUs, so that senders, reloads and the
# storm overlap; the kcsan check judges every race it reports, and fails
# on one where either racing access is kelvor's or tamsu's. Variables: see
# x86_64.sh.
USER_ARCH=x86_64
MAKE_ARGS=
CROSS_COMPILE=
QEMU='qemu-system-x86_64 -accel tcg -m 1024'
CPUS=4
APPEND=
GUEST_TIMEOUT=1500
CHECKS='debug kcsan'
# No namespaces: allnoconfig leaves CONFIG_NAMESPACES off; lockdep and
# kmemleak are the debug kernel's.
SKIP='userns no user namespaces in this kernel
netns no network namespaces in this kernel
debug_kmemleak no kmemleak in this kernel
debug_lockdep no lockdep in this kernel'

kernel_prepare() {
    local paths
    paths=$(bash "$KELVOR_ROOT/tests/kernel/debug/build-kernel.sh" -m 3 kcsan base.fragment kcsan.fragment)
    eval "$paths"
    test -n "$KREL" && test -d "$KDIR" && test -f "$IMAGE"
}
