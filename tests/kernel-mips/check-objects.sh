#!/bin/sh
# The freestanding checks of the MIPS kernel build: each C++ object has only
# undefined symbols that the MIPS kernel exports (no 64-bit division) and no
# constructors, and kelvor.ko keeps the module code model (no abicalls, no
# small data, long calls out of the module).  Usage: check-objects.sh MOD_DIR
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$here/../..
sh "$root/platform/linux/check-objects.sh" "$1" "$root/tests/freestanding/allowlist-mips.txt"
printf 'kelvor.ko: '
sh "$root/tests/freestanding/check-mips.sh" "$1/kelvor.ko"
printf 'tamsu.ko: '
sh "$root/tests/freestanding/check-mips.sh" "$1/tamsu/tamsu.ko"
