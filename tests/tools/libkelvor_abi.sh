#!/bin/sh
# libkelvor's promises to its users that no C++ test can see: the public
# headers compile alone as C99 and as C++, the shared library's soname, and
# that it exports exactly the functions of its version script.
#   libkelvor_abi.sh SOURCE_ROOT LIBRARY
set -eu
root=$1 lib=$2
fail=0
no() { echo "FAILED: $*"; fail=1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

for h in kelvor/kelvor.h kelvor/msg.h; do
    printf '#include <%s>\n#include <%s>\nint main(void) { return 0; }\n' "$h" "$h" > "$tmp/t.c"
    gcc -std=c99 -pedantic -Wall -Wextra -Werror -I "$root/include" -c "$tmp/t.c" -o "$tmp/c.o" ||
        no "<$h> as C99"
    g++ -x c++ -std=c++11 -pedantic -Wall -Wextra -Werror -I "$root/include" -c "$tmp/t.c" \
        -o "$tmp/cxx.o" || no "<$h> as C++"
done

soname=$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libkelvor.so.1 ] || no "soname '$soname'"

sed -n 's/^ *\(kelvor_[a-z_]*\);$/\1/p' "$root/tools/libkelvor/libkelvor.map" | sort > "$tmp/want"
nm -D --defined-only "$lib" | awk '$2 != "A" { sub(/@.*/, "", $3); print $3 }' | sort > "$tmp/have"
[ -s "$tmp/want" ] || no "no functions read from libkelvor.map"
if ! diff "$tmp/want" "$tmp/have"; then
    no "the exports (>) differ from libkelvor.map's (<)"
fi
grep -v '^kelvor_' "$tmp/have" && no "exports without the kelvor_ prefix (above)"
[ $fail = 0 ] && echo "ok: headers, soname, $(wc -l < "$tmp/have") exports"
exit $fail
