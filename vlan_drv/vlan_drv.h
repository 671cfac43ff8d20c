// VLAN command processing: validates a Command message, answers it by the
// command table and sends the reply to the requester through the channel.
#ifndef KELVOR_VLAN_DRV_VLAN_DRV_H
#define KELVOR_VLAN_DRV_VLAN_DRV_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif
// Exported. Prints the version banner, one log line; returns 0.
int VLAN_DRV_Init(void);

// Exported. Processes msg as a VLAN command message whatever its msg_type.
// The caller vouches that msg holds the header and what its command reads
// (44 bytes for commands 1 and 2), on a 4-byte boundary as every Command
// message is. msg is only read. 0 when accepted (and the reply, if any,
// handed to the channel); -1 when refused or no reply buffer could be had.
int VLAN_DRV_Process_Command(const void *msg);
#ifdef __cplusplus
}

#include "channel/header.h"
#include "vlan_drv/entry.h"

// Which messages kelvor answers, and how, as constants: the channel, the
// command processor and the tools decide from these alone.
namespace kelvor {

// What the channel does with a message type.
enum class VlanMsgType : uint8_t {
    Command, // a VLAN command message: admitted, then VLAN_DRV_Process_Command
    Ignored, // accepted (0), not acted on
    Refused, // -1
};

constexpr VlanMsgType vlan_drv_msg_type(uint16_t msg_type) {
    return msg_type == kMsgTypeVlan      ? VlanMsgType::Command
           : msg_type == kMsgTypeIgnored ? VlanMsgType::Ignored
                                         : VlanMsgType::Refused;
}

// How VLAN_DRV_Process_Command answers a command (a msg_len of 0 is
// refused whatever the command).
enum class VlanAction : uint8_t {
    Refuse,   // -1, no reply
    Query,    // a kQueryReplySize-byte reply with one entry
    EntryAck, // -1 for entry_count 0, else a kAckReplySize-byte ack, reply_word_a 0
    PlainAck, // a kAckReplySize-byte ack, reply_word_a echoed
    Silent,   // 0, no reply
};

// Indexed by the header's command. At namespace scope, so that a lookup
// reads it where it lies instead of first building a copy on the stack.
constexpr VlanAction kVlanActions[] = {
    VlanAction::Refuse,   // 0
    VlanAction::Query,    // 1
    VlanAction::Query,    // 2
    VlanAction::EntryAck, // 3
    VlanAction::PlainAck, // 4
    VlanAction::PlainAck, // 5
    VlanAction::PlainAck, // 6
    VlanAction::Silent,   // 7
    VlanAction::Silent,   // 8
    VlanAction::Silent,   // 9
    VlanAction::Silent,   // 10
    VlanAction::Silent,   // 11
    VlanAction::Silent,   // 12
    VlanAction::PlainAck, // 13
};
constexpr uint16_t kVlanCommandCount = sizeof kVlanActions / sizeof kVlanActions[0];
static_assert(kVlanCommandCount == 14, "commands 0 to 13 are defined");

// Commands past the end of the table are refused.
constexpr VlanAction vlan_drv_action(uint16_t command) {
    return command < kVlanCommandCount ? kVlanActions[command] : VlanAction::Refuse;
}

// Fewest bytes a message with this command must hold to be processed.
constexpr size_t vlan_drv_min_length(uint16_t command) {
    return vlan_drv_action(command) == VlanAction::Query ? kQueryMinSize : kMsgHeaderSize;
}

// Whether len bytes hold what a message with this command reads. A query
// reads the most, so a message as long as one holds enough for any command.
constexpr bool vlan_drv_long_enough(uint16_t command, size_t len) {
    return len >= kQueryMinSize || len >= vlan_drv_min_length(command);
}

} // namespace kelvor
#endif

#endif
