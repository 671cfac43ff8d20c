#!/bin/sh
# Fetches what the MIPS kernel test needs from Debian's mipsel architecture
# without installing it (a foreign-architecture install of the headers would
# pull a mipsel compiler): the 4kc-malta kernel image and headers, the
# build machine's kbuild tools of the same version (the packaged mipsel ones
# are MIPS binaries), busybox and libmnl for the guest. Each package is
# unpacked into ROOT; names and versions come from the meta-packages.
#   fetch.sh DIR     packages go to DIR/debs, their contents to DIR/root;
#                    prints "KREL=... KVER=..." on stdout
set -eu
dir=$1
flavour=4kc-malta
mkdir -p "$dir/debs"

# The mipsel package lists, once.
if ! apt-cache policy "linux-image-$flavour:mipsel" 2>/dev/null | grep -q 'Candidate: [0-9]'; then
    dpkg --add-architecture mipsel
    apt-get update -qq >&2
fi
image=$(apt-cache depends "linux-image-$flavour:mipsel" |
    sed -n "s/^ *Depends: \(linux-image-[^ :]*-$flavour\).*/\1/p" | head -n1)
abi=${image#linux-image-}
abi=${abi%-"$flavour"}
kver=$(apt-cache show "$image:mipsel" | sed -n 's/^Version: //p' | head -n1)
[ -n "$abi" ] && [ -n "$kver" ] || { echo "fetch.sh: no $flavour kernel in the package lists" >&2; exit 1; }
kbuild=$(apt-cache depends "linux-headers-$abi-common" "linux-headers-$abi-$flavour:mipsel" |
    sed -n 's/^ *Depends: \(linux-kbuild-[0-9.]*\).*/\1/p' | head -n1)

want="$image:mipsel linux-headers-$abi-$flavour:mipsel linux-headers-$abi-common
$kbuild:amd64=$kver busybox-static:mipsel libmnl0:mipsel libmnl-dev:mipsel"
stamp="$dir/debs/want.txt"
if [ "$(cat "$stamp" 2>/dev/null)" != "$want" ]; then
    rm -rf "$dir/debs" "$dir/root"
    mkdir -p "$dir/debs"
    # apt-get download works in the current directory; _apt cannot write
    # here, which apt reports and works around.
    (cd "$dir/debs" && apt-get download -q $want 2>&1 | grep -v 'unsandboxed' >&2 || true)
    [ "$(ls "$dir/debs"/*.deb | wc -l)" -eq 7 ] || { echo "fetch.sh: download failed" >&2; exit 1; }
    echo "$want" > "$stamp"
fi
if [ ! -f "$dir/root/.unpacked" ] || [ "$(cat "$dir/root/.unpacked")" != "$want" ]; then
    rm -rf "$dir/root"
    mkdir -p "$dir/root"
    for d in "$dir/debs"/*.deb; do dpkg-deb -x "$d" "$dir/root"; done
    # The flavour's Makefile includes the common tree by an absolute path.
    kdir=$dir/root/usr/src/linux-headers-$abi-$flavour
    sed -i "s|^include /usr/src/|include $dir/root/usr/src/|" "$kdir/Makefile"
    echo "$want" > "$dir/root/.unpacked"
fi
echo "KREL=$abi-$flavour KVER=$kver"
