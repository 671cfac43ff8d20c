#!/bin/busybox sh
# /init of the kernel test's initramfs: loads tamsu and kelvor in a booted
# kernel, runs every check in this one boot and powers off. Everything this
# script prints goes to a serial port of its own ($kelvor_data, /dev/ttyS1
# unless the kernel command line says), where printk never writes: each
# check as "KELVOR-CHECK name: ok" or "... FAILED (why)", the batch outputs
# and, at the end, the whole kernel log. The host reads the verdict there.
# Layout: modules in /lib/modules/$(uname -r)/extra, kelvorctl and
# tamsu_probe in /bin, batches in /batch, the list of checks in /checks and
# the checks this kernel skips in /skip.

/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mkdir -p /tmp
exec > "${kelvor_data:-/dev/ttyS1}" 2>&1

KREL=$(uname -r)
MODS=/lib/modules/$KREL/extra
CTL="kelvorctl --transport netlink"
BANNER='KELVOR VERSION V1.01, SVN VERSION:r322[2015-09-28,15:35:49]'
fails=0

# A name missing from /checks is a fault of this script: the host would
# not look for it.
listed() { grep -qxF "$1" /checks; }
ok() {
    if listed "$1"; then
        echo "KELVOR-CHECK $1: ok"
    else
        bad "$1" "not in the list of checks"
    fi
}
# /skip: "check reason" lines for checks this kernel cannot run.
skip_reason() { [ -f /skip ] && awk -v c="$1" '$1 == c { $1 = ""; sub(/^ +/, ""); print; exit }' /skip; }
bad() {
    why=$(skip_reason "$1")
    if [ -n "$why" ]; then
        echo "KELVOR-CHECK $1: skipped ($why)"
        return
    fi
    echo "KELVOR-CHECK $1: FAILED${2:+ ($2)}"
    fails=$((fails + 1))
}
# check NAME COMMAND...: the command's success is the check's.
check() {
    name=$1
    shift
    if "$@"; then ok "$name"; else bad "$name"; fi
}
loaded() { grep -q "^$1 " /proc/modules; }

# The kernel log, raw (with <level>), since the last mark; a mark keeps
# everything in /tmp/klog for the final scan.
mark() { dmesg -r -c >> /tmp/klog; }
since() { dmesg -r; }
# Quiet: since the mark, no line of kelvor's or tamsu's and none at warning
# level or worse (the board and the kernel print on their own time, at
# lower levels). A check that finds one shows it.
loud_since() {
    since | awk '{ lvl = substr($0, 2, index($0, ">") - 2) % 8 }
        lvl <= 4 || tolower($0) ~ /kelvor|tamsu/'
}
quiet_since() {
    loud=$(loud_since)
    [ -z "$loud" ] && return 0
    echo "$loud" | sed 's/^/unexpected: /'
    return 1
}

# await FILE...: true once every file exists (each sender makes its own after
# its first answer), false after 120 s.
all_exist() {
    for f in "$@"; do [ -e "$f" ] || return 1; done
}
await() {
    n=0
    while ! all_exist "$@" && [ $n -lt 1200 ]; do
        sleep 0.1
        n=$((n + 1))
    done
    all_exist "$@"
}

param=/sys/module/kelvor/parameters/kelvor_debug
param_is() { [ "$(cat $param)" = "$1" ]; }

echo "KELVOR-GUEST-START $KREL"
# A kernel with kmemleak: what boot left behind is not ours to judge.
mount -t debugfs debugfs /sys/kernel/debug 2>/dev/null
kmemleak=/sys/kernel/debug/kmemleak
[ -w $kmemleak ] && echo clear > $kmemleak
mark

# --- Metadata -------------------------------------------------------------
modinfo $MODS/kelvor.ko | sed 's/^/modinfo: /'
info=$(modinfo $MODS/kelvor.ko)
has_line() { echo "$info" | grep -qx "$1"; }
check modinfo-license has_line 'license: *GPL'
check modinfo-depends has_line 'depends: *tamsu'
# busybox modinfo shows a parameter's type only as the raw field.
check modinfo-parm [ "$(modinfo -F parmtype $MODS/kelvor.ko)" = kelvor_debug:int ]

# --- Without tamsu ----------------------------------------------------------
out=$($CTL query 100 2>&1)
rc=$?
echo "no tamsu: kelvorctl: $out"
if [ $rc -ne 0 ] && [ "$(echo "$out" | wc -l)" -eq 1 ] && echo "$out" | grep -q absent; then
    ok family-absent
else
    bad family-absent "status $rc"
fi
if insmod $MODS/kelvor.ko 2>/dev/null || loaded kelvor; then
    bad load-without-tamsu
else
    ok load-without-tamsu
fi
since | sed 's/^/dmesg: /'

# --- Load, parameter, unload ----------------------------------------------
check load-tamsu insmod $MODS/tamsu.ko
mark
for v in 1 -1 5; do
    if insmod $MODS/kelvor.ko kelvor_debug=$v && loaded kelvor; then
        ok "load-debug=$v"
    else
        bad "load-debug=$v"
    fi
    check "load-quiet-debug=$v" quiet_since
    check "param-at-load=$v" param_is "$v"
    check "param-mode-debug=$v" [ "$(stat -c %a $param)" = 640 ]
    check "unload-debug=$v" rmmod kelvor
    check "unload-quiet-debug=$v" quiet_since
done
check load-kelvor insmod $MODS/kelvor.ko
for v in 1 -1 5; do
    echo "$v" > $param
    check "param-written=$v" param_is "$v"
done
check load-quiet quiet_since
if rmmod tamsu 2>/dev/null || ! loaded tamsu; then
    bad tamsu-held
else
    ok tamsu-held
fi

# --- The batch, as in the simulator ---------------------------------------
ran() { [ -s "$1" ] && [ ! -s "$2" ]; }
for b in plain forged; do
    keep=
    [ $b = forged ] && keep=--keep-sender
    $CTL --json --timeout 100ms batch $keep /batch/$b.hex > /tmp/$b.json 2> /tmp/$b.err
    sed "s/^/batch $b: /" /tmp/$b.err
    echo "KELVOR-DATA-BEGIN $b"
    cat /tmp/$b.json
    echo "KELVOR-DATA-END $b"
    check "batch-$b-ran" ran /tmp/$b.json /tmp/$b.err
done

# --- The service's own refusals ---------------------------------------------
tamsu_probe answers
check malformed-refused [ $? -eq 0 ]
tamsu_probe attest
check sender-attested [ $? -eq 0 ]
tamsu_probe unprivileged 1000
check unprivileged-refused [ $? -eq 0 ]
out=$(tamsu_probe as-user 1000 $CTL query 100 2>&1)
rc=$?
echo "uid 1000: kelvorctl: $out"
if [ $rc -ne 0 ] && [ "$(echo "$out" | wc -l)" -eq 1 ] && echo "$out" | grep -q 'permission denied'; then
    ok unprivileged-kelvorctl
else
    bad unprivileged-kelvorctl "status $rc"
fi

# --- The family as a netlink user sees it -----------------------------------
if listed genl-family; then
    genl ctrl get name tamsu > /tmp/genl.family 2>&1
    sed 's/^/genl ctrl get name tamsu: /' /tmp/genl.family
    check genl-family grep -q 'Name: tamsu' /tmp/genl.family
    genl ctrl policy name tamsu > /tmp/genl.policy 2>&1
    sed 's/^/genl ctrl policy name tamsu: /' /tmp/genl.policy
    # No attribute policy: tamsu reads a request's attributes itself.
    no_policy() { grep -q 'max attribs: 0 *$' /tmp/genl.family; }
    check genl-policy no_policy
fi

# --- A module that forgets to unregister its channel ----------------------
# kelvor_forget_test registers channel 111 and never unregisters it; its
# callback accepts a message only when its own send to port id 0 (the
# kernel's socket) is refused. tamsu drops the channel when the module goes,
# and says so once.
on111='080001006f000000 0800020000000000' # channel 111; a 4-byte message
ack_is() { echo "$1" | tamsu_probe raw | tee /tmp/raw.out && grep -q "(error $2[ ,]" /tmp/raw.out; }
check forget-load insmod $MODS/kelvor_forget_test.ko
check forget-port0-refused ack_is "$on111" 0
mark
check forget-unload rmmod kelvor_forget_test
since | sed 's/^/dmesg: /'
dropped_once() {
    [ "$(loud_since | wc -l)" -eq 1 ] &&
        loud_since | grep -q 'tamsu: kelvor_forget_test went with 1 channel(s) registered (first 111): dropped'
}
check forget-dropped-once dropped_once
check forget-channel-gone ack_is "$on111" '[0-9]* ECONNREFUSED'

# --- The banner, from another module --------------------------------------
mark
check banner-module insmod $MODS/kelvor_banner_test.ko
level=$(awk '{print $2}' /proc/sys/kernel/printk)
since | sed 's/^/dmesg: /'
lines=$(loud_since | wc -l)
banners=$(loud_since | grep -cxF "<$level>$BANNER")
if [ "$lines" -eq 2 ] && [ "$banners" -eq 2 ]; then
    ok banner-twice
else
    bad banner-twice "$banners banner lines of $lines"
fi
check banner-unload rmmod kelvor_banner_test

# --- Two CPUs in the channel at once ----------------------------------------
# One sender pinned to each CPU for SMP_SECONDS: tamsu delivers in parallel,
# so both CPUs are in the receive path together and kelvor's lock has to
# serialise them (a test build of kelvor.ko counts acquisitions that found
# it taken; kelvor_lockstat_test shows the count). Every query must get its
# one reply, at its own sender.
cpus=$(nproc)
smp_seconds=${kelvor_smp_seconds:-5}
if [ "$cpus" -ge 2 ] && insmod $MODS/kelvor_lockstat_test.ko; then
    contended=/sys/module/kelvor_lockstat_test/parameters/contended
    rm -f /tmp/smp-ready.* /tmp/smp-stop
    for c in 0 1; do
        taskset -c $c tamsu_probe flood /tmp/smp-ready.$c /tmp/smp-stop > /tmp/smp.$c 2>&1 &
        eval "smp_pid$c=\$!"
    done
    check smp-flood-started await /tmp/smp-ready.0 /tmp/smp-ready.1
    before=$(cat $contended)
    sleep "$smp_seconds"
    touch /tmp/smp-stop
    wait $smp_pid0
    rc0=$?
    wait $smp_pid1
    rc1=$?
    waits=$(($(cat $contended) - before))
    cat /tmp/smp.0 /tmp/smp.1
    echo "smp: $cpus CPUs, $smp_seconds s: kelvor's lock found taken $waits times;" \
        "the senders exited with $rc0 and $rc1"
    smp_clean() {
        [ $rc0 -eq 0 ] && [ $rc1 -eq 0 ] &&
            ! cat /tmp/smp.0 /tmp/smp.1 | grep -v ' 0 without a channel, 0 other$'
    }
    check smp-flood-clean smp_clean
    check smp-lock-contended [ "$waits" -gt 0 ]
    rmmod kelvor_lockstat_test
else
    bad smp-flood-started "$cpus CPUs, or no kelvor_lockstat_test.ko"
fi

# --- Unloading under a sender loop ------------------------------------------
# Two senders, so that on two CPUs a message is being handled while the
# module goes.
rm -f /tmp/ready.* /tmp/stop
tamsu_probe flood /tmp/ready.1 /tmp/stop > /tmp/flood.1 2>&1 &
flood1=$!
tamsu_probe flood /tmp/ready.2 /tmp/stop > /tmp/flood.2 2>&1 &
flood2=$!
check flood-started await /tmp/ready.1 /tmp/ready.2
for i in 1 2 3; do
    check "unload-under-load-$i" rmmod kelvor
    check "reload-under-load-$i" insmod $MODS/kelvor.ko
done
check unload-under-load-4 rmmod kelvor
touch /tmp/stop
wait $flood1
rc1=$?
wait $flood2
rc2=$?
cat /tmp/flood.1 /tmp/flood.2
echo "flood: the senders exited with $rc1 and $rc2"
# Each sender was answered and saw nothing else amiss; between them they
# met the channel gone.
flood_clean() {
    [ $rc1 -eq 0 ] && [ $rc2 -eq 0 ] &&
        cat /tmp/flood.1 /tmp/flood.2 | grep -q 'answered, [1-9][0-9]* without a channel'
}
check flood-clean flood_clean

# --- Debug kernel: its checkers through a long flood and a storm -------------
# kmemleak reports an unreferenced object once it is 5 s old, and only at
# the second scan that finds it so (the first records its checksum); the
# write fails when kmemleak has turned itself off.
kmemleak_clean() {
    sleep 6
    echo scan > $kmemleak && echo scan > $kmemleak || return 1
    leaks=$(cat $kmemleak)
    [ -z "$leaks" ] && return 0
    echo "$leaks" | sed 's/^/kmemleak: /'
    return 1
}
if listed debug-flood-started; then
    # Senders pinned to every CPU but the first, which unloads and reloads
    # kelvor under them for kelvor_debug_seconds (default 30).
    check debug-load insmod $MODS/kelvor.ko
    rm -f /tmp/dbg-ready.* /tmp/dbg-stop
    dbg_cpus=$(seq 1 $((cpus - 1)))
    for c in $dbg_cpus; do
        taskset -c $c tamsu_probe flood /tmp/dbg-ready.$c /tmp/dbg-stop > /tmp/dbg.$c 2>&1 &
        eval "dbg_pid$c=\$!"
    done
    # shellcheck disable=SC2046 # one file per CPU
    check debug-flood-started await $(for c in $dbg_cpus; do echo /tmp/dbg-ready.$c; done)
    end=$(($(date +%s) + ${kelvor_debug_seconds:-30}))
    reloads=0
    reload_failed=0
    while [ "$(date +%s)" -lt $end ]; do
        taskset -c 0 rmmod kelvor || reload_failed=$((reload_failed + 1))
        taskset -c 0 insmod $MODS/kelvor.ko || reload_failed=$((reload_failed + 1))
        reloads=$((reloads + 1))
    done
    touch /tmp/dbg-stop
    dbg_rc=0
    for c in $dbg_cpus; do
        eval "wait \$dbg_pid$c" || dbg_rc=1
        cat /tmp/dbg.$c
    done
    echo "debug: $reloads unloads and reloads under $((cpus - 1)) senders, $reload_failed failed"
    check debug-reloads [ $reloads -gt 0 -a $reload_failed -eq 0 ]
    # Each sender was answered, and refused for want of a channel only.
    dbg_clean() {
        [ $dbg_rc -eq 0 ] && ! cat /tmp/dbg.* | grep -v ', 0 other$'
    }
    check debug-flood-clean dbg_clean
    seed=${kelvor_seed:-$(($(date +%s) % 1000000))}
    check debug-storm tamsu_probe storm "$seed" 3000
    check debug-kmemleak-flood kmemleak_clean
    check debug-unload rmmod kelvor
fi
# A test build of tamsu.ko keeps the most deliveries it had in callbacks at once.
most=$(cat /sys/module/tamsu/parameters/most_in_flight)
echo "tamsu: at most ${most:-?} deliveries at once"
check smp-parallel-deliveries [ "${most:-0}" -ge 2 ]
check unload-tamsu rmmod tamsu
# --- The modules DKMS built from the package --------------------------------
if listed dkms-load-tamsu; then
    check dkms-load-tamsu insmod /dkms/tamsu.ko
    check dkms-load-kelvor insmod /dkms/kelvor.ko
    dkms_query() { $CTL --json query 100 | tee /tmp/dkms.json && grep -q '"replies":\["' /tmp/dkms.json; }
    check dkms-query dkms_query
    check dkms-unload sh -c 'rmmod kelvor && rmmod tamsu'
fi
if listed debug-kmemleak-unload; then
    check debug-kmemleak-unload kmemleak_clean
    # lockdep turns itself off at its first report (or any taint, such as
    # a KASAN report's).
    grep -E 'debug_locks|lock-classes' /proc/lockdep_stats | sed 's/^/lockdep_stats: /'
    check debug-lockdep-on grep -qE '^ *debug_locks: *1$' /proc/lockdep_stats
fi

# --- The whole run's kernel log ---------------------------------------------
mark
grep -e kelvor -e tamsu -e KELVOR /tmp/klog | sed 's/^/dmesg: /'
# Every checker's report: KASAN, lockdep, atomic sleep, UBSAN, kmemleak,
# refcount, object debugging, RCU, and the kernel's own faults.
if grep -E 'BUG|WARNING|KASAN|UBSAN|locking correctness validator|Oops|general protection|Call Trace|circular locking|recursive locking|inconsistent lock state|scheduling while atomic|sleeping function|suspicious RCU usage|suspected memory leak|refcount_t|ODEBUG|list_(add|del) corruption|Kernel panic' /tmp/klog; then
    bad kernel-log-clean
else
    ok kernel-log-clean
fi

echo "KELVOR-KLOG-BEGIN"
cat /tmp/klog
echo "KELVOR-KLOG-END"
echo "KELVOR-GUEST-DONE failures=$fails"
sync
poweroff -f
