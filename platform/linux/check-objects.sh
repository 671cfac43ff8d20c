#!/bin/sh
# The freestanding check of a kernel build of the modules: each C++ object
# compiled with the kernel's flags has only undefined symbols that the
# allowlist of the kernel's architecture gives that kernel, and no
# constructors; neither has kelvor.ko; on MIPS both modules keep the module
# code model. Architecture and kernel are those kelvor.ko was built for.
#   check-objects.sh BUILD_DIR [KDIR]
# With the kernel's tree KDIR, a kernel that runs constructors (a KASAN
# kernel's instrumentation has them) may have them in its modules, and so
# may a KCSAN kernel's: its instrumentation's only call __tsan_init, which
# does nothing, so the kernel need not run them. C++ dynamic initialisation
# is refused on every kernel.
set -eu
[ $# -eq 1 ] || [ $# -eq 2 ] || { echo "usage: check-objects.sh BUILD_DIR [KDIR]" >&2; exit 2; }
dir=$1
ctors=
if [ $# -eq 2 ] && grep -qx 'CONFIG_CONSTRUCTORS=y' "$2/.config" 2>/dev/null; then
    ctors=-C
    echo "the kernel runs constructors: its instrumentation's are allowed"
elif [ $# -eq 2 ] && grep -qx 'CONFIG_KCSAN=y' "$2/.config" 2>/dev/null; then
    ctors=-C
    echo "a KCSAN kernel: its instrumentation's constructors (they call the empty __tsan_init) are allowed"
fi
tests=$(cd "$(dirname "$0")/../../tests/freestanding" && pwd)
ko=$dir/kelvor.ko
[ -f "$ko" ] || { echo "no kelvor.ko in $dir"; exit 1; }
objs=$(cd "$dir" && find cxx -name '*.o' | sort)
[ -n "$objs" ] || { echo "no C++ objects under $dir/cxx"; exit 1; }

machine=$(readelf -h "$ko" | sed -n 's/^ *Machine: *//p')
case $machine in
*X86-64*) arch=x86_64 ;;
MIPS*) arch=mips ;;
*) echo "kelvor.ko: no allowlist for $machine"; exit 1 ;;
esac
release=$(readelf -p .modinfo "$ko" | sed -n 's/.*\] *vermagic=\([^ ]*\).*/\1/p')
echo "kelvor.ko: $arch, kernel $release"

(cd "$dir" && sh "$tests/check.sh" -a "$arch" -k "$release" $ctors $objs)
if [ -z "$ctors" ]; then
    if readelf -S -W "$ko" | grep -E '\.(init_array|ctors|preinit_array)'; then
        echo "kelvor.ko needs global constructors"
        exit 1
    fi
    echo "kelvor.ko: no constructors"
fi
if [ "$arch" = mips ]; then
    for m in "$ko" "$dir/tamsu/tamsu.ko"; do
        printf '%s: ' "${m#"$dir"/}"
        sh "$tests/check-mips.sh" "$m"
    done
fi
