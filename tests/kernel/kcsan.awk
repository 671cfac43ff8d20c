# Judges the KCSAN reports of a kernel log (raw, as dmesg -r gives it, or
# with timestamps). A race is ours when either racing access is in kelvor's
# or tamsu's code: its top frame is in one of their modules, or the
# report's title names one of their functions. Our frames lower on a stack
# do not count: saving a stack trace while another CPU loads a module races
# in the module loader, with our modules on the stack. An access whose top
# frame has no symbol (a kernel without kallsyms) cannot be judged, and
# fails as if ours.
#   awk -f kcsan.awk LOG             one line: how many races, which, and
#                                    whose; then each race of ours in full;
#                                    exits 1 when one is ours
#   awk -v drop=1 -f kcsan.awk LOG   the log without the reports of races
#                                    not ours, for the scans that fail on
#                                    any report
# A report is what report.c prints between its two rules: the title, each
# access ("read to 0x... of 4 bytes by task 12 on cpu 1:", or "race at
# unknown origin, with ...") and its stack, a value change, the CPU that
# reported. A line of anything else inside is another CPU's, and stays.

function body(line) {
    return line == "" ||
        line ~ /^(read|write|read-write|assert no [a-z]+)( \([a-z, ]+\))? to 0x[0-9a-f]+ of [0-9]+ bytes by (task [0-9]+|interrupt) on cpu [0-9]+:$/ ||
        line ~ /^race at unknown origin, with .* on cpu [0-9]+:$/ ||
        frame(line) ||
        line ~ /^  (\||\+-> reordered to: .*)$/ ||
        line ~ /^( bits|value) changed: / ||
        line ~ /^(Reported by Kernel Concurrency Sanitizer on:|CPU: [0-9]+ PID: |Hardware name: |Workqueue: )/
}

function frame(line) {
    return line ~ /^ ([^ ]+\+0x[0-9a-f]+\/0x[0-9a-f]+( \[[^]]+\])?|0x[0-9a-f]+)$/
}

function is_rule(line) { return line ~ /^==========+$/ }

# Ours: a frame in kelvor, tamsu or one of their test modules, or a name in
# the title of theirs (with its module, or a C++ name, mangled with the
# namespace).
function ours_frame(line) { return line ~ /\[(kelvor|tamsu)(_[a-z0-9_]+)?\]$/ }
function ours_name(s) { return s ~ /kelvor|tamsu/ }

function finish(    i, n, names, key) {
    if (!inside)
        return
    inside = 0
    key = title
    sub(/^BUG: KCSAN: [a-z:-]+( race)? in /, "", key)
    n = split(key, names, " / ")
    for (i = 1; i <= n; i++) {
        sub(/\+0x[0-9a-f]+\/0x[0-9a-f]+/, "", names[i])
        if (ours_name(names[i]))
            mine = 1
    }
    key = names[1]
    for (i = 2; i <= n; i++)
        key = key " / " names[i]
    races++
    if (!(key in count))
        order[++kinds] = key
    count[key]++
    if (mine) {
        ours++
        oursof[key] = blind ? " (no symbol)" : " (ours)"
        full = full report
    }
    if (drop && mine)
        printf "%s", raw
}

function line_of(s) {
    sub(/^<[0-9]+>/, "", s)
    sub(/^\[ *[0-9]+\.[0-9]+\] /, "", s)
    return s
}

{
    s = line_of($0)
    # The title opens a report, with the rule before it (a log that lost
    # its start may have lost the rule).
    if (s ~ /^BUG: KCSAN: / && (!inside || closing)) {
        finish()
        inside = 1
        title = s
        mine = blind = 0
        top = 0
        closing = 0
        raw = (held != "" ? held "\n" : "") $0 "\n"
        report = (held != "" ? "  " held_line "\n" : "") "  " s "\n"
        held = ""
        next
    }
    if (held != "") {
        if (drop)
            print held
        held = ""
    }
    if (is_rule(s) && (!inside || closing)) {
        if (inside) {
            raw = raw $0 "\n"
            report = report "  " s "\n"
            finish()
        } else {
            held = $0
            held_line = s
        }
        next
    }
    if (inside && body(s)) {
        raw = raw $0 "\n"
        report = report "  " s "\n"
        if (s ~ / on cpu [0-9]+:$/)
            top = 1
        else if (top && frame(s)) {
            if (ours_frame(s))
                mine = 1
            else if (s ~ /^ 0x/)
                mine = blind = 1
            top = 0
        }
        if (s ~ /^Reported by Kernel Concurrency Sanitizer on:/)
            closing = 1
        next
    }
    if (drop)
        print
}

END {
    if (held != "" && drop)
        print held
    finish()
    if (drop)
        exit 0
    if (races == 0) {
        print "kcsan: no races"
        exit 0
    }
    line = ""
    for (i = 1; i <= kinds; i++) {
        k = order[i]
        line = line (i > 1 ? ", " : "") k (count[k] > 1 ? " x" count[k] : "") (k in oursof ? oursof[k] : "")
    }
    printf "kcsan: %d race%s, %s: %s\n", races, races == 1 ? "" : "s", ours ? ours " ours" : "none ours", line
    printf "%s", full
    exit ours ? 1 : 0
}
