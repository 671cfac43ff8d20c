#!/usr/bin/env bash
# The kernel test of one kernel: tamsu.ko and kelvor.ko built against its
# tree, the guest's programs for its architecture, an initramfs, and the
# CTest file of kernel.NAME.build, .objects and .qemu (one boot that runs
# every guest check). A kernel is a file tests/kernel/kernels/NAME.sh; see
# x86_64.sh for what it sets.
#   suite.sh NAME      prints the directory that holds the CTest file
# A step that fails here fails kernel.NAME.build; a kernel whose tree is not
# on this machine makes all three tests report themselves skipped.
set -uo pipefail
name=$1
root=$KELVOR_ROOT
here=$root/tests/kernel
dir=$KELVOR_BUILD/kernel-$name
jobs=${KELVOR_JOBS:-2}
# shellcheck source=kernels/x86_64.sh
. "$here/kernels/$name.sh"
mkdir -p "$dir"
rm -f "$dir/build.status" "$dir/skip.txt" "$dir/kdir"
: > "$dir/modules.log"

(
    set -e
    # KREL, KDIR and IMAGE; a missing tree is a skip, said in skip.txt.
    kernel_prepare "$dir"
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
        KELVOR_CHECKS=$dir/checks.txt \
        KELVOR_DKMS_MODULES=${DKMS_MODULES:-} sh "$here/build-initramfs.sh" "$dir/initramfs.cpio.gz" "$KREL" \
        "$BUSYBOX" "$dir/mod" "$dir/batch" "$GUEST_CTL" "$PROBE" ${GUEST_PROGRAMS:-}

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
) > "$dir/build.log" 2>&1
echo $? > "$dir/build.status"
cat "$dir/build.log" >&2

test=kernel.$name
if [ -s "$dir/skip.txt" ]; then
    skip="sh -c \"cat '$dir/skip.txt'; exit 77\""
    cat > "$dir/CTestTestfile.cmake" <<EOF2
add_test($test.build $skip)
add_test($test.objects $skip)
add_test($test.qemu $skip)
set_tests_properties($test.build $test.objects $test.qemu PROPERTIES SKIP_RETURN_CODE 77)
EOF2
else
    cat > "$dir/CTestTestfile.cmake" <<EOF2
add_test($test.build sh "$root/tests/support/check-step.sh" "$dir" build "$dir/modules.log")
add_test($test.objects sh "$root/platform/linux/check-objects.sh" "$dir/mod" "$(cat "$dir/kdir" 2>/dev/null)")
add_test($test.qemu sh "$here/run-qemu.sh" "$dir/kernel-test.env")
set_tests_properties($test.qemu PROPERTIES PROCESSORS $CPUS TIMEOUT $((GUEST_TIMEOUT + 300)))
EOF2
fi
echo "$dir"
