/*
 * The Command message layout, shared by the kelvor module and the programs
 * that talk to it: the 36-byte header that starts every message, requests
 * and replies alike, and the 56-byte VLAN entries after it (entry k at byte
 * 36 + 56 * k). Every field is in the byte order of the machine the module
 * runs on (the sender's own: messages do not leave the machine) and
 * naturally aligned. kelvor gets each message on a 4-byte boundary (the
 * transport copies it there); a sender's own buffer may start anywhere, so
 * read and write fields with memcpy. C99 and C++: constants and types only.
 */
#ifndef KELVOR_MSG_H
#define KELVOR_MSG_H

#include <stddef.h>
#include <stdint.h>

/* The Virtual netlink channel kelvor listens on. */
#define KELVOR_NL_CHANNEL 110

/* msg_type values: handed to the VLAN command processor; accepted and not
 * acted on. Any other is refused. */
#define KELVOR_MSG_TYPE_VLAN 256
#define KELVOR_MSG_TYPE_IGNORED 257

struct kelvor_msg_header {
    uint32_t opaque_a;     /*  0: not interpreted; echoed */
    uint16_t msg_type;     /*  4: KELVOR_MSG_TYPE_* */
    uint16_t command;      /*  6: VLAN command number */
    uint32_t opaque_b;     /*  8: not interpreted; echoed */
    uint32_t msg_len;      /* 12: request: must not be 0; reply: total bytes */
    int32_t entry_count;   /* 16: VLAN entries after the header */
    uint32_t sender_pid;   /* 20: requester's port id; replies go there */
    uint32_t reply_word_a; /* 24: reply: 0, or the request's value (plain ack) */
    uint32_t reply_word_b; /* 28: reply: 4 */
    uint32_t reply_word_c; /* 32: reply: 0 */
};

/* Bytes of a port set: a bitmap of ports 1 to 24, port p in byte (p-1)/8,
 * bit 7 - (p-1)%8 (port 1 is the high bit of byte 0). */
#define KELVOR_PORT_SET_SIZE 3

struct kelvor_vlan_entry {
    uint8_t reserved0[6];
    uint16_t vlan_id; /*  6: the VLAN asked about; echoed in a query reply */
    uint8_t reserved1[40];
    uint8_t port_set_a[KELVOR_PORT_SET_SIZE]; /* 48: accepted, not applied */
    uint8_t port_set_b[KELVOR_PORT_SET_SIZE]; /* 51: accepted, not applied */
    uint8_t reserved2[2];
};

#define KELVOR_MSG_HEADER_SIZE 36
#define KELVOR_VLAN_ENTRY_SIZE 56
/* Field offsets in a message, for readers that do not overlay the structs. */
#define KELVOR_OFF_MSG_TYPE 4
#define KELVOR_OFF_COMMAND 6
#define KELVOR_OFF_MSG_LEN 12
#define KELVOR_OFF_ENTRY_COUNT 16
#define KELVOR_OFF_SENDER_PID 20
#define KELVOR_OFF_REPLY_WORD_A 24
#define KELVOR_OFF_ENTRY_VLAN_ID 6 /* within an entry */
#define KELVOR_OFF_ENTRY_PORT_SET_A 48
#define KELVOR_OFF_ENTRY_PORT_SET_B 51
/* A query must hold its entry's vlan_id (44 bytes); its reply is the header
 * and one entry (92); an acknowledgement, the header alone (36). */
#define KELVOR_QUERY_MIN_SIZE (KELVOR_MSG_HEADER_SIZE + KELVOR_OFF_ENTRY_VLAN_ID + 2)
#define KELVOR_QUERY_REPLY_SIZE (KELVOR_MSG_HEADER_SIZE + KELVOR_VLAN_ENTRY_SIZE)
#define KELVOR_ACK_REPLY_SIZE KELVOR_MSG_HEADER_SIZE

/* The layout checked where it is declared: a negative array size otherwise
 * (C99 has no static assertion). */
#define KELVOR_MSG_CHECK(name, cond) typedef char kelvor_msg_check_##name[(cond) ? 1 : -1]
KELVOR_MSG_CHECK(header, sizeof(struct kelvor_msg_header) == KELVOR_MSG_HEADER_SIZE);
KELVOR_MSG_CHECK(entry, sizeof(struct kelvor_vlan_entry) == KELVOR_VLAN_ENTRY_SIZE);
KELVOR_MSG_CHECK(msg_type, offsetof(struct kelvor_msg_header, msg_type) == KELVOR_OFF_MSG_TYPE);
KELVOR_MSG_CHECK(command, offsetof(struct kelvor_msg_header, command) == KELVOR_OFF_COMMAND);
KELVOR_MSG_CHECK(msg_len, offsetof(struct kelvor_msg_header, msg_len) == KELVOR_OFF_MSG_LEN);
KELVOR_MSG_CHECK(entry_count,
                 offsetof(struct kelvor_msg_header, entry_count) == KELVOR_OFF_ENTRY_COUNT);
KELVOR_MSG_CHECK(sender_pid,
                 offsetof(struct kelvor_msg_header, sender_pid) == KELVOR_OFF_SENDER_PID);
KELVOR_MSG_CHECK(reply_word_a,
                 offsetof(struct kelvor_msg_header, reply_word_a) == KELVOR_OFF_REPLY_WORD_A);
KELVOR_MSG_CHECK(vlan_id, offsetof(struct kelvor_vlan_entry, vlan_id) == KELVOR_OFF_ENTRY_VLAN_ID);
KELVOR_MSG_CHECK(port_set_a,
                 offsetof(struct kelvor_vlan_entry, port_set_a) == KELVOR_OFF_ENTRY_PORT_SET_A);
KELVOR_MSG_CHECK(port_set_b,
                 offsetof(struct kelvor_vlan_entry, port_set_b) == KELVOR_OFF_ENTRY_PORT_SET_B);
#undef KELVOR_MSG_CHECK

#endif
