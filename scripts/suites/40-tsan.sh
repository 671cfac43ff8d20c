#!/usr/bin/env bash
# ThreadSanitizer build of the concurrency tests only (label concurrency in
# tests/CMakeLists.txt: the channel's serialisation, the host service's
# delivery and unregistering, the load tests). The tree defines no other
# test, so its tests directory is the one to run.
set -euo pipefail
"$KELVOR_ROOT/scripts/deps" build >&2
dir=$KELVOR_BUILD/tsan
cmake -S "$KELVOR_ROOT" -B "$dir" -G Ninja -DKELVOR_SANITIZE=thread \
      -DKELVOR_TEST_PREFIX=tsan. -DKELVOR_TEST_LABEL=concurrency -DKELVOR_BUILD_TOOLS=OFF \
      -DKELVOR_BENCH=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >&2
cmake --build "$dir" -j "$KELVOR_JOBS" >&2
echo "$dir/tests"
