#!/bin/sh
# The kernel test, host side: runs the batches in the simulator, boots the
# guest once under qemu, and judges the run from the guest's console (qemu's
# exit status says nothing about the guest): every check below must report
# ok, and the guest's batch outputs must match the simulator's.
#   run-qemu.sh ENV_FILE
# ENV_FILE (written by the suite script) sets: QEMU (command and machine
# options), KERNEL, INITRD, APPEND, CTL (host kelvorctl), COMPARE
# (compare_batch), BATCHES (directory of plain.hex and forged.hex), OUT
# (directory for logs), GUEST_TIMEOUT (seconds).
set -eu
case $1 in
*/*) . "$1" ;;
*) . "./$1" ;;
esac

checks="modinfo-license modinfo-depends modinfo-parm family-absent load-without-tamsu
load-tamsu load-debug=1 load-quiet-debug=1 param-at-load=1 param-mode-debug=1
unload-debug=1 unload-quiet-debug=1 load-debug=-1 load-quiet-debug=-1 param-at-load=-1
param-mode-debug=-1 unload-debug=-1 unload-quiet-debug=-1 load-debug=5 load-quiet-debug=5
param-at-load=5 param-mode-debug=5 unload-debug=5 unload-quiet-debug=5 load-kelvor
param-written=1 param-written=-1 param-written=5 load-quiet tamsu-held batch-plain-ran
batch-forged-ran malformed-refused sender-attested unprivileged-refused
unprivileged-kelvorctl banner-module banner-twice banner-unload flood-started
unload-under-load-1 reload-under-load-1 unload-under-load-2 reload-under-load-2
unload-under-load-3 reload-under-load-3 unload-under-load-4 flood-clean unload-tamsu
kernel-log-clean"

mkdir -p "$OUT"
console=$OUT/console.log
data=$OUT/data.log
rm -f "$console" "$data"

"$CTL" --json batch "$BATCHES/plain.hex" > "$OUT/sim-plain.json" || true
"$CTL" --json batch --keep-sender "$BATCHES/forged.hex" > "$OUT/sim-forged.json" || true

start=$(date +%s)
# shellcheck disable=SC2086 # QEMU is a command line
timeout "$GUEST_TIMEOUT" $QEMU -kernel "$KERNEL" -initrd "$INITRD" -append "$APPEND" \
    -serial "file:$console" -serial "file:$data" -no-reboot </dev/null || true
echo "guest run: $(($(date +%s) - start)) s"

tr -d '\r' < "$console" > "$console.txt"
tr -d '\r' < "$data" > "$data.txt" 2>/dev/null || : > "$data.txt"
cat "$console.txt"

fail=0
for c in $checks; do
    if ! grep -qxF "KELVOR-CHECK $c: ok" "$console.txt"; then
        echo "VERDICT: check $c did not report ok"
        fail=1
    fi
done
if grep -q '^KELVOR-CHECK .*FAILED' "$console.txt"; then
    echo "VERDICT: a guest check failed"
    fail=1
fi
if ! grep -qx 'KELVOR-GUEST-DONE failures=0' "$console.txt"; then
    echo "VERDICT: the guest did not finish cleanly"
    fail=1
fi

for b in plain forged; do
    sed -n "/^KELVOR-DATA-BEGIN $b\$/,/^KELVOR-DATA-END $b\$/p" "$data.txt" |
        sed '1d;$d' > "$OUT/netlink-$b.json"
    if "$COMPARE" "$OUT/sim-$b.json" "$OUT/netlink-$b.json" \
        "$OUT/sim-$b.norm" "$OUT/netlink-$b.norm"; then
        echo "diff of sim and netlink, batch $b:"
        diff -u "$OUT/sim-$b.norm" "$OUT/netlink-$b.norm" && echo "(none)"
    else
        echo "VERDICT: batch $b: the kernel's replies differ from the simulator's"
        fail=1
    fi
done

[ $fail -eq 0 ] && echo "VERDICT: all $(echo $checks | wc -w) guest checks ok; batches match"
exit $fail
