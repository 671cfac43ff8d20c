#!/usr/bin/env bash
# The fuzz targets (clang, libFuzzer, ASan and UBSan), each run briefly from
# its seed corpus by CTest; fuzz/run TARGET SECONDS runs one for longer.
set -euo pipefail
dir=$("$KELVOR_ROOT/fuzz/build")
echo "$dir/fuzz"
