#!/usr/bin/env bash
# The kernel test of one kernel: tamsu.ko and kelvor.ko built against its
# tree, the guest's programs for its architecture, an initramfs, and the
# CTest file of kernel.NAME.build, .objects and .qemu (one boot that runs
# every guest check). A kernel is a file tests/kernel/kernels/NAME.sh; see
# x86_64.sh for what it sets.
#   suite.sh NAME      prints the directory that holds the CTest file, and
#                      on stderr how to run its tests
# A step that fails here fails kernel.NAME.build and its two followers
# report themselves skipped; a kernel whose tree is not on this machine makes
# all three skip. The step is skipped when nothing it uses has changed since
# its last success. Run alone it takes the test command's defaults
# (KELVOR_BUILD=build, KELVOR_JOBS=nproc).
set -uo pipefail
name=$1
here=$(cd "$(dirname "$0")" && pwd)
export KELVOR_ROOT=${KELVOR_ROOT:-$(cd "$here/../.." && pwd)}
export KELVOR_BUILD=${KELVOR_BUILD:-$KELVOR_ROOT/build}
export KELVOR_JOBS=${KELVOR_JOBS:-$(nproc)}
root=$KELVOR_ROOT
dir=$KELVOR_BUILD/kernel-$name
jobs=$KELVOR_JOBS
[ -f "$here/kernels/$name.sh" ] || { echo "suite.sh: no kernel $name in $here/kernels" >&2; exit 2; }
# shellcheck source=kernels/x86_64.sh
. "$here/kernels/$name.sh"
. "$root/tests/support/steps.sh"
mkdir -p "$dir"
test=kernel.$name
hint() { echo "kernel $name: run its tests with: ctest --test-dir $dir --output-on-failure" >&2; }

rm -f "$dir/skip.txt" "$dir/prepared.sh"
# KREL, KDIR and IMAGE (installing or unpacking what gives them); a missing
# tree is a skip, said in skip.txt.
prepared=0
(
    set -e
    kernel_prepare "$dir"
    declare -p KREL KDIR IMAGE SKIP 2>/dev/null > "$dir/prepared.sh" || true
) > "$dir/build.log" 2>&1 || prepared=$?
[ $prepared -ne 0 ] || . "$dir/prepared.sh"

# What the step uses beyond the tree: the kernel, the compilers, the DKMS
# modules.
key="$name $(tree_hash) ${KREL:-} ${KDIR:-} $(ls -l --time-style=+%s "${IMAGE:-/nonexistent}" 2>&1)
$(dpkg-query -W -f='${Package}=${Version} ' g++ g++-mipsel-linux-gnu 2>/dev/null)
$(cat "$dir/skip.txt" 2>/dev/null) ${SKIP:-}
$(ls -l --time-style=+%s "${DKMS_MODULES:-/nonexistent}"/*.ko 2>/dev/null)"
if [ $prepared -eq 0 ] && unchanged "$dir" build "$key" && [ -f "$dir/CTestTestfile.cmake" ]; then
    echo "kernel $name: nothing it uses changed since its last build; not rebuilt" >&2
    hint
    echo "$dir"
    exit 0
fi
rm -f "$dir/build.status" "$dir/build.key" "$dir/skipped.txt" "$dir/kdir"
: > "$dir/modules.log"

(
    set -e
    [ $prepared -eq 0 ] || exit $prepared
    [ -s "$dir/skip.txt" ] && exit 0
    echo "kernel $name: release $KREL, tree $KDIR, image $IMAGE"
    echo "$KDIR" > "$dir/kdir"

    user=$KELVOR_BUILD/kernel-user-$USER_ARCH
    bash "$here/user.sh" "$USER_ARCH" "$user"
    . "$user/user.env"

    # The modules, from a tree of links to platform/linux, so that no
    # object lands in the sources.
    rm -rf "$dir/mod"
    mkdir -p "$dir/mod"
    cp -rs "$root/platform/linux/." "$dir/mod/"
    # shellcheck disable=SC2086 # MAKE_ARGS is a list of assignments
    make -C "$dir/mod" KDIR="$KDIR" $MAKE_ARGS KELVOR_ROOT="$root" KELVOR_TEST_MODULES=1 \
        -j "$jobs" 2>&1 | tee "$dir/modules.log"
    PATH=$PATH:/usr/sbin:/sbin modinfo "$dir/mod/kelvor.ko" | tee "$dir/modinfo.txt"
    SIZE=${CROSS_COMPILE:-}size sh "$root/scripts/freestanding-size" \
        $(find "$dir/mod/cxx" -name '*.o' | sort) "$dir/mod/kelvor.ko" | tee "$dir/size.txt"

    # shellcheck disable=SC2086 # CHECKS is a list of groups
    SKIP=${SKIP:-} sh "$here/guest-init.sh" --list ${CHECKS:-} > "$dir/checks.txt"
    mkdir -p "$dir/batch"
    sh "$here/make-batch.sh" plain > "$dir/batch/plain.hex"
    sh "$here/make-batch.sh" forged > "$dir/batch/forged.hex"
    KELVOR_SYSROOT=$SYSROOT KELVOR_MULTIARCH=$MULTIARCH KELVOR_STRIP=$STRIP \
        KELVOR_CHECKS=$dir/checks.txt KELVOR_LIBS=$LIBKELVOR \
        KELVOR_DKMS_MODULES=${DKMS_MODULES:-} sh "$here/build-initramfs.sh" "$dir/initramfs.cpio.gz" "$KREL" \
        "$BUSYBOX" "$dir/mod" "$dir/batch" "$GUEST_CTL" "$PROBE" "$EXAMPLE" ${GUEST_PROGRAMS:-}

    cat > "$dir/kernel-test.env" <<ENV
QEMU='$QEMU -smp $CPUS -nodefaults -display none'
KERNEL='$IMAGE'
INITRD='$dir/initramfs.cpio.gz'
APPEND='console=ttyS0 panic=-1 quiet printk.time=0 $APPEND'
CTL='$HOST_CTL'
COMPARE='$COMPARE'
BATCHES='$dir/batch'
RUNS='$dir/runs'
GUEST_TIMEOUT=$GUEST_TIMEOUT
CHECKS='$dir/checks.txt'
ENV
) >> "$dir/build.log" 2>&1
echo $? > "$dir/build.status"
cat "$dir/build.log" >&2

: > "$dir/CTestTestfile.cmake"
if [ -s "$dir/skip.txt" ]; then
    add_skipped "$dir" "$(cat "$dir/skip.txt")" "$test.build" "$test.objects" "$test.qemu"
elif [ "$(cat "$dir/build.status")" != 0 ]; then
    echo "add_test($test.build sh \"$root/tests/support/check-step.sh\" \"$dir\" build \"$dir/modules.log\")" \
        >> "$dir/CTestTestfile.cmake"
    add_skipped "$dir" "build failed, see $dir/build.log" "$test.objects" "$test.qemu"
else
    cat >> "$dir/CTestTestfile.cmake" <<EOF2
add_test($test.build sh "$root/tests/support/check-step.sh" "$dir" build "$dir/modules.log")
add_test($test.objects sh "$root/platform/linux/check-objects.sh" "$dir/mod" "$(cat "$dir/kdir")")
add_test($test.qemu sh "$here/run-qemu.sh" "$dir/kernel-test.env")
set_tests_properties($test.qemu PROPERTIES PROCESSORS $CPUS TIMEOUT $((GUEST_TIMEOUT + 300)))
EOF2
fi
[ "$(cat "$dir/build.status")" = 0 ] && remember "$dir" build "$key"
hint
echo "$dir"
