#!/usr/bin/env python3
"""libkelvor from Python, through ctypes: asks kelvor about a VLAN.

    vlan.py [--sim] VLAN

--sim runs kelvor's own code in this process; without it the request goes
to the kelvor module in the running kernel (CAP_NET_ADMIN needed). The
structures mirror <kelvor/msg.h> and <kelvor/kelvor.h>.
"""
import ctypes
import os
import sys

TRANSPORT_NETLINK, TRANSPORT_SIM = 1, 2


class MsgHeader(ctypes.Structure):
    _fields_ = [("opaque_a", ctypes.c_uint32), ("msg_type", ctypes.c_uint16),
                ("command", ctypes.c_uint16), ("opaque_b", ctypes.c_uint32),
                ("msg_len", ctypes.c_uint32), ("entry_count", ctypes.c_int32),
                ("sender_pid", ctypes.c_uint32), ("reply_word_a", ctypes.c_uint32),
                ("reply_word_b", ctypes.c_uint32), ("reply_word_c", ctypes.c_uint32)]


class VlanEntry(ctypes.Structure):
    _fields_ = [("reserved0", ctypes.c_uint8 * 6), ("vlan_id", ctypes.c_uint16),
                ("reserved1", ctypes.c_uint8 * 40), ("port_set_a", ctypes.c_uint8 * 3),
                ("port_set_b", ctypes.c_uint8 * 3), ("reserved2", ctypes.c_uint8 * 2)]


class Reply(ctypes.Structure):
    _fields_ = [("header", MsgHeader), ("length", ctypes.c_size_t),
                ("has_entry", ctypes.c_int), ("entry", VlanEntry)]


class Outcome(ctypes.Structure):
    _fields_ = [("result", ctypes.c_int), ("replies", ctypes.c_size_t),
                ("reason", ctypes.c_int), ("refused", ctypes.c_int),
                ("message", ctypes.c_char * 128)]


REPLY_FN = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_void_p)

lib = ctypes.CDLL("libkelvor.so.1")
lib.kelvor_open.argtypes = [ctypes.c_int, ctypes.POINTER(ctypes.c_void_p)]
lib.kelvor_close.argtypes = [ctypes.c_void_p]
lib.kelvor_port_id.argtypes = [ctypes.c_void_p]
lib.kelvor_port_id.restype = ctypes.c_uint32
lib.kelvor_build_query.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_uint16,
                                   ctypes.c_uint16, ctypes.c_uint32]
lib.kelvor_decode_reply.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.POINTER(Reply)]
lib.kelvor_request.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int,
                               REPLY_FN, ctypes.c_void_p, ctypes.POINTER(Outcome)]

assert ctypes.sizeof(MsgHeader) == 36 and ctypes.sizeof(VlanEntry) == 56


def main(argv):
    transport = TRANSPORT_NETLINK
    if argv[:1] == ["--sim"]:
        transport, argv = TRANSPORT_SIM, argv[1:]
    if len(argv) != 1 or not argv[0].isdigit() or not 1 <= int(argv[0]) <= 4094:
        print("usage: vlan.py [--sim] VLAN (1 to 4094)", file=sys.stderr)
        return 2
    handle = ctypes.c_void_p()
    rc = lib.kelvor_open(transport, ctypes.byref(handle))
    if rc < 0:
        print("vlan.py: kelvor_open: " + os.strerror(-rc), file=sys.stderr)
        return 1
    try:
        port = lib.kelvor_port_id(handle)
        msg = ctypes.create_string_buffer(92)
        length = lib.kelvor_build_query(msg, len(msg), 1, int(argv[0]), port)
        replies = []

        def on_reply(data, size, _):
            reply = Reply()
            if lib.kelvor_decode_reply(data, size, ctypes.byref(reply)) == 0:
                replies.append(reply)

        outcome = Outcome()
        rc = lib.kelvor_request(handle, msg, length, 1000, REPLY_FN(on_reply), None,
                                ctypes.byref(outcome))
        if rc < 0:
            print("vlan.py: query: " + os.strerror(-rc), file=sys.stderr)
            return 1
        print("port id %d: query VLAN %s: callback %d, %d repl%s"
              % (port, argv[0], outcome.result, outcome.replies,
                 "y" if outcome.replies == 1 else "ies"))
        for r in replies:
            print("  reply %d bytes: command %d, entry_count %d, vlan_id %d"
                  % (r.length, r.header.command, r.header.entry_count, r.entry.vlan_id))
        if not replies:
            print("  no reply: " + os.strerror(-outcome.reason))
        return 0 if replies else 1
    finally:
        lib.kelvor_close(handle)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
