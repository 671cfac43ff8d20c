#!/usr/bin/env bash
# The plain host build: unit tests, tools, the freestanding object check.
# Release, the optimised build that proves the tree warning-free (GCC warns
# about more at -O3); scripts/demo builds kelvorctl in this tree too.
set -euo pipefail
"$KELVOR_ROOT/scripts/deps" build tool bench >&2
dir=$KELVOR_BUILD/host
cmake -S "$KELVOR_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DKELVOR_BENCH=ON >&2
cmake --build "$dir" -j "$KELVOR_JOBS" >&2
echo "$dir"
