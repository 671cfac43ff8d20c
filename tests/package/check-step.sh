#!/bin/sh
# A step of the package suite, as a test: shows its log and fails when the
# step failed or its log warned (compiler, debhelper, dpkg, kernel build).
#   check-step.sh DIR STEP      (DIR/STEP.log, DIR/STEP.status)
set -eu
dir=$1 step=$2
cat "$dir/$step.log" 2>/dev/null || echo "(no log)"
status=$(cat "$dir/$step.status" 2>/dev/null || echo "missing")
if [ "$status" != 0 ]; then
    echo "FAILED: $step stopped (status $status)"
    exit 1
fi
if grep -i -n 'warning' "$dir/$step.log"; then
    echo "FAILED: $step warned"
    exit 1
fi
echo "ok: $step"
