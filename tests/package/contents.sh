#!/bin/sh
# What the packages hold, beyond what lintian checks: one version, the
# release of debian/changelog or a development build's above it
# (RELEASE+gitYYYYMMDD.COMMIT), in both packages, dkms.conf and the source
# directory; the module sources without the test-only modules; the tool
# with its man page and completion, and no DKMS hooks in it; the library,
# its development files and the DKMS sources' copy of the message layout.
#   contents.sh KELVOR_ROOT PACKAGES_DIR
set -eu
root=$1 packages=$2
fail=0
no() { echo "FAILED: $*"; fail=1; }

release=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
dkms_deb=$(ls "$packages"/kelvor-dkms_*_all.deb)
ctl_deb=$(ls "$packages"/kelvorctl_*.deb)
lib_deb=$(ls "$packages"/libkelvor1_*.deb)
dev_deb=$(ls "$packages"/libkelvor-dev_*.deb)
version=$(dpkg-deb -f "$dkms_deb" Version)
echo "release: $release; kelvor-dkms: Version $version"
if [ "$version" != "$release" ] && ! echo "$version" | grep -qxE "$(echo "$release" |
    sed 's/[.]/[.]/g')[+]git[0-9]{8}[.][0-9a-f]{7,}"; then
    no "kelvor-dkms has version $version: neither the release $release nor a development build of it"
fi
dpkg --compare-versions "$version" ge "$release" || no "version $version sorts below the release $release"
for deb in "$ctl_deb" "$lib_deb" "$dev_deb"; do
    v=$(dpkg-deb -f "$deb" Version)
    [ "$v" = "$version" ] || no "$(basename "$deb") has version $v, kelvor-dkms $version"
done

list=$(mktemp -d)
trap 'rm -rf "$list"' EXIT
dpkg-deb -c "$dkms_deb" | awk '{ print $6 }' | sed 's|^\./||' > "$list/dkms"
dpkg-deb -c "$ctl_deb" | awk '{ print $6 }' | sed 's|^\./||' > "$list/ctl"
dpkg-deb -c "$lib_deb" | awk '{ print $6 }' | sed 's|^\./||' > "$list/lib"
dpkg-deb -c "$dev_deb" | awk '{ print $6 }' | sed 's|^\./||' > "$list/dev"
src=usr/src/kelvor-$version
for f in dkms.conf platform/linux/Kbuild platform/linux/Makefile platform/linux/tamsu/tamsu.c \
    platform/platform.h vlan_drv/vlan_drv.cpp include/kelvor/msg.h; do
    grep -qx "$src/$f" "$list/dkms" || no "kelvor-dkms lacks $src/$f"
done
# The test-only modules: the directories Kbuild adds with KELVOR_TEST_MODULES=1.
test_dirs=$(sed -n '/^ifeq ($(KELVOR_TEST_MODULES),1)/,/^endif/s|^obj-m += ||p' \
    "$root/platform/linux/Kbuild" | tr ' ' '\n' | sed -n 's|/$||p')
echo "test-only modules:" $test_dirs
[ -n "$test_dirs" ] || no "no test-only modules found in platform/linux/Kbuild"
for d in $test_dirs; do
    if grep -E "^$src/platform/linux/$d/(Kbuild|.*\.c)$" "$list/dkms"; then
        no "kelvor-dkms ships the test-only module $d (above)"
    fi
done
if grep -e '\.o$' -e '\.ko$' "$list/dkms"; then
    no "kelvor-dkms ships built objects (above)"
fi
conf=$(mktemp)
dpkg-deb --fsys-tarfile "$dkms_deb" | tar -xOf - "./$src/dkms.conf" > "$conf"
grep -qx "PACKAGE_VERSION=\"$version\"" "$conf" || no "dkms.conf: $(grep PACKAGE_VERSION "$conf")"
rm -f "$conf"

for f in usr/bin/kelvorctl usr/share/man/man1/kelvorctl.1.gz \
    usr/share/bash-completion/completions/kelvorctl; do
    grep -qx "$f" "$list/ctl" || no "kelvorctl lacks $f"
done
dpkg-deb -f "$ctl_deb" Depends | grep -q 'libkelvor1' || no "kelvorctl does not depend on libkelvor1"
dpkg-deb -f "$lib_deb" Depends | grep -q 'libmnl0' || no "libkelvor1 does not depend on libmnl0"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
grep -qx "usr/lib/$multiarch/libkelvor.so.1" "$list/lib" || no "libkelvor1 lacks libkelvor.so.1"
for f in usr/include/kelvor/kelvor.h usr/include/kelvor/msg.h usr/include/kelvor/tamsu_genl.h \
    "usr/lib/$multiarch/libkelvor.so" "usr/lib/$multiarch/pkgconfig/kelvor.pc" \
    "usr/lib/$multiarch/cmake/kelvor/kelvorConfig.cmake" usr/share/man/man3/libkelvor.3.gz \
    usr/share/doc/libkelvor-dev/examples/vlan.c usr/share/doc/libkelvor-dev/examples/vlan.py; do
    grep -qx "$f" "$list/dev" || no "libkelvor-dev lacks $f"
done
if dpkg-deb -f "$ctl_deb" Depends | grep -q dkms || dpkg-deb -I "$ctl_deb" postinst >/dev/null 2>&1; then
    no "kelvorctl carries DKMS hooks or a dependency on dkms"
fi
[ $fail = 0 ] && echo "ok: package contents"
exit $fail
