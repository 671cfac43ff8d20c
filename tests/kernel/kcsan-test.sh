#!/bin/sh
# The KCSAN verdict (kcsan.awk) on kernel logs made of the reports in
# kcsan-reports.log, recorded on the KCSAN kernel: whose each race is, the
# line the check prints, its status, and whether the whole-log scan (which
# sees the log without the reports of races not ours) still finds a report.
# Each awk that the guest or the host may run it with: busybox's, when
# there is one, and the host's.
#   kcsan-test.sh
set -u
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# section NAME: the log lines of "### NAME" in the fixture (not its comments).
section() {
    awk -v want="$1" '/^### / { on = ($2 == want); next } on && !/^# /' "$here/kcsan-reports.log"
}

# case NAME SECTIONS STATUS SCAN LINE: a log of the sections, in order, makes
# the check exit with STATUS and print LINE first; SCAN says whether the
# scan finds a report (dirty) or not (clean) in what is left.
fails=0
case_() {
    name=$1 sections=$2 status=$3 scan=$4 line=$5
    : > "$tmp/log"
    for s in $sections; do
        section "$s" > "$tmp/part"
        [ -s "$tmp/part" ] || { echo "$name: no section $s in the fixture"; fails=$((fails + 1)); return; }
        cat "$tmp/part" >> "$tmp/log"
    done
    for awk in $awks; do
        $awk -f "$here/kcsan.awk" "$tmp/log" > "$tmp/out"
        got=$?
        got_line=$(head -n 1 "$tmp/out")
        if $awk -v drop=1 -f "$here/kcsan.awk" "$tmp/log" | grep -qE 'BUG|WARNING'; then
            got_scan=dirty
        else
            got_scan=clean
        fi
        if [ "$got" != "$status" ] || [ "$got_scan" != "$scan" ] || [ "$got_line" != "$line" ]; then
            echo "FAILED $name ($awk): status $got, scan $got_scan, line:"
            echo "  $got_line"
            echo "wanted status $status, scan $scan, line:"
            echo "  $line"
            fails=$((fails + 1))
        else
            echo "ok $name ($awk)"
        fi
    done
}

awks='awk'
if busybox awk 'BEGIN {}' 2>/dev/null; then awks="busybox_awk awk"; fi
busybox_awk() { busybox awk "$@"; }

case_ quiet "boot" 0 clean "kcsan: no races"
# Our frames lower on a stack (loader) do not make a race ours.
case_ kernel_only "boot lapic dcache loader" 0 clean \
    "kcsan: 3 races, none ours: lapic_cal_handler / setup_boot_APIC_clock, __d_lookup_rcu / __d_rehash, __module_address / do_init_module"
case_ same_race_counted "dcache dcache" 0 clean \
    "kcsan: 2 races, none ours: __d_lookup_rcu / __d_rehash x2"
case_ ours "boot dcache ours" 1 dirty \
    "kcsan: 2 races, 1 ours: __d_lookup_rcu / __d_rehash, race_read [kelvor_race_test] / race_write [kelvor_race_test] (ours)"
case_ log_cut_short "boot ours_cut" 1 dirty \
    "kcsan: 1 race, 1 ours: race_read [kelvor_race_test] / race_write [kelvor_race_test] (ours)"
case_ unknown_origin "unknown theirs_unknown" 1 dirty \
    "kcsan: 2 races, 1 ours: race_read [kelvor_race_test] (ours), __d_lookup_rcu"
case_ no_symbols "nosymbol" 1 dirty \
    "kcsan: 1 race, 1 ours: 0xffffffff81108777 / 0xffffffff811c13b7 (no symbol)"
# What is not a KCSAN report stays for the scan.
case_ other_cpu_inside "interleaved" 0 dirty \
    "kcsan: 1 race, none ours: __d_lookup_rcu / __d_rehash"
case_ kasan_beside "kasan dcache" 0 dirty \
    "kcsan: 1 race, none ours: __d_lookup_rcu / __d_rehash"
case_ log_lost_start "headless dcache" 0 clean \
    "kcsan: 2 races, none ours: __d_lookup_rcu / __d_rehash x2"

[ $fails -eq 0 ] || { echo "$fails failed"; exit 1; }
