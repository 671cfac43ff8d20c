#!/usr/bin/env bash
# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
"$KELVOR_ROOT/scripts/deps" build tool bench >&2
dir=$KELVOR_BUILD/asan
cmake -S "$KELVOR_ROOT" -B "$dir" -G Ninja -DKELVOR_SANITIZE=address,undefined \
      -DKELVOR_TEST_PREFIX=asan. -DKELVOR_BENCH=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >&2
cmake --build "$dir" -j "$KELVOR_JOBS" >&2
echo "$dir"
