# Debian 12's own x86-64 kernel, the release its image meta-package names
# (never the build machine's own, uname -r).
# A kernel of tests/kernel/suite.sh sets: USER_ARCH (whose programs the guest
# runs: tests/kernel/user.sh), MAKE_ARGS (for make -C platform/linux),
# CROSS_COMPILE, QEMU (without -smp), CPUS, APPEND (beyond console and
# quiet), GUEST_TIMEOUT (seconds), CHECKS (optional: the optional groups of
# checks of tests/kernel/guest-init.sh the guest runs too), SKIP (optional:
# "name reason" lines, name a check or a group the kernel cannot run),
# DKMS_MODULES (optional: a directory of DKMS-built modules the guest loads
# too), GUEST_PROGRAMS (optional: more programs for the guest's /bin);
# kernel_prepare DIR, which sets KREL, KDIR and IMAGE, or writes why it
# cannot into DIR/skip.txt.
USER_ARCH=x86_64
MAKE_ARGS=
CROSS_COMPILE=
QEMU='qemu-system-x86_64 -accel tcg -m 512'
CPUS=2
APPEND='slub_debug=FZPU page_poison=1'
GUEST_TIMEOUT=600
# The modules the package suite had DKMS build for this kernel, loaded too;
# iproute2's genl shows the family as a netlink user sees it.
CHECKS='genl dkms'
GUEST_PROGRAMS=/usr/sbin/genl
DKMS_MODULES=$KELVOR_BUILD/package/dkms-modules

kernel_prepare() {
    "$KELVOR_ROOT/scripts/deps" kernel-x86
    KREL=$(dpkg-query -W -f='${Depends}' linux-image-amd64 |
        sed -n 's/^linux-image-\([^ ,]*\).*/\1/p')
    KDIR=/lib/modules/$KREL/build
    IMAGE=/boot/vmlinuz-$KREL
    test -n "$KREL" && test -f "$IMAGE" && test -d "$KDIR" || return 1
    # Without the package suite's modules (it failed, or did not run) their
    # checks are skipped, so that one cause fails one test: package.dkms.
    if [ ! -f "$DKMS_MODULES/kelvor.ko" ]; then
        SKIP="${SKIP:+$SKIP
}dkms no DKMS-built modules (package.dkms)"
    fi
}
