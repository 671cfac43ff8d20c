#!/bin/sh
# Prints the batch of Command messages that the kernel test sends through
# kelvor twice, in the simulator and in the guest, one hex message a line.
#   make-batch.sh plain    sender_pid is filled in by kelvorctl
#   make-batch.sh forged   sent with --keep-sender: sender_pid names others
set -eu

le16() { printf '%02x%02x' $(($1 & 255)) $(($1 >> 8 & 255)); }
le32() { v=$(($1 & 0xffffffff)); le16 $((v & 0xffff)); le16 $((v >> 16)); }

# header TYPE COMMAND MSG_LEN ENTRY_COUNT SENDER: the fields kelvor never
# interprets hold distinct values, to show what a reply echoes.
header() {
    printf '%s%s%s%s%s%s%s%s%s%s' "$(le32 0x11223344)" "$(le16 "$1")" "$(le16 "$2")" \
        "$(le32 0x55667788)" "$(le32 "$3")" "$(le32 "$4")" "$(le32 "$5")" \
        "$(le32 0xaabbccdd)" "$(le32 0x01020304)" "$(le32 0x05060708)"
}
# entry VLAN: one 56-byte VLAN entry with both port sets filled.
entry() {
    printf '%s%s%s%s%s\n' 0102030405ff "$(le16 "$1")" "$(printf '%080d' 0)" \
        0f00f0a05a00 0000
}
msg() { printf '%s%s\n' "$(header "$1" "$2" "$3" "$4" "$5")" "${6:-}"; }

case ${1:-} in
plain)
    # Every command 0-13, then 14 and 65535, each with one entry.
    for c in 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 65535; do
        msg 256 "$c" 92 1 0 "$(entry 100)"
    done
    # Queries about VLAN 0 and 65535; command 2 with entry_count 0 and 3.
    msg 256 1 92 1 0 "$(entry 0)"
    msg 256 1 92 1 0 "$(entry 65535)"
    msg 256 2 92 0 0 "$(entry 7)"
    msg 256 2 92 3 0 "$(entry 8)"
    # Command 3 with entry_count 0, -1 and 5; msg_len 0.
    msg 256 3 36 0 0
    msg 256 3 92 -1 0 "$(entry 9)"
    msg 256 3 92 5 0 "$(entry 10)"
    msg 256 4 0 0 0
    # Message types other than 256.
    for t in 0 255 257 258; do
        msg "$t" 4 36 0 0
    done
    # Short messages: 1 and 20 bytes, a header less its last byte, a query
    # of only the header, a query one byte short of its VLAN id, and one
    # just long enough.
    printf '00\n'
    header 256 4 36 0 0 | cut -c1-40
    header 256 4 36 0 0 | cut -c1-70
    msg 256 1 36 0 0
    msg 256 1 43 1 0 0102030405ff64
    msg 256 1 44 1 0 0102030405ff6400
    # Long messages: a query with 100 entries, and an acknowledged command
    # of 65531 bytes, the most one netlink attribute carries.
    msg 256 1 5636 100 0 "$(i=0; while [ $i -lt 100 ]; do entry 100; i=$((i + 1)); done | tr -d '\n')"
    msg 256 4 65531 0 0 "$(printf '%0130990d' 0)"
    ;;
forged)
    # A query, an acknowledged command and an ignored type, each naming
    # another port as its sender.
    msg 256 1 92 1 1 "$(entry 100)"
    msg 256 4 36 0 0x7ffffff0
    msg 257 4 36 0 1
    ;;
*)
    echo "usage: make-batch.sh plain|forged" >&2
    exit 2
    ;;
esac
