#!/usr/bin/env bash
# The plain host build: unit tests, tools, the freestanding object check.
set -euo pipefail
dir=$KELVOR_BUILD/host
cmake -S "$KELVOR_ROOT" -B "$dir" -G Ninja -DKELVOR_BENCH=ON >&2
cmake --build "$dir" -j "$KELVOR_JOBS" >&2
echo "$dir"
