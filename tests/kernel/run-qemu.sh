#!/bin/sh
# The kernel test, host side: runs the batches in the simulator, boots the
# guest once under qemu, and judges the run from the guest's own serial port
# (qemu's exit status says nothing about the guest): every check of the list
# must report ok, and the guest's batch outputs must match the simulator's.
#   run-qemu.sh ENV_FILE
# ENV_FILE (written by tests/kernel/suite.sh) sets: QEMU (command and
# machine options), KERNEL, INITRD, APPEND, CTL (host kelvorctl), COMPARE
# (compare_batch), BATCHES (directory of plain.hex and forged.hex), RUNS
# (where each run gets a directory of its own), GUEST_TIMEOUT (seconds),
# CHECKS (the file of checks the guest runs, as guest-init.sh --list gives
# it: one a line, with the reason when this kernel skips it).
set -eu
case $1 in
*/*) . "$1" ;;
*) . "./$1" ;;
esac

# Runs at once never share a file: console, data and kernel log per run.
mkdir -p "$RUNS"
out=$(mktemp -d "$RUNS/$(date +%Y%m%d-%H%M%S)-XXXX")
ln -sfn "$(basename "$out")" "$RUNS/latest"
echo "run directory: $out"
console=$out/console.log
data=$out/data.log

"$CTL" --json batch --force "$BATCHES/plain.hex" > "$out/sim-plain.json" || true
"$CTL" --json batch --force --keep-sender "$BATCHES/forged.hex" > "$out/sim-forged.json" || true

start=$(date +%s)
# shellcheck disable=SC2086 # QEMU is a command line
timeout "$GUEST_TIMEOUT" $QEMU -kernel "$KERNEL" -initrd "$INITRD" -append "$APPEND" \
    -serial "file:$console" -serial "file:$data" -no-reboot </dev/null || true
echo "guest run: $(($(date +%s) - start)) s"

tr -d '\r' < "$console" > "$console.txt" 2>/dev/null || : > "$console.txt"
tr -d '\r' < "$data" > "$data.txt" 2>/dev/null || : > "$data.txt"
sed -n '/^KELVOR-KLOG-BEGIN$/,/^KELVOR-KLOG-END$/p' "$data.txt" | sed '1d;$d' > "$out/dmesg.log"
echo "--- guest (data port; its kernel log is in $out/dmesg.log)"
sed '/^KELVOR-KLOG-BEGIN$/,/^KELVOR-KLOG-END$/d' "$data.txt"

fail=0
n=0
skipped=0
while read -r c reason; do
    n=$((n + 1))
    if [ -n "$reason" ]; then
        echo "VERDICT: check $c skipped on this kernel: $reason"
        skipped=$((skipped + 1))
    elif ! grep -qxF "KELVOR-CHECK $c: ok" "$data.txt"; then
        echo "VERDICT: check $c did not report ok"
        fail=1
    fi
done < "$CHECKS"
if grep -q '^KELVOR-CHECK .*FAILED' "$data.txt"; then
    echo "VERDICT: a guest check failed"
    fail=1
fi
if ! grep -qx 'KELVOR-GUEST-DONE failures=0' "$data.txt"; then
    echo "VERDICT: the guest did not finish cleanly; its console:"
    cat "$console.txt"
    fail=1
fi

for b in plain forged; do
    sed -n "/^KELVOR-DATA-BEGIN $b\$/,/^KELVOR-DATA-END $b\$/p" "$data.txt" |
        sed '1d;$d' > "$out/netlink-$b.json"
    if "$COMPARE" "$out/sim-$b.json" "$out/netlink-$b.json" \
        "$out/sim-$b.norm" "$out/netlink-$b.norm"; then
        echo "diff of sim and netlink, batch $b:"
        diff -u "$out/sim-$b.norm" "$out/netlink-$b.norm" && echo "(none)"
    else
        echo "VERDICT: batch $b: the kernel's replies differ from the simulator's"
        fail=1
    fi
done

[ $fail -eq 0 ] && echo "VERDICT: $((n - skipped)) of $n guest checks ok, $skipped skipped; batches match"
exit $fail
