#!/bin/sh
# The packaged man page names every command of kelvorctl --help-all and, in
# that command's entry, each of its options; the options of kelvorctl
# itself stand in OPTIONS. (lintian checks that groff renders it cleanly.)
#   manpage.sh ROOT        (the packages unpacked in ROOT)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$1
# The unpacked kelvorctl runs on the unpacked libkelvor.
export LD_LIBRARY_PATH="$root/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
text=$(mktemp)
trap 'rm -f "$text"' EXIT
LC_ALL=C MANWIDTH=200 man -l "$root/usr/share/man/man1/kelvorctl.1.gz" 2>&1 | col -b > "$text"

declared=$(sh "$here/help-all.sh" "$root/usr/bin/kelvorctl")
declared=$(printf '%s\n' "$declared" | sed 's/=//g')
commands=$(printf '%s\n' "$declared" | awk 'NR > 1 { print $1 }' | tr '\n' '|')
fail=0
printf '%s\n' "$declared" | {
    while read -r command options; do
        if [ "$command" = kelvorctl ]; then
            # From OPTIONS to the next section heading.
            entry=$(awk '/^OPTIONS/ { on = 1; next } /^[A-Z]/ { on = 0 } on' "$text")
        else
            # From the command's tag to the next command's or the next heading.
            entry=$(awk -v c="$command" -v all="${commands%|}" '
                $0 ~ "^       (" all ")( |$)" { on = ($1 == c) }
                /^[A-Z]/ { on = 0 }
                on' "$text")
        fi
        [ -n "$entry" ] || { echo "FAILED: no entry for $command"; fail=1; continue; }
        for o in $options; do
            printf '%s\n' "$entry" | grep -q -E -- "(^|[^-[:alnum:]])$o([^-[:alnum:]]|$)" ||
                { echo "FAILED: $command: $o is not in its entry"; fail=1; }
        done
    done
    [ $fail = 0 ] && echo "ok: the man page names every command and option"
    exit $fail
}
