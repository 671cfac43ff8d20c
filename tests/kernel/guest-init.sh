#!/bin/busybox sh
# /init of the kernel test's initramfs: loads tamsu and kelvor in a booted
# kernel, runs the checks in this one boot and powers off. Everything it
# prints goes to a serial port of its own ($kelvor_data, /dev/ttyS1 unless
# the kernel command line says), where printk never writes: each check as
# "KELVOR-CHECK name: ok", "... FAILED" or "... skipped (why)", with what
# it saw before, the batch outputs and, at the end, the whole kernel log.
# The host reads the verdict there.
# Layout: modules in /lib/modules/$(uname -r)/extra (and /dkms), kelvorctl,
# tamsu_probe and libkelvor's C example (kelvor_example_vlan) in /bin,
# batches in /batch, and in /checks the checks to run, as the host listed
# them:
#   sh guest-init.sh --list [GROUP...]
# prints ALL_TESTS for a kernel with these optional groups, one check a
# line, each followed by the reason the kernel skips it, if it does: from
# $SKIP, lines "NAME reason" whose NAME is a check or a group.

# --- The checks -------------------------------------------------------------
# Each check is the shell function of its name, run in this order; "NAME=V"
# runs NAME with the value V. A check whose name starts with a group's
# ("smp_...") is in that group; OPTIONAL_GROUPS run only on kernels that
# name them (CHECKS in tests/kernel/kernels): genl needs iproute2's genl,
# dkms the modules DKMS built from the package, debug a kernel with the
# debug checkers (tests/kernel/debug), failslab a kernel with failslab's
# stack-trace filter, kcsan one with KCSAN, failnth one with fault
# injection.
OPTIONAL_GROUPS="genl dkms debug failslab kcsan failnth"
DEBUG_VALUES="1 -1 5" # kelvor_debug at load, and written afterwards
RELOADS="1 2 3"       # unloads and reloads of kelvor under two senders

# each VALUES CHECK...: every check with each value, value by value.
each() {
    values=$1
    shift
    for v in $values; do
        for t; do echo "$t=$v"; done
    done
}

ALL_TESTS="
    modinfo_license modinfo_depends modinfo_parm modinfo_parm_text modinfo_version
    family_absent load_without_tamsu
    load_tamsu
    $(each "$DEBUG_VALUES" load_debug load_quiet param_at_load param_mode unload_debug unload_quiet)
    load_kelvor version_sysfs $(each "$DEBUG_VALUES" param_written) load_quiet tamsu_held
    batch_plain batch_forged set_three_vlans version_module example_vlan
    tamsu_answers sender_attested unprivileged_refused unprivileged_kelvorctl userns_refused
    netns_absent answers_quiet
    genl_family genl_command
    forget_load forget_port0_refused forget_unload forget_dropped_once forget_channel_gone
    banner_module banner_twice banner_unload
    failslab_reply_lost failslab_injected failslab_quiet failslab_next_answered
    smp_flood_started smp_flood_clean smp_lock_contended smp_parallel_deliveries
    flood_started $(each "$RELOADS" unload_under_load reload_under_load) unload_under_load
    flood_clean
    debug_load debug_flood_started debug_reloads debug_flood_clean debug_storm
    debug_kmemleak_flood debug_unload
    failnth_armed failnth_query failnth_config failnth_load_tamsu failnth_load_kelvor
    failnth_kmemleak failnth_answered
    unload_tamsu
    dkms_load_tamsu dkms_load_kelvor dkms_version dkms_no_test_stats dkms_query dkms_unload
    dkms_quiet
    debug_kmemleak_unload debug_lockdep_on
    kcsan_races
    kernel_log_clean"

# --- Helpers ----------------------------------------------------------------
# The group of check $1: the start of its name before "_".
group_of() { echo "${1%%_*}"; }

# Why this kernel skips check $1: the reason on the line of $SKIP that names
# the check or its group; nothing when it runs the check.
skip_reason() {
    echo "${SKIP:-}" | while read -r what why; do
        case $1 in
        "$what" | "$what"=* | "$what"_*)
            echo "$why"
            break
            ;;
        esac
    done
}

# The checks of ALL_TESTS for a kernel with the optional groups given.
list_checks() {
    for t in $ALL_TESTS; do
        g=$(group_of "$t")
        case " $OPTIONAL_GROUPS " in
        *" $g "*) case " $* " in *" $g "*) ;; *) continue ;; esac ;;
        esac
        echo "$t $(skip_reason "$t")" | sed 's/ *$//'
    done
}

loaded() { grep -q "^$1 " /proc/modules; }

# The kernel log, raw (with <level>), since the last mark; a mark keeps
# everything in /tmp/klog for the final scan.
mark() { dmesg -r -c >> /tmp/klog; }
since() { dmesg -r; }
show_log() { since | sed 's/^/dmesg: /'; }
# Quiet: since the mark, no line of kelvor's or tamsu's and none at warning
# level or worse (the board and the kernel print on their own time, at
# lower levels). A check that finds one shows it. KCSAN's reports of races
# not ours are judged by kcsan_races, not here.
loud() {
    awk '{ lvl = substr($0, 2, index($0, ">") - 2) % 8 }
        lvl <= 4 || tolower($0) ~ /kelvor|tamsu/' "$@"
}
loud_since() { since | kcsan_others_dropped | loud; }
# quiet [FILE]: no loud line in FILE (or the input).
quiet() {
    loud=$(loud "$@")
    [ -z "$loud" ] && return 0
    echo "$loud" | sed 's/^/unexpected: /'
    return 1
}
quiet_since() { since | kcsan_others_dropped | quiet; }

# await FILE...: true once every file exists (each sender makes its own
# after its first answer), false after 120 s.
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

# fails_saying TEXT WHAT CMD...: CMD fails with one line of output that
# holds TEXT; the line is shown as WHAT's.
fails_saying() {
    text=$1 what=$2
    shift 2
    out=$("$@" 2>&1)
    rc=$?
    echo "$what: $out"
    [ $rc -ne 0 ] && [ "$(echo "$out" | wc -l)" -eq 1 ] && echo "$out" | grep -q "$text"
}

param=/sys/module/kelvor/parameters/kelvor_debug
param_is() { [ "$(cat $param)" = "$1" ]; }
modinfo_of() { modinfo -F "$1" "$MODS/$2.ko"; }

# start_senders NAME CPU...: one flooding sender per CPU ("-" for any),
# each making /tmp/NAME-ready.N after its first answer; stop_senders NAME
# stops them, shows their counts and fails if any sender did.
start_senders() {
    senders=$1
    shift
    rm -f /tmp/"$senders"-ready.* /tmp/"$senders"-stop /tmp/"$senders".pids
    n=0
    ready=
    for c in "$@"; do
        n=$((n + 1))
        pin=
        [ "$c" = - ] || pin="taskset -c $c"
        $pin tamsu_probe flood /tmp/"$senders"-ready.$n /tmp/"$senders"-stop > /tmp/"$senders".$n 2>&1 &
        echo $! >> /tmp/"$senders".pids
        ready="$ready /tmp/$senders-ready.$n"
    done
    # shellcheck disable=SC2086 # a list of files
    await $ready
}
stop_senders() {
    touch /tmp/"$1"-stop
    rc=0
    for pid in $(cat /tmp/"$1".pids); do wait "$pid" || rc=1; done
    rm -f /tmp/"$1".pids
    cat /tmp/"$1".[0-9]*
    echo "$1: the senders exited with status $rc"
    return $rc
}

# --- Metadata ---------------------------------------------------------------
modinfo_license() { modinfo $MODS/kelvor.ko | grep -qx 'license: *GPL'; }
modinfo_depends() { modinfo $MODS/kelvor.ko | grep -qx 'depends: *tamsu'; }
# busybox modinfo shows a parameter's type only as the raw field.
modinfo_parm() { [ "$(modinfo_of parmtype kelvor)" = kelvor_debug:int ]; }
# kelvor_debug has no description text.
modinfo_parm_text() { [ -z "$(modinfo_of parm kelvor)" ]; }
# Both modules carry the version the banner prints (debian/changelog's).
modinfo_version() {
    [ "$(modinfo_of version kelvor)" = "$VERSION" ] && [ "$(modinfo_of version tamsu)" = "$VERSION" ]
}

# --- Without tamsu ----------------------------------------------------------
family_absent() { fails_saying absent "no tamsu: kelvorctl" $CTL query 100; }
load_without_tamsu() {
    insmod $MODS/kelvor.ko 2>/dev/null
    show_log
    ! loaded kelvor
}

# --- Load, parameter, unload ------------------------------------------------
load_tamsu() { insmod $MODS/tamsu.ko && mark; }
load_debug() { insmod $MODS/kelvor.ko kelvor_debug="$1" && loaded kelvor; }
load_quiet() { quiet_since; }
param_at_load() { param_is "$1"; }
param_mode() { [ "$(stat -c %a $param)" = 640 ]; }
unload_debug() { rmmod kelvor; }
unload_quiet() { quiet_since; }
load_kelvor() { insmod $MODS/kelvor.ko; }
version_sysfs() {
    [ "$(cat /sys/module/kelvor/version)" = "$VERSION" ] &&
        [ "$(cat /sys/module/tamsu/version)" = "$VERSION" ]
}
param_written() { echo "$1" > $param && param_is "$1"; }
tamsu_held() { ! rmmod tamsu 2>/dev/null && loaded tamsu; }

# --- The batch, as in the simulator -----------------------------------------
# run_batch NAME [OPTION]: the batch's output, for the host to compare with
# the simulator's. The batches hold refused lines on purpose: --force goes
# on past them.
run_batch() {
    $CTL --json --timeout 100ms batch --force ${2:-} /batch/"$1".hex > /tmp/"$1".json 2> /tmp/"$1".err
    sed "s/^/batch $1: /" /tmp/"$1".err
    echo "KELVOR-DATA-BEGIN $1"
    cat /tmp/"$1".json
    echo "KELVOR-DATA-END $1"
    [ -s /tmp/"$1".json ] && [ ! -s /tmp/"$1".err ]
}
batch_plain() { run_batch plain; }
batch_forged() { run_batch forged --keep-sender; }
# The configuration management software sends: several VLANs in one message.
set_three_vlans() {
    $CTL -j set 10 --ports 1-4 20 --ports 5-8 30 --ports 9-12 > /tmp/set.json
    rc=$?
    sed 's/^/set: /' /tmp/set.json
    [ $rc = 0 ] && grep -q '"bytes":204,"msg_type":256,"command":3}' /tmp/set.json &&
        grep -q '"replies":\[{"bytes":36,' /tmp/set.json
}
version_module() {
    $CTL -j --version > /tmp/version.json
    rc=$?
    sed 's/^/version: /' /tmp/version.json
    [ $rc = 0 ] && grep -qx "{\"kelvorctl\":\"[^\"]*\",\"module\":\"$VERSION\"}" /tmp/version.json
}

# --- libkelvor's C example, against the modules -----------------------------
example_vlan() {
    kelvor_example_vlan 100 1-4,7 > /tmp/example.out 2>&1
    rc=$?
    sed 's/^/example: /' /tmp/example.out
    [ $rc = 0 ] && grep -q 'vlan_id 100' /tmp/example.out
}

# --- The service's own answers ----------------------------------------------
tamsu_answers() {
    mark
    tamsu_probe answers
}
sender_attested() { tamsu_probe attest; }
unprivileged_refused() { tamsu_probe unprivileged 1000; }
unprivileged_kelvorctl() {
    fails_saying 'permission denied' "uid 1000: kelvorctl" tamsu_probe as-user 1000 $CTL query 100
}
userns_refused() { tamsu_probe userns; }
netns_absent() { tamsu_probe netns; }
# No answer above, malformed requests' included, wrote to the kernel log.
answers_quiet() { quiet_since; }

# --- The family as a netlink user sees it -----------------------------------
genl_family() {
    genl ctrl get name tamsu > /tmp/genl.family 2>&1
    sed 's/^/genl ctrl get name tamsu: /' /tmp/genl.family
    grep -q 'Name: tamsu' /tmp/genl.family
}
# One command, TAMSU_CMD_SEND, and no attribute policy: tamsu reads a
# request's attributes itself.
genl_command() {
    grep -qE '#1: +ID-0x1( |$)' /tmp/genl.family && ! grep -q '#2:' /tmp/genl.family &&
        grep -q 'max attribs: 0 *$' /tmp/genl.family
}

# --- A module that forgets to unregister its channel ------------------------
# kelvor_forget_test registers channel 111 and never unregisters it; its
# callback accepts a message only when its own send to port id 0 (the
# kernel's socket) is refused. tamsu drops the channel when the module goes,
# and says so once.
on111='080001006f000000 0800020000000000' # channel 111; a 4-byte message
ack_is() { echo "$1" | tamsu_probe raw | tee /tmp/raw.out && grep -q "(error $2[ ,]" /tmp/raw.out; }
forget_load() { insmod $MODS/kelvor_forget_test.ko; }
forget_port0_refused() { ack_is "$on111" 0; }
forget_unload() {
    mark
    rmmod kelvor_forget_test
    rc=$?
    show_log
    return $rc
}
forget_dropped_once() {
    [ "$(loud_since | wc -l)" -eq 1 ] &&
        loud_since | grep -q 'tamsu: kelvor_forget_test went with 1 channel(s) registered (first 111): dropped'
}
forget_channel_gone() { ack_is "$on111" '[0-9]* ECONNREFUSED'; }

# --- The banner, from another module ----------------------------------------
banner_module() {
    mark
    insmod $MODS/kelvor_banner_test.ko
}
banner_twice() {
    level=$(awk '{print $2}' /proc/sys/kernel/printk)
    show_log
    lines=$(loud_since | wc -l)
    banners=$(loud_since | grep -cxF "<$level>$BANNER")
    echo "banner: $banners banner lines of $lines"
    [ "$lines" -eq 2 ] && [ "$banners" -eq 2 ]
}
banner_unload() { rmmod kelvor_banner_test; }

# --- One allocation failure, by failslab -----------------------------------
# failslab armed for one failure, of the first slab allocation whose stack
# holds kelvor's code (its core range, from /proc/modules): a query's reply
# buffer. kelvor then sends nothing and takes the message (callback result
# 0), so the query gets no reply; the next one is answered. The stack-trace
# filter, because the task filter refuses whenever in_interrupt() holds,
# as it does under kelvor's bottom-half lock. The buffer is GFP_ATOMIC, so
# ignore-gfp-wait may stay as it is.
failslab=/sys/kernel/debug/failslab
failslab_set() { echo "$2" > $failslab/"$1"; }
# The injection's own lines in a window of the log (its notice, and the
# stack dump after it to the empty line after the last frame) to
# /tmp/failslab.trace; the rest on stdout.
failslab_split() {
    awk '/FAULT_INJECTION: forcing a failure/ { inj = 1 }
        inj && frames && !/^(<[0-9]+>)?(\[<[0-9a-f]+>\].*)?$/ { inj = frames = 0 }
        inj {
            print > "/tmp/failslab.trace"
            if (/Call Trace:/) frames = 1
            else if (frames && !/\[</) inj = frames = 0
            next
        }
        { print }'
}
failslab_reply_lost() {
    loaded kelvor || return 1
    # shellcheck disable=SC2046 # the fields of kelvor's line
    set -- $(grep '^kelvor ' /proc/modules)
    start=$(($6))
    end=$((start + $2))
    echo "failslab: kelvor's core at $6, $2 bytes"
    mark
    : > /tmp/failslab.trace
    failslab_set probability 0
    for kv in task-filter=N require-start=$start require-end=$end stacktrace-depth=32 \
        interval=1 space=0 times=1 verbose=2 probability=100; do
        failslab_set "${kv%%=*}" "${kv#*=}" || return 1
    done
    $CTL -j --timeout 100ms query 100 > /tmp/failslab.json
    rc=$?
    failslab_set probability 0
    times=$(cat $failslab/times)
    dmesg -r -c | failslab_split > /tmp/failslab.log
    cat /tmp/failslab.log >> /tmp/klog
    sed 's/^/failslab: query: /' /tmp/failslab.json
    echo "failslab: kelvorctl exited $rc; times left $times"
    [ $rc = 3 ] && grep -q '"callback_result":0,' /tmp/failslab.json &&
        grep -q '"replies":\[\]' /tmp/failslab.json
}
# One failure forced, at kelvor's reply buffer: the times counter went from
# 1 to 0, and in the one trace the allocation's first module frame is
# kelvor's (its reply buffers are all it allocates; tamsu's send of a reply
# would show tamsu's frame first).
failslab_injected() {
    sed 's/^/failslab: trace: /' /tmp/failslab.trace
    first=$(grep -m1 -E ' \[(kelvor|tamsu)\]$' /tmp/failslab.trace)
    echo "failslab: allocated by ${first#*] }"
    [ "$times" = 0 ] && [ "$(grep -c 'FAULT_INJECTION: forcing a failure' /tmp/failslab.trace)" = 1 ] &&
        case $first in *' [kelvor]') ;; *) false ;; esac
}
# Nothing else in the log around it.
failslab_quiet() { quiet /tmp/failslab.log; }
failslab_next_answered() {
    $CTL -j query 100 > /tmp/failslab.json
    rc=$?
    sed 's/^/failslab: next query: /' /tmp/failslab.json
    [ $rc = 0 ] && grep -q '"replies":\[{"bytes":92,' /tmp/failslab.json
}

# --- Two CPUs in the channel at once ----------------------------------------
# One sender pinned to each of two CPUs for kelvor_smp_seconds (default 5):
# tamsu delivers in parallel, so both CPUs are in the receive path together
# and kelvor's lock has to serialise them (a test build of kelvor.ko counts
# acquisitions that found it taken, which kelvor_lockstat_test shows). Every
# query must get its one reply, at its own sender.
contended=/sys/module/kelvor_lockstat_test/parameters/contended
smp_flood_started() {
    insmod $MODS/kelvor_lockstat_test.ko && start_senders smp 0 1 && before=$(cat $contended)
}
smp_flood_clean() {
    sleep "${kelvor_smp_seconds:-5}"
    stop_senders smp
    rc=$?
    waits=$(($(cat $contended) - before))
    echo "smp: $(nproc) CPUs: kelvor's lock found taken $waits times"
    rmmod kelvor_lockstat_test
    [ $rc -eq 0 ] && ! cat /tmp/smp.[0-9]* | grep -v ' 0 without a channel, 0 other$'
}
smp_lock_contended() { [ "$waits" -gt 0 ]; }
# A test build of tamsu.ko keeps the most deliveries it had in callbacks at once.
smp_parallel_deliveries() {
    most=$(cat /sys/module/tamsu/parameters/most_in_flight)
    echo "tamsu: at most $most deliveries at once"
    [ "$most" -ge 2 ]
}

# --- Unloading under a sender loop ------------------------------------------
# Two senders, so that on two CPUs a message is being handled while the
# module goes.
flood_started() { start_senders flood - -; }
unload_under_load() { rmmod kelvor; }
reload_under_load() { insmod $MODS/kelvor.ko; }
# Each sender was answered and saw nothing else amiss; between them they
# met the channel gone.
flood_clean() {
    stop_senders flood && cat /tmp/flood.[0-9]* | grep -q 'answered, [1-9][0-9]* without a channel'
}

# --- Debug kernel: its checkers through a long flood and a storm ------------
# Senders pinned to every CPU but the first, which unloads and reloads
# kelvor under them for kelvor_debug_seconds (default 30).
debug_load() { insmod $MODS/kelvor.ko; }
debug_flood_started() { start_senders debug $(seq 1 $(($(nproc) - 1))); }
debug_reloads() {
    end=$(($(date +%s) + ${kelvor_debug_seconds:-30}))
    reloads=0
    failed=0
    while [ "$(date +%s)" -lt $end ]; do
        taskset -c 0 rmmod kelvor || failed=$((failed + 1))
        taskset -c 0 insmod $MODS/kelvor.ko || failed=$((failed + 1))
        reloads=$((reloads + 1))
    done
    echo "debug: $reloads unloads and reloads under $(($(nproc) - 1)) senders, $failed failed"
    [ $reloads -gt 0 ] && [ $failed -eq 0 ]
}
# Each sender was answered, and refused for want of a channel only.
debug_flood_clean() { stop_senders debug && ! cat /tmp/debug.[0-9]* | grep -v ', 0 other$'; }
debug_storm() { tamsu_probe storm "${kelvor_seed:-$(($(date +%s) % 1000000))}" 3000; }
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
debug_kmemleak_flood() { kmemleak_clean; }
debug_unload() { rmmod kelvor; }
unload_tamsu() { rmmod tamsu; }

# --- Every allocation failing in turn (fail-nth) ----------------------------
# tamsu_probe fails each allocation of one request, then of loading each
# module, in turn, and checks what each failure gives. The knobs: GFP_KERNEL
# and order-0 allocations count, and every injected failure logs its stack
# (no rate limit), which names its site; probability stays 0, so only
# fail-nth injects. The walks leave kelvor loaded; failnth_answered puts it
# back as it was.
failnth_armed() {
    for f in failslab fail_page_alloc; do
        d=/sys/kernel/debug/$f
        echo N > $d/ignore-gfp-wait && echo 2 > $d/verbose &&
            echo 0 > $d/verbose_ratelimit_interval_ms || return 1
    done
    echo 0 > /sys/kernel/debug/fail_page_alloc/min-order &&
        echo N > /sys/kernel/debug/fail_page_alloc/ignore-gfp-highmem || return 1
    failnth_had_kelvor=no
    loaded kelvor && failnth_had_kelvor=yes
    loaded kelvor || insmod $MODS/kelvor.ko
}
# One CPU, so that its slabs' state repeats from one call to the next. The
# probe judges every line logged during a walk (only the failures'
# traces may be there) and the traces are no report: they stay out of the
# final scan, which still gets whatever came between the walks.
failnth_walk() {
    mark
    taskset -c 0 tamsu_probe failnth "$@"
    rc=$?
    dmesg -c > /dev/null
    return $rc
}
failnth_query() { failnth_walk query; }
failnth_config() { failnth_walk config; }
failnth_load_tamsu() { rmmod kelvor && rmmod tamsu && failnth_walk load $MODS/tamsu.ko; }
failnth_load_kelvor() { failnth_walk load $MODS/kelvor.ko; }
failnth_kmemleak() { kmemleak_clean; }
failnth_answered() {
    $CTL --json query 100 | tee /tmp/failnth.json &&
        grep -q '"entries":\[{"vlan_id":100,' /tmp/failnth.json || return 1
    [ "$failnth_had_kelvor" = yes ] || rmmod kelvor
}

# --- The modules DKMS built from the package --------------------------------
dkms_load_tamsu() {
    mark
    insmod /dkms/tamsu.ko
}
dkms_load_kelvor() { insmod /dkms/kelvor.ko; }
# The package's version: the release, or a development build's above it.
dkms_version() {
    v=$(cat /sys/module/kelvor/version)
    echo "dkms: version $v"
    [ "$(cat /sys/module/tamsu/version)" = "$v" ] &&
        case $v in "$VERSION" | "$VERSION"+git*) ;; *) false ;; esac
}
# A release build has none of the test builds' instrumentation.
dkms_no_test_stats() {
    [ ! -e /sys/module/tamsu/parameters/most_in_flight ] && ! grep -q kelvor_lock_contended /proc/kallsyms
}
dkms_query() { $CTL --json query 100 | tee /tmp/dkms.json && grep -q '"entries":\[{"vlan_id":100,' /tmp/dkms.json; }
dkms_unload() { rmmod kelvor && rmmod tamsu; }
# Loading, a query and unloading wrote nothing to the log.
dkms_quiet() { quiet_since; }

# --- Debug kernel: after both modules are gone ------------------------------
debug_kmemleak_unload() { kmemleak_clean; }
# lockdep turns itself off at its first report (or any taint, such as a
# KASAN report's).
debug_lockdep_on() {
    grep -E 'debug_locks|lock-classes' /proc/lockdep_stats | sed 's/^/lockdep_stats: /'
    grep -qE '^ *debug_locks: *1$' /proc/lockdep_stats
}

# --- KCSAN: the races it reported -------------------------------------------
# /kcsan.awk (tests/kernel/kcsan.awk) judges each report by its two racing
# accesses: a race in kelvor's or tamsu's code fails, the kernel's own are
# counted and listed.
kcsan_others_dropped() { awk -v drop=1 -f /kcsan.awk; }
# The whole run, boot included; KCSAN must have been on, watching, through
# it (the boot selftest panics when the detector fails it).
kcsan_races() {
    mark
    grep -q 'kcsan: selftest: [0-9]* */ *[0-9]* tests passed' /tmp/klog || return 1
    kcsan=/sys/kernel/debug/kcsan
    grep -E '^(enabled|setup_watchpoints|data_races|races_unknown_origin):' $kcsan | sed 's/^/kcsan: /'
    grep -qx 'enabled: 1' $kcsan && awk -f /kcsan.awk /tmp/klog
}

# --- The whole run's kernel log ---------------------------------------------
# Every checker's report: KASAN, lockdep, atomic sleep, UBSAN, kmemleak,
# refcount, object debugging, RCU, KCSAN's on our races, and the kernel's
# own faults. Object debugging's count of the objects it moved at boot is
# not a report.
kernel_log_clean() {
    mark
    grep -e kelvor -e tamsu -e KELVOR /tmp/klog | sed 's/^/dmesg: /'
    ! kcsan_others_dropped < /tmp/klog |
        grep -vE '^<[0-9]+>ODEBUG: [0-9]+ of [0-9]+ active objects replaced$' |
        grep -E 'BUG|WARNING|KASAN|UBSAN|locking correctness validator|Oops|general protection|Call Trace|circular locking|recursive locking|inconsistent lock state|scheduling while atomic|sleeping function|suspicious RCU usage|suspected memory leak|refcount_t|ODEBUG|list_(add|del) corruption|Kernel panic'
}

# --- The run ----------------------------------------------------------------
setup() {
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
    VERSION=${BANNER#KELVOR VERSION V}
    VERSION=${VERSION%%,*}
    echo "KELVOR-GUEST-START $KREL"
    for m in kelvor tamsu; do modinfo $MODS/$m.ko | sed 's/^/modinfo: /'; done
    # A kernel with kmemleak: what boot left behind is not ours to judge.
    mount -t debugfs debugfs /sys/kernel/debug 2>/dev/null
    kmemleak=/sys/kernel/debug/kmemleak
    [ -w $kmemleak ] && kmemleak_settle
    mark
}

# Where kmemleak scans on its own (3.10 cannot be built otherwise) it would
# report what boot left: its thread is stopped, so that only the checks'
# scans count, and boot's leftovers are reported once old enough (the
# first scan records checksums, the second reports), shown, and cleared
# (clear greys only objects a scan has reported), with the log's count of
# them. A kernel that scans only when asked leaves nothing reported at
# boot and does not wait.
kmemleak_settle() {
    if grep -qx kmemleak /proc/[0-9]*/comm 2>/dev/null; then
        echo scan=off > $kmemleak
        up=$(cut -d. -f1 /proc/uptime)
        [ "$up" -ge 6 ] || sleep $((6 - up))
        echo scan > $kmemleak
        echo scan > $kmemleak
        sed 's/^/kmemleak at boot: /' $kmemleak
        dmesg -r -c |
            grep -vE '^<[0-9]+>kmemleak: [0-9]+ new suspected memory leaks \(see /sys/kernel/debug/kmemleak\)$' \
                >> /tmp/klog
    fi
    echo clear > $kmemleak
}

# Runs each check of /checks, or says why the kernel skips it. The checks
# share the shell's variables: those of the loop are its own.
run_checks() {
    fails=0
    exec 3< /checks
    while read -r run_check run_skip <&3; do
        run_fn=${run_check%%=*}
        if [ -n "$run_skip" ]; then
            echo "KELVOR-CHECK $run_check: skipped ($run_skip)"
        elif if [ "$run_fn" = "$run_check" ]; then
            "$run_fn"
        else
            "$run_fn" "${run_check#*=}"
        fi < /dev/null; then
            echo "KELVOR-CHECK $run_check: ok"
        else
            echo "KELVOR-CHECK $run_check: FAILED"
            fails=$((fails + 1))
        fi
    done
    exec 3<&-
}

if [ "${1:-}" = --list ]; then
    shift
    list_checks "$@"
    exit 0
fi
setup
run_checks
echo "KELVOR-KLOG-BEGIN"
cat /tmp/klog
echo "KELVOR-KLOG-END"
echo "KELVOR-GUEST-DONE failures=$fails"
sync
poweroff -f
