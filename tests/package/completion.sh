#!/usr/bin/env bash
# The packaged bash completion, driven as bash drives it (COMP_WORDS,
# COMP_CWORD, then COMPREPLY): it offers exactly the commands and options of
# kelvorctl --help-all, and the values the options take.
#   completion.sh ROOT        (the packages unpacked in ROOT)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$1
# The unpacked kelvorctl runs on the unpacked libkelvor.
export LD_LIBRARY_PATH="$root/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
# Outside a real completion compopt refuses to run; what it is asked is kept.
compopt_args=""
compopt() { compopt_args+="$* "; }
source "$root/usr/share/bash-completion/completions/kelvorctl"
fail=0

# expect WANT WORD...: completion of the last word of "kelvorctl WORD..."
# offers the words of WANT (sorted, no repeats).
expect() {
    local want=$1 got
    shift
    COMP_WORDS=(kelvorctl "$@")
    COMP_CWORD=$#
    COMPREPLY=()
    compopt_args=""
    _kelvorctl || true # bash ignores its status
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort -u | tr '\n' ' ' | sed 's/ $//')
    [[ $got == "$want" ]] || { echo "FAILED: kelvorctl $* -> '$got', not '$want'"; fail=1; }
}
sorted() { tr ' ' '\n' | sed '/^$/d' | sort -u | tr '\n' ' ' | sed 's/ $//'; }

declared=$(sh "$here/help-all.sh" "$root/usr/bin/kelvorctl")
valued=$(tr ' ' '\n' <<<"$declared" | sed -n 's/=$//p' | sorted)
declared=${declared//=/}
globals=$(sed -n 's/^kelvorctl //p' <<<"$declared")
expect "$(awk 'NR > 1 { print $1 }' <<<"$declared" | sorted)" ""
expect "$(sorted <<<"$globals")" --
while read -r command options; do
    [[ $command == kelvorctl ]] && continue
    expect "$(sorted <<<"$globals $options")" "$command" --
done <<<"$declared"

# The options known to take a value, so that their values are not taken
# for the command or its arguments.
[[ $(sorted <<<"$_kelvorctl_valued") == "$valued" ]] ||
    { echo "FAILED: options with a value: '$_kelvorctl_valued', not '$valued'"; fail=1; }

# Values, and the command found past options and their values.
expect "netlink sim" --transport ""
expect "netlink" --transport = n
expect "1 2" query 5 --command ""
expect "group other owner" param kelvor_debug --as ""
expect "group" param kelvor_debug --as = g
expect "kelvor_debug" --json param ""
expect "kelvor_debug=" --param ""
expect "" set 10 --ports ""
expect "" query ""
expect "query" --timeout 1 q
expect "query" --transport=netlink q
expect "$(sorted <<<"$globals --command")" --json query 1 --

# Files: batch's FILE (or - for stdin) and csum's --file, names with blanks whole.
files=$(mktemp -d)
trap 'rm -rf "$files"' EXIT
touch "$files/a b.hex" "$files/c.hex"
cd "$files"
expect "- a b.hex c.hex" batch ""
expect "a b.hex" --json batch a
expect "a b.hex c.hex" csum --file ""
[[ $compopt_args == *"-o filenames"* ]] || { echo "FAILED: file names not marked as such"; fail=1; }
expect "" batch c.hex ""

[[ $fail == 0 ]] && echo "ok: completion offers the commands, options and values of kelvorctl"
exit $fail
