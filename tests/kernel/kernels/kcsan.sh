# A KCSAN (data race) x86-64 kernel built here from Debian's
# linux-source-6.1 (see tests/kernel/debug/), once per machine, kept in a
# cache outside the clone; otherwise as debug.sh. Four CPUs, so that
# senders, reloads and the storm overlap; the kcsan check judges every race
# it reports, and fails on one where either racing access is kelvor's or
# tamsu's. Variables: see x86_64.sh.
. "$KELVOR_ROOT/tests/kernel/kernels/debug.sh"
QEMU='qemu-system-x86_64 -accel tcg -m 1024'
CHECKS='debug kcsan'
# lockdep and kmemleak are the debug kernel's.
SKIP="$SKIP
debug_kmemleak no kmemleak in this kernel
debug_lockdep no lockdep in this kernel"

DEBUG_KERNEL='-m 3 kcsan base.fragment kcsan.fragment'
