#!/bin/sh
# Checks a freestanding module object: every undefined symbol is on the
# allowlist (the platform services and what the compiler may call), and no
# section asks for global constructors, which no kernel here runs.
set -eu
obj=$1
allow=$2
[ -f "$obj" ] || { echo "no object: $obj"; exit 1; }
allowed=$(mktemp)
trap 'rm -f "$allowed"' EXIT
grep -v -e '^#' -e '^$' "$allow" > "$allowed"
extra=$(nm -u "$obj" | awk '{print $NF}' | sort -u | grep -v -x -F -f "$allowed" || true)
if [ -n "$extra" ]; then
    echo "undefined symbols not on $allow:"
    echo "$extra"
    exit 1
fi
if readelf -S -W "$obj" | grep -E '\.(init_array|ctors|preinit_array)'; then
    echo "the object needs global constructors"
    exit 1
fi
echo "ok: $(nm -u "$obj" | wc -l) undefined symbols, all allowed; no constructors"
