#!/usr/bin/env bash
# Byte order the other way: the utility library's tests cross-built for
# big-endian MIPS32r2 and run under qemu-mips. The packet functions must give
# the same values on either byte order.
set -euo pipefail
dir=$KELVOR_BUILD/mips-be
"$KELVOR_ROOT/scripts/deps" cross >&2
cmake -S "$KELVOR_ROOT" --preset mips-be -B "$dir" -DKELVOR_TEST_PREFIX=mips-be. \
      -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >&2
cmake --build "$dir" -j "$KELVOR_JOBS" >&2
echo "$dir"
