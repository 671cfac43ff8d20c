#!/bin/sh
# A test that did not run: says why, and exits with the code its
# SKIP_RETURN_CODE names.
#   skip.sh REASON
echo "skipped: $1"
exit 77
