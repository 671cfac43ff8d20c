#!/usr/bin/env bash
# The target's ISA: the whole unit suite cross-built for MIPS32r2
# little-endian and run under qemu-mipsel, and the freestanding module object
# built with the MIPS kernel's code-generation flags and checked.
set -euo pipefail
dir=$KELVOR_BUILD/mipsel
"$KELVOR_ROOT/scripts/deps" cross >&2
cmake -S "$KELVOR_ROOT" --preset mips -B "$dir" -DKELVOR_TEST_PREFIX=mipsel. \
      -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >&2
cmake --build "$dir" -j "$KELVOR_JOBS" >&2
cmake --build "$dir" --target kelvor_freestanding_size >&2
echo "$dir"
