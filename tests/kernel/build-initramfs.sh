#!/bin/sh
# Packs the kernel test's initramfs: static busybox, guest-init.sh as /init,
# the modules, the batches, the list of checks, and the programs with the
# shared libraries they need (libmnl has no static library).
#   build-initramfs.sh OUT.cpio.gz KREL BUSYBOX MODULE_DIR BATCH_DIR PROGRAM...
# KELVOR_SYSROOT (default /) is where the programs' libraries are found, and
# KELVOR_MULTIARCH (default: gcc -print-multiarch) names their directory, so
# a cross build packs its own architecture's; KELVOR_STRIP (default strip)
# strips the programs; KELVOR_CHECKS names the file of checks the guest runs
# (guest-init.sh --list), KELVOR_DKMS_MODULES a directory of modules
# built by DKMS, for /dkms, and KELVOR_LIBS a directory of libraries built
# in the tree (libkelvor), looked in before the sysroot.
set -eu
out=$1 krel=$2 busybox=$3 mods=$4 batches=$5
shift 5
here=$(cd "$(dirname "$0")" && pwd)
sysroot=${KELVOR_SYSROOT:-/}
triplet=${KELVOR_MULTIARCH:-$(gcc -print-multiarch)}
libdirs="lib/$triplet usr/lib/$triplet lib64 lib usr/lib"

if readelf -l "$busybox" | grep -q 'program interpreter'; then
    echo "build-initramfs: $busybox is not static (install busybox-static)" >&2
    exit 1
fi

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/bin" "$root/lib/modules/$krel/extra" "$root/batch" "$root/proc" \
    "$root/sys" "$root/dev" "$root/tmp"
cp "$busybox" "$root/bin/busybox"
cp "$here/guest-init.sh" "$root/init"
cp "$here/kcsan.awk" "$root/kcsan.awk"
chmod 755 "$root/init" "$root/bin/busybox"
find "$mods" -name '*.ko' -exec cp {} "$root/lib/modules/$krel/extra/" \;
cp "$batches"/*.hex "$root/batch/"
cp "$KELVOR_CHECKS" "$root/checks"
if [ -n "${KELVOR_DKMS_MODULES:-}" ]; then
    mkdir -p "$root/dkms"
    cp "$KELVOR_DKMS_MODULES"/*.ko "$root/dkms/" || true
fi

needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }

# Copies library $1 from the sysroot to the same place in the guest, then
# what it needs.
copy_lib() {
    local d n
    if [ -n "${KELVOR_LIBS:-}" ] && [ -e "$KELVOR_LIBS/$1" ]; then
        [ -e "$root/usr/lib/$triplet/$1" ] && return 0
        mkdir -p "$root/usr/lib/$triplet"
        cp -L "$KELVOR_LIBS/$1" "$root/usr/lib/$triplet/$1"
        for n in $(needed "$KELVOR_LIBS/$1"); do copy_lib "$n"; done
        return 0
    fi
    for d in $libdirs; do
        if [ -e "$sysroot/$d/$1" ]; then
            [ -e "$root/$d/$1" ] && return 0
            mkdir -p "$root/$d"
            cp -L "$sysroot/$d/$1" "$root/$d/$1"
            for n in $(needed "$sysroot/$d/$1"); do copy_lib "$n"; done
            return 0
        fi
    done
    echo "build-initramfs: $1 not found under $sysroot" >&2
    exit 1
}

for p in "$@"; do
    cp "$p" "$root/bin/"
    ${KELVOR_STRIP:-strip} "$root/bin/$(basename "$p")"
    interp=$(readelf -l "$p" | sed -n 's/.*Requesting program interpreter: \(.*\)\]/\1/p')
    if [ -n "$interp" ]; then
        mkdir -p "$root$(dirname "$interp")"
        cp -L "$sysroot/$interp" "$root$interp"
    fi
    for n in $(needed "$p"); do copy_lib "$n"; done
done

# busybox modinfo reads modules.dep; a module tree of our own has no list
# of built-ins or build order.
for f in modules.order modules.builtin modules.builtin.modinfo; do
    : > "$root/lib/modules/$krel/$f"
done
# depmod is in /usr/sbin, which a user's PATH may not hold.
PATH=$PATH:/usr/sbin:/sbin depmod -b "$root" "$krel"
chmod 755 "$root"
(cd "$root" && find . | LC_ALL=C sort | cpio -o -H newc --quiet) | gzip -1 > "$out"
