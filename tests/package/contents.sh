#!/bin/sh
# What the packages hold, beyond what lintian checks: one version from the
# banner to the package, dkms.conf and the source directory; the module
# sources without the test-only modules; the tool with its man page and
# completion, and no DKMS hooks in it.
#   contents.sh KELVOR_ROOT PACKAGES_DIR
set -eu
root=$1 packages=$2
fail=0
no() { echo "FAILED: $*"; fail=1; }

version=$(sed -n 's/^constexpr const char kVersion\[\] = "V\(.*\)";$/\1/p' "$root/vlan_drv/vlan_drv.cpp")
dkms_deb=$(ls "$packages"/kelvor-dkms_*_all.deb)
ctl_deb=$(ls "$packages"/kelvorctl_*.deb)
echo "banner version: $version"
for deb in "$dkms_deb" "$ctl_deb"; do
    v=$(dpkg-deb -f "$deb" Version)
    echo "$(basename "$deb"): Version $v"
    [ "$v" = "$version" ] || no "$(basename "$deb") has version $v, the banner $version"
done

list=$(mktemp -d)
trap 'rm -rf "$list"' EXIT
dpkg-deb -c "$dkms_deb" | awk '{ print $6 }' | sed 's|^\./||' > "$list/dkms"
dpkg-deb -c "$ctl_deb" | awk '{ print $6 }' | sed 's|^\./||' > "$list/ctl"
src=usr/src/kelvor-$version
for f in dkms.conf platform/linux/Kbuild platform/linux/Makefile platform/linux/tamsu/tamsu.c \
    platform/platform.h vlan_drv/vlan_drv.cpp; do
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
dpkg-deb -f "$ctl_deb" Depends | grep -q 'libmnl0' || no "kelvorctl does not depend on libmnl0"
if dpkg-deb -f "$ctl_deb" Depends | grep -q dkms || dpkg-deb -I "$ctl_deb" postinst >/dev/null 2>&1; then
    no "kelvorctl carries DKMS hooks or a dependency on dkms"
fi
[ $fail = 0 ] && echo "ok: package contents"
exit $fail
