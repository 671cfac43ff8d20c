#!/usr/bin/env bash
# Builds a debug x86-64 kernel from Debian's linux-source-6.1 once per
# machine, into a cache outside the clone, and prints where it is, as shell
# assignments for the kernel test:
#   KREL=<release>  KDIR=<module-build tree>  IMAGE=<bzImage>
#   build-kernel.sh [-m MINUTES] NAME FRAGMENT...
# The configuration is allnoconfig plus the fragments in order (file names
# in this directory, or paths) and a release named after the kernel
# (6.1.N-kelvor-NAME); MINUTES is what the build takes on 2 cores, for the
# line that says a build is starting.
# The cache is ${KELVOR_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kelvor}/kernels/KEY,
# KEY naming the source package's version, the kernel and a hash of its
# fragments, this script and the compiler (modules must be built by the
# kernel's own).
# Concurrent runs wait for each other (flock); a kernel is built in a
# temporary directory and renamed into place when complete. KELVOR_JOBS
# (default 2) is make's -j. The build log ends up in KEY/build.log, or in
# KEY.failed.log when the build fails.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
minutes=
if [ "${1:-}" = -m ]; then
    minutes=$2
    shift 2
fi
[ $# -ge 2 ] || { echo "usage: build-kernel.sh [-m MINUTES] NAME FRAGMENT..." >&2; exit 2; }
name=$1
shift
fragments=()
for f; do
    case $f in /*) ;; *) f=$here/$f ;; esac
    [ -f "$f" ] || { echo "build-kernel: no fragment $f" >&2; exit 2; }
    fragments+=("$f")
done
jobs=${KELVOR_JOBS:-2}
cache=${KELVOR_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kelvor}/kernels

"$root/scripts/deps" kernel-debug
src_pkg=linux-source-6.1
src_ver=$(dpkg-query -W -f='${Version}' "$src_pkg")
tarball=/usr/src/$src_pkg.tar.xz
hash=$( (cat "${fragments[@]}" "$here/build-kernel.sh"; gcc --version | head -n 1) | sha256sum | cut -c1-12)
key=$src_pkg-$src_ver-$name-$hash
final=$cache/$key

print_paths() {
    echo "KREL=$(cat "$final/release")"
    echo "KDIR=$final/kbuild"
    echo "IMAGE=$final/bzImage"
}

mkdir -p "$cache"
exec 9> "$cache/$key.lock"
if ! flock -n 9; then
    echo "build-kernel: waiting for another build of $key" >&2
    flock 9
fi
if [ -f "$final/release" ]; then
    print_paths
    exit 0
fi

# Under the lock nobody else builds this key: what a killed run left is
# garbage.
rm -rf "$cache/$key.tmp."*
tmp=$cache/$key.tmp.$$
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp"
log=$tmp/build.log
echo "build-kernel: building $key with make -j$jobs (log: $cache/$key.failed.log on failure)" >&2
# The test command shows this on its own output (descriptor 3), where the
# suite's log would hide a wait of minutes.
{ echo "      building the $name kernel, once for this machine${minutes:+ (about $minutes minutes on 2 cores)}" >&3; } 2>/dev/null || true
start=$(date +%s)

build() {
    local src=$tmp/src out=$tmp/out
    mkdir -p "$src" "$out"
    tar -xJf "$tarball" -C "$src" --strip-components=1

    # allnoconfig plus the fragments, then every line of each must still
    # hold: olddefconfig drops what a dependency refuses, silently.
    # (merge_config.sh runs make in the current directory.)
    local release=$tmp/release.fragment
    echo "CONFIG_LOCALVERSION=\"-kelvor-$name\"" > "$release"
    (cd "$src" && scripts/kconfig/merge_config.sh -n -O "$out" "${fragments[@]}" "$release")
    make -C "$src" O="$out" olddefconfig
    local missing=0 line opt
    while IFS= read -r line; do
        case $line in
        CONFIG_*=*)
            grep -qxF -- "$line" "$out/.config" || { echo "not in .config: $line"; missing=1; } ;;
        "# CONFIG_"*" is not set")
            opt=${line#\# }
            opt=${opt%% *}
            if grep -q "^$opt=" "$out/.config"; then echo "on in .config: $opt"; missing=1; fi ;;
        esac
    done < <(cat "${fragments[@]}" "$release")
    [ $missing -eq 0 ] || { echo "build-kernel: the configuration lost fragment lines"; return 1; }

    # bzImage, and the modules step, which writes Module.symvers: the
    # exports that modpost checks an out-of-tree module against.
    make -C "$src" O="$out" -j"$jobs" bzImage modules
    make -C "$src" O="$out" -s kernelrelease > "$tmp/release"

    # The module-build tree, as Debian's headers package makes it: the
    # sources' makefiles, scripts and headers, then the build's generated
    # headers, host tools, .config and Module.symvers.
    local kb=$tmp/publish/kbuild
    mkdir -p "$kb"
    (
        cd "$src"
        find . arch/x86 -maxdepth 1 -name 'Makefile*'
        find include scripts -type f -o -type l
        find arch/x86 -name Kbuild.platforms -o -name Platform
        find $(find arch/x86 -name include -o -name scripts -type d) -type f
    ) | tar -c -f - -C "$src" -T - | tar -x -f - -C "$kb"
    (
        cd "$out"
        echo tools/objtool/objtool
        find arch/x86/include Module.symvers include scripts -type f
    ) | tar -c -f - -C "$out" -T - | tar -x -f - -C "$kb"
    cp "$out/.config" "$kb/.config"
    cp "$out/arch/x86/boot/bzImage" "$out/System.map" "$out/.config" "$tmp/publish/"
    mv "$tmp/release" "$tmp/publish/release"
}

if ! build > "$log" 2>&1; then
    mv "$log" "$cache/$key.failed.log"
    tail -n 30 "$cache/$key.failed.log" >&2
    echo "build-kernel: failed; log in $cache/$key.failed.log" >&2
    exit 1
fi
echo "build seconds: $(($(date +%s) - start)) with -j$jobs" >> "$log"
mv "$log" "$tmp/publish/build.log"
rm -f "$cache/$key.failed.log"
mv "$tmp/publish" "$final"
echo "build-kernel: built $key in $(($(date +%s) - start)) s" >&2
print_paths
