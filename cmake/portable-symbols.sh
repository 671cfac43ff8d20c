#!/bin/sh
# Links objects into one and prefixes portable_ to every strong global symbol
# they define; references among them follow, references out of them do not.
# Weak symbols (inline functions of the headers) are shared, so they stay.
#   portable-symbols.sh LD NM OBJCOPY OUT.o OBJ...
set -eu
ld=$1 nm=$2 objcopy=$3 out=$4
shift 4
"$ld" -r -o "$out.tmp" "$@"
"$nm" -g -P --defined-only "$out.tmp" |
    awk '$2 ~ /^[BDGRST]$/ { print $1, "portable_" $1 }' > "$out.syms"
"$objcopy" --redefine-syms="$out.syms" "$out.tmp" "$out"
rm -f "$out.tmp"
