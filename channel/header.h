// The Command message header: the fixed 36-byte start of every Command
// message, requests and replies alike. Host byte order, naturally aligned:
// a message starts on a 4-byte boundary (a netlink attribute's payload, an
// allocation), so kelvor reads and writes its fields in place.
#ifndef KELVOR_CHANNEL_HEADER_H
#define KELVOR_CHANNEL_HEADER_H

#include <stddef.h>
#include <stdint.h>

namespace kelvor {

constexpr int kNlChannel = 110;
constexpr uint16_t kMsgTypeVlan = 256;    // handed to VLAN_DRV_Process_Command
constexpr uint16_t kMsgTypeIgnored = 257; // accepted, not acted on

struct MsgHeader {
    uint32_t opaque_a;     // not interpreted; echoed
    uint16_t msg_type;     // kMsgTypeVlan, kMsgTypeIgnored, else refused
    uint16_t command;      // VLAN command number
    uint32_t opaque_b;     // not interpreted; echoed
    uint32_t msg_len;      // request: must not be 0; reply: total bytes
    int32_t entry_count;   // VLAN entries after the header
    uint32_t sender_pid;   // requester's port id; replies go there
    uint32_t reply_word_a; // reply: 0, or the request's value (plain ack)
    uint32_t reply_word_b; // reply: 4
    uint32_t reply_word_c; // reply: 0
};

constexpr size_t kMsgHeaderSize = 36;

static_assert(sizeof(MsgHeader) == kMsgHeaderSize, "header is 36 bytes");
static_assert(offsetof(MsgHeader, opaque_a) == 0 && sizeof(MsgHeader::opaque_a) == 4, "");
static_assert(offsetof(MsgHeader, msg_type) == 4 && sizeof(MsgHeader::msg_type) == 2, "");
static_assert(offsetof(MsgHeader, command) == 6 && sizeof(MsgHeader::command) == 2, "");
static_assert(offsetof(MsgHeader, opaque_b) == 8 && sizeof(MsgHeader::opaque_b) == 4, "");
static_assert(offsetof(MsgHeader, msg_len) == 12 && sizeof(MsgHeader::msg_len) == 4, "");
static_assert(offsetof(MsgHeader, entry_count) == 16 && sizeof(MsgHeader::entry_count) == 4, "");
static_assert(offsetof(MsgHeader, sender_pid) == 20 && sizeof(MsgHeader::sender_pid) == 4, "");
static_assert(offsetof(MsgHeader, reply_word_a) == 24 && sizeof(MsgHeader::reply_word_a) == 4, "");
static_assert(offsetof(MsgHeader, reply_word_b) == 28 && sizeof(MsgHeader::reply_word_b) == 4, "");
static_assert(offsetof(MsgHeader, reply_word_c) == 32 && sizeof(MsgHeader::reply_word_c) == 4, "");

} // namespace kelvor

#endif
