#!/bin/sh
# A suite's build step, as a test: shows its log and fails when the step
# failed or warned (compiler, objtool, modpost, debhelper, dpkg).
#   check-step.sh DIR STEP [LOG]    DIR/STEP.log, DIR/STEP.status; the
#                                   warnings are looked for in LOG
#                                   (default DIR/STEP.log)
set -eu
dir=$1 step=$2
scanned=${3:-$dir/$step.log}
cat "$dir/$step.log" 2>/dev/null || echo "(no log)"
status=$(cat "$dir/$step.status" 2>/dev/null || echo "missing")
if [ "$status" != 0 ]; then
    echo "FAILED: $step stopped (status $status); its log: $dir/$step.log"
    exit 1
fi
if grep -i -n 'warning' "$scanned"; then
    echo "FAILED: $step warned"
    exit 1
fi
echo "ok: $step"
