#!/bin/sh
# The freestanding check of a kernel build: each C++ object compiled with the
# kernel's flags has only allowed undefined symbols and no constructors, and
# neither has kelvor.ko.  Usage: check-objects.sh BUILD_DIR ALLOWLIST
# NM names the nm of the objects' architecture (default nm).
set -eu
dir=$1
allow=$2
check=$(dirname "$0")/../../tests/freestanding/check.sh
objs=$(find "$dir/cxx" -name '*.o' | sort)
[ -n "$objs" ] || { echo "no C++ objects under $dir/cxx"; exit 1; }
# A symbol one object leaves to another object of the module is fine.
allowed=$(mktemp)
trap 'rm -f "$allowed"' EXIT
{ cat "$allow"; ${NM:-nm} --defined-only $objs | awk 'NF == 3 && $2 ~ /[A-Z]/ {print $3}'; } > "$allowed"
for o in $objs; do
    printf '%s: ' "${o#"$dir"/}"
    sh "$check" "$o" "$allowed"
done
[ -f "$dir/kelvor.ko" ] || { echo "no kelvor.ko in $dir"; exit 1; }
if readelf -S -W "$dir/kelvor.ko" | grep -E '\.(init_array|ctors|preinit_array)'; then
    echo "kelvor.ko needs global constructors"
    exit 1
fi
echo "kelvor.ko: no constructors"
