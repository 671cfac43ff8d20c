#!/bin/sh
# Checks freestanding module objects: every undefined symbol of each object
# is on the allowlist or defined by another of the objects (one module), and
# no object has C++ dynamic initialisation or asks for global constructors,
# which a production kernel does not run.
#   check.sh [-a ARCH] [-k KERNEL] [-C] OBJ...
# -C: the kernel runs constructors (CONFIG_CONSTRUCTORS, as KASAN's does for
# its own instrumentation), so an object may have them, but still no C++
# dynamic initialisation.
# The allowlist is allowlist-common.txt plus allowlist-ARCH.txt, with the
# symbols the lists give to KERNEL (major.minor, or a release such as
# 3.10.108). NM names the nm to use (default nm).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
arch= kernel= ctors=
while getopts a:k:C opt; do
    case $opt in
    a) arch=$OPTARG ;;
    k) kernel=$(echo "$OPTARG" | sed -n 's/^\([0-9]*\.[0-9]*\).*/\1/p') ;;
    C) ctors=1 ;;
    *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ $# -gt 0 ] || { echo "usage: check.sh [-a ARCH] [-k KERNEL] [-C] OBJ..." >&2; exit 2; }
lists=$here/allowlist-common.txt
if [ -n "$arch" ]; then
    lists="$lists $here/allowlist-$arch.txt"
    [ -f "$here/allowlist-$arch.txt" ] || { echo "no allowlist for $arch" >&2; exit 2; }
fi
for o in "$@"; do
    [ -f "$o" ] || { echo "no object: $o"; exit 1; }
done

allowed=$(mktemp)
trap 'rm -f "$allowed"' EXIT
awk -v k="$kernel" '
    /^#/ || NF == 0 { next }
    NF == 1 { print $1; next }
    { for (i = 2; i <= NF; i++) if ($i == k) print $1 }' $lists > "$allowed"
${NM:-nm} --defined-only "$@" | awk 'NF == 3 && $2 ~ /[A-Z]/ {print $3}' >> "$allowed"

status=0
for o in "$@"; do
    printf '%s: ' "$o"
    extra=$(${NM:-nm} -u "$o" | awk '{print $NF}' | sort -u | grep -v -x -F -f "$allowed" || true)
    if [ -n "$extra" ]; then
        echo "undefined symbols not allowed${arch:+ on $arch}${kernel:+ $kernel}:" $extra
        status=1
    elif ${NM:-nm} "$o" | grep -q ' _GLOBAL__sub_I_'; then
        echo "has C++ dynamic initialisation"
        status=1
    elif [ -z "$ctors" ] && readelf -S -W "$o" | grep -q -E '\.(init_array|ctors|preinit_array)'; then
        echo "needs global constructors"
        status=1
    else
        echo "ok: $(${NM:-nm} -u "$o" | wc -l) undefined symbols, all allowed; no constructors"
    fi
done
exit $status
