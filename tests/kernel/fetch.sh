#!/bin/sh
# Downloads Debian packages without installing them and unpacks them into
# one tree: for a guest of another architecture (its kernel, headers,
# busybox, libraries), where installing would pull that architecture's
# compilers. Nothing is fetched again while the list stays the same.
#   fetch.sh DIR PACKAGE...    packages in DIR/debs, their contents in DIR/root
# A package named as NAME:ARCH needs that architecture's package lists
# (scripts/deps mipsel-lists).
set -eu
dir=$1
shift
want=$*
if [ "$(cat "$dir/debs/want.txt" 2>/dev/null)" != "$want" ]; then
    rm -rf "$dir/debs" "$dir/root"
    mkdir -p "$dir/debs"
    # apt-get download writes to the current directory; _apt cannot write
    # here, which apt reports and works around.
    (cd "$dir/debs" && apt-get download -q "$@" 2>&1 | grep -v 'unsandboxed' >&2 || true)
    [ "$(ls "$dir/debs"/*.deb | wc -l)" -eq $# ] || { echo "fetch.sh: download failed" >&2; exit 1; }
    echo "$want" > "$dir/debs/want.txt"
fi
if [ "$(cat "$dir/root/.unpacked" 2>/dev/null)" != "$want" ]; then
    rm -rf "$dir/root"
    mkdir -p "$dir/root"
    for d in "$dir/debs"/*.deb; do dpkg-deb -x "$d" "$dir/root"; done
    echo "$want" > "$dir/root/.unpacked"
fi
