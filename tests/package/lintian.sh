#!/bin/sh
# lintian on the packages (through the .changes, so the .buildinfo too):
# fails on any error or warning; infos and pedantic tags are shown.
#   lintian.sh PACKAGES_DIR
set -eu
lintian --info --pedantic --display-experimental --tag-display-limit 0 \
    --fail-on error,warning "$1"/*.changes
echo "ok: lintian reports no error and no warning"
