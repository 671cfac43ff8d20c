#!/usr/bin/env bash
# The kernel test on x86-64: tamsu.ko and kelvor.ko built against Debian's
# kernel headers, and one qemu boot of that kernel that runs every guest
# check. Prints the directory whose CTestTestfile.cmake holds the kernel.*
# tests; a step that fails here fails kernel.x86_64.build.
set -uo pipefail
root=$KELVOR_ROOT
dir=$KELVOR_BUILD/kernel-x86
jobs=${KELVOR_JOBS:-2}
host=$KELVOR_BUILD/host
mkdir -p "$dir"
rm -f "$dir/build.status" "$dir/modules.log"
touch "$dir/modules.log"

(
    set -e
    "$root/scripts/deps" kernel-x86
    # The kernel under test is the one the image meta-package names, never
    # the build machine's own (uname -r).
    krel=$(dpkg-query -W -f='${Depends}' linux-image-amd64 |
        sed -n 's/^linux-image-\([^ ,]*\).*/\1/p')
    echo "kernel release: $krel"
    test -n "$krel" && test -f "/boot/vmlinuz-$krel" && test -d "/lib/modules/$krel/build"

    # kelvorctl: the host build's, which is also the simulator side.
    [ -f "$host/build.ninja" ] || cmake -S "$root" -B "$host" -G Ninja
    cmake --build "$host" -j "$jobs" --target kelvorctl
    mkdir -p "$dir/bin"
    g++ -std=c++17 -O2 -Wall -Wextra -Werror -I"$root" "$root/tests/kernel/tamsu_probe.cpp" \
        -o "$dir/bin/tamsu_probe" $(pkg-config --cflags --libs libmnl)
    g++ -std=c++17 -O2 -Wall -Wextra -Werror "$root/tests/kernel/compare_batch.cpp" \
        -o "$dir/bin/compare_batch"

    # The modules, from a tree of links to platform/linux, so that no
    # object lands in the sources.
    rm -rf "$dir/mod"
    mkdir -p "$dir/mod"
    cp -rs "$root/platform/linux/." "$dir/mod/"
    make -C "$dir/mod" KDIR="/lib/modules/$krel/build" KELVOR_ROOT="$root" \
        KELVOR_TEST_MODULES=1 -j "$jobs" 2>&1 | tee "$dir/modules.log"

    mkdir -p "$dir/batch"
    sh "$root/tests/kernel/make-batch.sh" plain > "$dir/batch/plain.hex"
    sh "$root/tests/kernel/make-batch.sh" forged > "$dir/batch/forged.hex"
    sh "$root/tests/kernel/build-initramfs.sh" "$dir/initramfs.cpio.gz" "$krel" /bin/busybox \
        "$dir/mod" "$dir/batch" "$host/tools/kelvorctl/kelvorctl" "$dir/bin/tamsu_probe"

    cat > "$dir/kernel-test.env" <<ENV
QEMU='qemu-system-x86_64 -accel tcg -smp 2 -m 512 -nodefaults -display none'
KERNEL='/boot/vmlinuz-$krel'
INITRD='$dir/initramfs.cpio.gz'
APPEND='console=ttyS0 panic=-1 quiet printk.time=0 slub_debug=FZPU page_poison=1'
CTL='$host/tools/kelvorctl/kelvorctl'
COMPARE='$dir/bin/compare_batch'
BATCHES='$dir/batch'
OUT='$dir/run'
GUEST_TIMEOUT=600
ENV
) > "$dir/build.log" 2>&1
echo $? > "$dir/build.status"
cat "$dir/build.log" >&2

cat > "$dir/CTestTestfile.cmake" <<EOF2
add_test(kernel.x86_64.build sh "$root/tests/kernel/check-build.sh" "$dir")
add_test(kernel.x86_64.objects sh "$root/platform/linux/check-objects.sh" "$dir/mod" "$root/platform/linux/allowlist-x86_64.txt")
add_test(kernel.x86_64.qemu sh "$root/tests/kernel/run-qemu.sh" "$dir/kernel-test.env")
set_tests_properties(kernel.x86_64.qemu PROPERTIES PROCESSORS 2 TIMEOUT 900)
EOF2
echo "$dir"
