#!/bin/sh
# Checks the code model of the MIPS freestanding module object, which the
# kernel's module loader needs: o32 MIPS32r2 without abicalls or PIC (no GOT
# in a module), no small-data sections (-G 0: no $gp-relative data), and no
# 26-bit jumps to symbols outside the object (-mlong-calls: the kernel image
# lies beyond their 256 MB reach, insmod would fail on relocation overflow).
set -eu
obj=$1
[ -f "$obj" ] || { echo "no object: $obj"; exit 1; }
flags=$(readelf -h "$obj" | sed -n 's/^ *Flags: *//p')
case $flags in
*o32*mips32r2*) ;;
*) echo "not o32 MIPS32r2: $flags"; exit 1 ;;
esac
case $flags in
*pic*) echo "position-independent (abicalls) code: $flags"; exit 1 ;;
esac
if readelf -S -W "$obj" | grep -E '\.(sdata|sbss|scommon|got)\b'; then
    echo "small-data or GOT sections"
    exit 1
fi
if readelf -r -W "$obj" | grep -E 'R_MIPS_(GPREL|GOT|CALL)'; then
    echo "gp-relative or GOT relocations"
    exit 1
fi
undef=$(mktemp)
trap 'rm -f "$undef"' EXIT
nm -u "$obj" | awk '{print $NF}' > "$undef"
far=$(readelf -r -W "$obj" | awk '$3 == "R_MIPS_26" {print $5}' | grep -x -F -f "$undef" | sort -u || true)
if [ -n "$far" ]; then
    echo "26-bit jumps to outside symbols (no -mlong-calls?):"
    echo "$far"
    exit 1
fi
echo "ok: $flags; no small data, no GOT, no short calls out of the object"
