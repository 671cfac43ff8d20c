#!/usr/bin/env bash
# The kernel test on the target ISA: tamsu.ko and kelvor.ko built against
# Debian's 4kc-malta (MIPS32r2 little-endian) kernel headers, a mipsel
# kelvorctl and tamsu_probe, and one boot of that kernel under
# qemu-system-mipsel -M malta (TCG) that runs the same guest checks as the
# x86-64 test. Prints the directory whose CTestTestfile.cmake holds the
# kernel.mips.* tests; a step that fails here fails kernel.mips.build.
set -uo pipefail
root=$KELVOR_ROOT
dir=$KELVOR_BUILD/kernel-mips
jobs=${KELVOR_JOBS:-2}
host=$KELVOR_BUILD/host
triple=mipsel-linux-gnu
mkdir -p "$dir"
rm -f "$dir/build.status" "$dir/modules.log"
touch "$dir/modules.log"

(
    set -e
    "$root/scripts/deps" build tool cross
    eval "$(sh "$root/tests/kernel-mips/fetch.sh" "$dir/pkg")"
    echo "kernel release: $KREL ($KVER)"
    pkg=$dir/pkg/root
    kdir=$pkg/usr/src/linux-headers-$KREL
    test -f "$pkg/boot/vmlinuz-$KREL" && test -f "$kdir/Makefile"

    # The target's libraries beside the cross sysroot, and the host's
    # header-only libraries, for the mipsel kelvorctl and tamsu_probe.
    stage=$dir/stage
    rm -rf "$stage"
    mkdir -p "$stage/usr/include" "$stage/usr/lib" "$stage/usr/share/cmake"
    cp -a "$pkg/usr/include/libmnl" "$stage/usr/include/"
    cp -a "$pkg/usr/lib/$triple" "$stage/usr/lib/"
    ln -s /usr/include/CLI "$stage/usr/include/CLI"
    ln -s /usr/include/nlohmann "$stage/usr/include/nlohmann"
    cp -r /usr/share/cmake/CLI11 /usr/share/cmake/nlohmann_json "$stage/usr/share/cmake/"
    PKG_CONFIG_LIBDIR=$stage/usr/lib/$triple/pkgconfig PKG_CONFIG_SYSROOT_DIR=$stage \
        cmake -S "$root" --preset mips -B "$dir/ctl" -DKELVOR_BUILD_TOOLS=ON \
        -DBUILD_TESTING=OFF -DKELVOR_CROSS_ROOTS="$stage"
    cmake --build "$dir/ctl" -j "$jobs" --target kelvorctl
    mkdir -p "$dir/bin"
    $triple-g++ -std=c++17 -O2 -march=mips32r2 -EL -Wall -Wextra -Werror -I"$root" \
        -I"$stage/usr/include" "$root/tests/kernel/tamsu_probe.cpp" -o "$dir/bin/tamsu_probe" \
        -L"$stage/usr/lib/$triple" -lmnl

    # The host side: kelvorctl as the simulator, and the comparison.
    [ -f "$host/build.ninja" ] || cmake -S "$root" -B "$host" -G Ninja
    cmake --build "$host" -j "$jobs" --target kelvorctl
    g++ -std=c++17 -O2 -Wall -Wextra -Werror "$root/tests/kernel/compare_batch.cpp" \
        -o "$dir/bin/compare_batch"

    # The modules, from a tree of links to platform/linux (no objects in the
    # sources). The kernel's make runs its compilations one at a time anyway.
    rm -rf "$dir/mod"
    mkdir -p "$dir/mod"
    cp -rs "$root/platform/linux/." "$dir/mod/"
    make -C "$dir/mod" KDIR="$kdir" ARCH=mips CROSS_COMPILE=$triple- KELVOR_ROOT="$root" \
        KELVOR_TEST_MODULES=1 2>&1 | tee "$dir/modules.log"
    PATH=$PATH:/usr/sbin:/sbin modinfo "$dir/mod/kelvor.ko" | tee "$dir/modinfo.txt"
    sh "$root/scripts/freestanding-size" $(find "$dir/mod/cxx" -name '*.o' | sort) \
        "$dir/mod/kelvor.ko" | tee "$dir/size.txt"

    # The guest's libraries: the cross sysroot's and libmnl's, in one tree.
    guestlib=$dir/guestlib
    rm -rf "$guestlib"
    mkdir -p "$guestlib/usr/lib"
    cp -rs "/usr/$triple/lib" "$guestlib/lib"
    cp -a "$stage/usr/lib/$triple" "$guestlib/usr/lib/"
    mkdir -p "$dir/batch"
    sh "$root/tests/kernel/make-batch.sh" plain > "$dir/batch/plain.hex"
    sh "$root/tests/kernel/make-batch.sh" forged > "$dir/batch/forged.hex"
    KELVOR_SYSROOT=$guestlib KELVOR_MULTIARCH=$triple KELVOR_STRIP=$triple-strip \
        sh "$root/tests/kernel/build-initramfs.sh" "$dir/initramfs.cpio.gz" "$KREL" \
        "$pkg/bin/busybox" "$dir/mod" "$dir/batch" "$dir/ctl/tools/kelvorctl/kelvorctl" \
        "$dir/bin/tamsu_probe"

    # 24Kf: a MIPS32r2 core that the malta board and this kernel both run
    # (4Kc hangs, P5600 cannot run busybox).
    cat > "$dir/kernel-test.env" <<ENV
QEMU='qemu-system-mipsel -M malta -cpu 24Kf -m 256 -nodefaults -display none'
KERNEL='$pkg/boot/vmlinuz-$KREL'
INITRD='$dir/initramfs.cpio.gz'
APPEND='console=ttyS0 panic=-1 quiet printk.time=0 slub_debug=FZPU page_poison=1'
CTL='$host/tools/kelvorctl/kelvorctl'
COMPARE='$dir/bin/compare_batch'
BATCHES='$dir/batch'
OUT='$dir/run'
GUEST_TIMEOUT=900
ENV
) > "$dir/build.log" 2>&1
echo $? > "$dir/build.status"
cat "$dir/build.log" >&2

cat > "$dir/CTestTestfile.cmake" <<EOF2
add_test(kernel.mips.build sh "$root/tests/kernel/check-build.sh" "$dir")
add_test(kernel.mips.objects sh "$root/tests/kernel-mips/check-objects.sh" "$dir/mod")
add_test(kernel.mips.qemu sh "$root/tests/kernel/run-qemu.sh" "$dir/kernel-test.env")
set_tests_properties(kernel.mips.qemu PROPERTIES PROCESSORS 2 TIMEOUT 1200)
EOF2
echo "$dir"
