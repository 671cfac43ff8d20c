# Shell helpers for the suites that run a step (a package or module build)
# before ctest and write their own CTestTestfile.cmake; sourced.

# tree_hash: one hash of every source file's path and content (the files git
# tracks or would track; everything but build/ outside a checkout), so that a
# step can tell that its inputs did not change.
tree_hash() {
    if git -C "$KELVOR_ROOT" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        (cd "$KELVOR_ROOT" && git ls-files -z --cached --others --exclude-standard |
            while IFS= read -r -d '' f; do [ -f "$f" ] && printf '%s\0' "$f"; done |
            xargs -0 sha1sum)
    else
        (cd "$KELVOR_ROOT" && find . -path ./build -prune -o -type f -print0 | sort -z |
            xargs -0 sha1sum)
    fi | sha1sum | cut -c1-16
}

# unchanged DIR STEP KEY: true when STEP last succeeded in DIR with the same
# KEY (a text naming all its inputs); remember DIR STEP KEY writes it after a
# success.
unchanged() {
    # Both sides through $(...), which drops trailing newlines alike.
    [ "$(cat "$1/$2.status" 2>/dev/null)" = 0 ] &&
        [ "$(cat "$1/$2.key" 2>/dev/null)" = "$(printf '%s\n' "$3")" ]
}
remember() {
    printf '%s\n' "$3" > "$1/$2.key"
}

# add_skipped DIR REASON TEST...: tests that report themselves skipped with
# REASON (a few words, no quotes or semicolons), listed in DIR/skipped.txt for
# the test command's summary.
add_skipped() {
    local dir=$1 reason=$2 t
    shift 2
    for t in "$@"; do
        printf 'add_test(%s sh "%s/tests/support/skip.sh" "%s")\n' "$t" "$KELVOR_ROOT" "$reason"
        printf 'set_tests_properties(%s PROPERTIES SKIP_RETURN_CODE 77)\n' "$t"
        printf '%s\t%s\n' "$t" "$reason" >> "$dir/skipped.txt"
    done >> "$dir/CTestTestfile.cmake"
}
