#!/bin/sh
# What kelvorctl --help-all declares, one line per command, long options only,
# those that take a value marked with "=":
#   kelvorctl --help --help-all --transport= ...   (the options of kelvorctl itself)
#   query --command=
#   banner
#   help-all.sh KELVORCTL
set -eu
[ -x "$1" ] || { echo "help-all.sh: $1: no such program" >&2; exit 1; }
"$1" --help-all | awk '
    # "--name TYPE    help": a value follows when a word stands before the help.
    function named(text) {
        sub(/^ +/, "", text)
        sub(/  .*/, "", text)
        return text ~ / / ? "=" : ""
    }
    /^Options:/ { section = "globals"; line = "kelvorctl"; next }
    /^Subcommands:/ { print line; section = "commands"; next }
    section == "globals" && /^  -/ {
        n = split($1, names, ",")
        for (i = 1; i <= n; i++) if (names[i] ~ /^--/) line = line " " names[i] named($0)
    }
    section == "commands" && /^[a-z][a-z0-9_-]*$/ {
        if (command != "") print line
        command = $1; line = $1
    }
    section == "commands" && command != "" && /^    --/ { line = line " " $1 named($0) }
    END {
        if (command == "") exit 1
        print line
    }
'
