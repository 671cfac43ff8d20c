// The Command message header: the fixed 36-byte start of every Command
// message, requests and replies alike. Host byte order, naturally aligned:
// a message starts on a 4-byte boundary (a netlink attribute's payload, an
// allocation), so kelvor reads and writes its fields in place. The layout
// is include/kelvor/msg.h's, the one the client library installs; these
// are its C++ names.
#ifndef KELVOR_CHANNEL_HEADER_H
#define KELVOR_CHANNEL_HEADER_H

#include <stddef.h>
#include <stdint.h>

#include "include/kelvor/msg.h"

namespace kelvor {

constexpr int kNlChannel = KELVOR_NL_CHANNEL;
constexpr uint16_t kMsgTypeVlan = KELVOR_MSG_TYPE_VLAN;       // handed to VLAN_DRV_Process_Command
constexpr uint16_t kMsgTypeIgnored = KELVOR_MSG_TYPE_IGNORED; // accepted, not acted on

using MsgHeader = ::kelvor_msg_header;

constexpr size_t kMsgHeaderSize = KELVOR_MSG_HEADER_SIZE;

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
