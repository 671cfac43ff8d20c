#!/usr/bin/env bash
# The guest's programs for one architecture, shared by every kernel of that
# architecture: kelvorctl and tamsu_probe, the libraries they need, static
# busybox; the C example of libkelvor and the library itself; and, for the
# host, compare_batch and kelvorctl as the simulator.
#   user.sh ARCH DIR     ARCH x86_64 or mipsel; writes DIR/user.env with
#                        BUSYBOX, SYSROOT, MULTIARCH, STRIP, GUEST_CTL, PROBE,
#                        EXAMPLE, LIBKELVOR (its directory), HOST_CTL, COMPARE
set -euo pipefail
"$KELVOR_ROOT/scripts/deps" build tool guest
arch=$1
dir=$2
root=$KELVOR_ROOT
jobs=${KELVOR_JOBS:-2}
host=$KELVOR_BUILD/host
strict=(-std=c++17 -O2 -Wall -Wextra -Werror)
mkdir -p "$dir/bin"

# The host side: kelvorctl as the simulator (the host build's), and the
# comparison of two batch outputs.
[ -f "$host/build.ninja" ] || cmake -S "$root" -B "$host" -G Ninja
cmake --build "$host" -j "$jobs" --target kelvorctl
g++ "${strict[@]}" -I "$root" "$root/tests/kernel/compare_batch.cpp" -o "$dir/bin/compare_batch"

case $arch in
x86_64)
    cmake --build "$host" -j "$jobs" --target tamsu_probe kelvor_example_vlan
    cp "$host/tools/tamsu_probe" "$dir/bin/tamsu_probe"
    guest_ctl=$host/tools/kelvorctl/kelvorctl
    tools=$host/tools
    busybox=/bin/busybox sysroot=/ multiarch=x86_64-linux-gnu strip=strip
    ;;
mipsel)
    triple=mipsel-linux-gnu
    "$root/scripts/deps" cross mipsel-lists
    sh "$root/tests/kernel/fetch.sh" "$dir/pkg" busybox-static:mipsel
    pkg=$dir/pkg/root
    # The device build of kelvorctl, tamsu_probe and the example, against
    # the target's libraries staged as the mipsel-tools preset has them.
    stage=$("$root/scripts/mipsel-sysroot" "$dir/sysroot")
    cmake -S "$root" --preset mipsel-tools -B "$dir/ctl" -DBUILD_TESTING=OFF \
        -DKELVOR_CROSS_ROOTS="$stage"
    cmake --build "$dir/ctl" -j "$jobs" --target kelvorctl tamsu_probe kelvor_example_vlan
    cp "$dir/ctl/tools/tamsu_probe" "$dir/bin/tamsu_probe"
    tools=$dir/ctl/tools
    # The guest's libraries: the cross sysroot's and libmnl's, in one tree.
    sysroot=$dir/guestlib
    rm -rf "$sysroot"
    mkdir -p "$sysroot/usr/lib"
    cp -rs "/usr/$triple/lib" "$sysroot/lib"
    cp -a "$stage/usr/lib/$triple" "$sysroot/usr/lib/"
    guest_ctl=$dir/ctl/tools/kelvorctl/kelvorctl
    busybox=$pkg/bin/busybox multiarch=$triple strip=$triple-strip
    ;;
*)
    echo "user.sh: no guest programs for '$arch'" >&2
    exit 2
    ;;
esac

cat > "$dir/user.env" <<ENV
BUSYBOX='$busybox'
SYSROOT='$sysroot'
MULTIARCH='$multiarch'
STRIP='$strip'
GUEST_CTL='$guest_ctl'
PROBE='$dir/bin/tamsu_probe'
EXAMPLE='$tools/kelvor_example_vlan'
LIBKELVOR='$tools/libkelvor'
HOST_CTL='$host/tools/kelvorctl/kelvorctl'
COMPARE='$dir/bin/compare_batch'
ENV
