#!/usr/bin/env bash
# kelvorctl and libkelvor as the device runs them: cross-built for MIPS32r2
# little-endian against the target's libmnl (scripts/mipsel-sysroot), their
# tests under qemu-mipsel.
set -euo pipefail
dir=$KELVOR_BUILD/mipsel-tools
"$KELVOR_ROOT/scripts/deps" cross mipsel-lists tool >&2
sysroot=$("$KELVOR_ROOT/scripts/mipsel-sysroot" "$KELVOR_BUILD/mipsel-sysroot")
cmake -S "$KELVOR_ROOT" --preset mipsel-tools -B "$dir" -DKELVOR_TEST_PREFIX=mipsel-tools. \
      -DKELVOR_CROSS_ROOTS="$sysroot" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >&2
cmake --build "$dir" -j "$KELVOR_JOBS" >&2
echo "$dir"
