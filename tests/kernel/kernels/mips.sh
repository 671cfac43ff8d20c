# Debian 12's MIPS32r2 little-endian kernel for qemu's malta board
# (4kc-malta), from the mipsel packages, unpacked rather than installed.
# Variables: see x86_64.sh.
USER_ARCH=mipsel
CROSS_COMPILE=mipsel-linux-gnu-
MAKE_ARGS="ARCH=mips CROSS_COMPILE=$CROSS_COMPILE"
# 24Kf: a MIPS32r2 core that the malta board and this kernel both run (4Kc
# hangs, P5600 cannot run busybox).
QEMU='qemu-system-mipsel -M malta -cpu 24Kf -m 256'
CPUS=1
SKIP='smp one CPU (see README)'
APPEND='slub_debug=FZPU page_poison=1'
GUEST_TIMEOUT=900
flavour=4kc-malta

kernel_prepare() {
    "$KELVOR_ROOT/scripts/deps" cross mipsel-lists
    local image abi kver kbuild pkg
    image=$(apt-cache depends "linux-image-$flavour:mipsel" |
        sed -n "s/^ *Depends: \(linux-image-[^ :]*-$flavour\).*/\1/p" | head -n1)
    abi=${image#linux-image-}
    abi=${abi%-"$flavour"}
    kver=$(apt-cache show "$image:mipsel" | sed -n 's/^Version: //p' | head -n1)
    [ -n "$abi" ] && [ -n "$kver" ] || { echo "no $flavour kernel in the package lists"; return 1; }
    # The mipsel kbuild package holds MIPS binaries: the build machine's
    # kbuild tools of the same version instead.
    kbuild=$(apt-cache depends "linux-headers-$abi-common" "linux-headers-$abi-$flavour:mipsel" |
        sed -n 's/^ *Depends: \(linux-kbuild-[0-9.]*\).*/\1/p' | head -n1)
    sh "$KELVOR_ROOT/tests/kernel/fetch.sh" "$1/pkg" "$image:mipsel" \
        "linux-headers-$abi-$flavour:mipsel" "linux-headers-$abi-common" "$kbuild:amd64=$kver"
    pkg=$1/pkg/root
    KREL=$abi-$flavour
    KDIR=$pkg/usr/src/linux-headers-$KREL
    IMAGE=$pkg/boot/vmlinuz-$KREL
    # The flavour's Makefile includes the common tree by an absolute path.
    sed -i "s|^include /usr/src/|include $pkg/usr/src/|" "$KDIR/Makefile"
    test -f "$IMAGE" && test -f "$KDIR/Makefile"
}
