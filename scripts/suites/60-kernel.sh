#!/usr/bin/env bash
# The kernel tests: for each kernel of tests/kernel/kernels, tamsu.ko and
# kelvor.ko built against its tree and one qemu boot that runs every guest
# check (tests/kernel/suite.sh). Prints one directory per kernel.
set -euo pipefail
for k in "$KELVOR_ROOT"/tests/kernel/kernels/*.sh; do
    bash "$KELVOR_ROOT/tests/kernel/suite.sh" "$(basename "$k" .sh)"
done
