#!/bin/sh
# The kernel test's build, as a test: the suite script built the modules and
# the guest's programs into DIR; this shows the log and fails when a step
# failed or the kernel build (compiler, objtool, modpost) warned.
#   check-build.sh DIR
set -eu
dir=$1
cat "$dir/build.log"
status=$(cat "$dir/build.status" 2>/dev/null || echo "missing")
if [ "$status" != 0 ]; then
    echo "FAILED: the build stopped (status $status)"
    exit 1
fi
if grep -i -n 'warning' "$dir/modules.log"; then
    echo "FAILED: the kernel build warned"
    exit 1
fi
echo "ok: modules and programs built without warnings"
