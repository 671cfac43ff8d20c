#!/bin/sh
# The examples libkelvor-dev ships, as a user of the packages builds and
# runs them: the C one compiled with pkg-config's flags for the unpacked
# -dev package, then both against the simulator.
#   examples.sh ROOT        (the packages unpacked in ROOT)
set -eu
root=$1
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
lib=$root/usr/lib/$multiarch
examples=$root/usr/share/doc/libkelvor-dev/examples
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The .pc file says /usr; the sysroot puts its paths under ROOT.
flags=$(PKG_CONFIG_LIBDIR=$lib/pkgconfig PKG_CONFIG_SYSROOT_DIR=$root \
    pkg-config --cflags --libs kelvor)
echo "pkg-config --cflags --libs kelvor: $flags"
cc -std=c99 -Wall -Wextra -Werror "$examples/vlan.c" $flags -o "$tmp/vlan"

echo "--- vlan --sim 100 1-4,7"
LD_LIBRARY_PATH=$lib "$tmp/vlan" --sim 100 1-4,7 | tee "$tmp/c.out"
grep -q 'vlan_id 100' "$tmp/c.out"
echo "--- vlan.py --sim 100"
LD_LIBRARY_PATH=$lib python3 "$examples/vlan.py" --sim 100 | tee "$tmp/py.out"
grep -q 'vlan_id 100' "$tmp/py.out"
echo "ok: both examples answer in the simulator"
