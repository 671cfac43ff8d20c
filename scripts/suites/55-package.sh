#!/usr/bin/env bash
# The Debian packages: scripts/package builds kelvor-dkms and kelvorctl, and
# DKMS builds the packaged module sources for Debian 12's amd64 kernel (the
# one the kernel test boots) in a private tree: the machine's own DKMS tree,
# /usr/src and /lib/modules are left alone. The modules DKMS built are left
# in $KELVOR_BUILD/package/dkms-modules for the kernel suites that follow.
# Prints the directory whose CTestTestfile.cmake holds the package.* tests;
# a step that fails here fails package.build or package.dkms, and the tests
# that need its output report themselves skipped. Both steps are skipped
# when the tree and the packages they use are as they were at their last
# success.
set -uo pipefail
root=$KELVOR_ROOT
dir=$KELVOR_BUILD/package
packages=$KELVOR_BUILD/packages
modules=$dir/dkms-modules
jobs=${KELVOR_JOBS:-2}
. "$root/tests/support/steps.sh"
mkdir -p "$dir"
"$root/scripts/deps" package >&2 || exit 1
# The headers meta-package names the kernel release this suite builds for
# (the image meta-package, which the kernel suite installs, names the same).
krel=$(dpkg-query -W -f='${Depends}' linux-headers-amd64 | sed -n 's/^linux-headers-\([^ ,]*\).*/\1/p')
key="$(tree_hash) $krel $(dpkg-query -W -f='${Version} ' dkms debhelper dh-dkms lintian)"

if unchanged "$dir" build "$key" && unchanged "$dir" dkms "$key" && [ -f "$modules/kelvor.ko" ]; then
    echo "package: the tree and the packaging tools are as at the last build; nothing rebuilt" >&2
    echo "$dir"
    exit 0
fi
rm -rf "$dir/root" "$dir/dkms" "$modules"
rm -f "$dir"/*.status "$dir"/*.log "$dir"/*.key "$dir/skipped.txt"

KELVOR_JOBS=$jobs "$root/scripts/package" > "$dir/build.log" 2>&1
echo $? > "$dir/build.status"

(
    set -e
    export PATH=$PATH:/usr/sbin:/sbin # dkms, modinfo
    test "$(cat "$dir/build.status")" = 0 || { echo "no packages: scripts/package failed"; exit 1; }
    mkdir -p "$dir/root"
    for deb in "$packages"/*.deb; do dpkg-deb -x "$deb" "$dir/root"; done

    echo "kernel release: $krel"
    { test -n "$krel" && test -d "/lib/modules/$krel/build"; } ||
        { echo "no module-build tree for Debian's amd64 kernel ($krel)"; exit 1; }
    version=$(dpkg-deb -f "$packages"/kelvor-dkms_*_all.deb Version)

    # Everything DKMS writes stays under $dkms, the signing key too (by
    # default it would make one in /var/lib/dkms).
    dkms=$dir/dkms
    mkdir -p "$dkms/tree" "$dkms/install"
    export mok_signing_key=$dkms/mok.key mok_certificate=$dkms/mok.pub
    private=(--sourcetree "$dir/root/usr/src" --dkmstree "$dkms/tree" --installtree "$dkms/install")
    touch "$dkms/started"
    dkms add -m kelvor -v "$version" "${private[@]}"
    status=0
    dkms build -m kelvor -v "$version" -k "$krel" -j "$jobs" "${private[@]}" || status=$?
    built=$dkms/tree/kelvor/$version/$krel/x86_64
    cat "$built/log/make.log" "$dkms/tree/kelvor/$version/build/make.log" 2>/dev/null || true
    test $status = 0
    dkms status "${private[@]}"

    for m in tamsu kelvor; do
        vermagic=$(modinfo -F vermagic "$built/module/$m.ko")
        echo "$m.ko: $vermagic"
        test "${vermagic%% *}" = "$krel"
    done
    leaks=$(find /var/lib/dkms /usr/src "/lib/modules/$krel" -newer "$dkms/started" \
        \( -name '*kelvor*' -o -name '*tamsu*' -o -name 'mok.*' \) -print 2>/dev/null || true)
    if [ -n "$leaks" ]; then
        echo "DKMS wrote outside its private tree:"
        echo "$leaks"
        exit 1
    fi
    mkdir -p "$modules"
    cp "$built/module/tamsu.ko" "$built/module/kelvor.ko" "$modules/"
    echo "modules for the kernel test: $modules"
) > "$dir/dkms.log" 2>&1
echo $? > "$dir/dkms.status"
cat "$dir/build.log" "$dir/dkms.log" >&2
for step in build dkms; do
    [ "$(cat "$dir/$step.status")" = 0 ] && remember "$dir" "$step" "$key"
done

{
    echo "add_test(package.build sh \"$root/tests/support/check-step.sh\" \"$dir\" build)"
    if [ "$(cat "$dir/build.status")" = 0 ]; then
        echo "add_test(package.lintian sh \"$root/tests/package/lintian.sh\" \"$packages\")"
        echo "add_test(package.contents sh \"$root/tests/package/contents.sh\" \"$root\" \"$packages\")"
        echo "add_test(package.manpage sh \"$root/tests/package/manpage.sh\" \"$dir/root\")"
        echo "add_test(package.completion bash \"$root/tests/package/completion.sh\" \"$dir/root\")"
        echo "add_test(package.examples sh \"$root/tests/package/examples.sh\" \"$dir/root\")"
        echo "add_test(package.dkms sh \"$root/tests/support/check-step.sh\" \"$dir\" dkms)"
    fi
} > "$dir/CTestTestfile.cmake"
if [ "$(cat "$dir/build.status")" != 0 ]; then
    add_skipped "$dir" "build failed, see $dir/build.log" \
        package.lintian package.contents package.manpage package.completion package.examples \
        package.dkms
fi
echo "$dir"
