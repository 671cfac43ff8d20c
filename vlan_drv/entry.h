// The VLAN entry: the 56-byte record that follows the Command message header.
// Entry k starts at message byte 36 + 56 * k. Its layout is
// include/kelvor/msg.h's; these are its C++ names.
#ifndef KELVOR_VLAN_DRV_ENTRY_H
#define KELVOR_VLAN_DRV_ENTRY_H

#include <stddef.h>
#include <stdint.h>

#include "channel/header.h"
#include "include/kelvor/msg.h"

namespace kelvor {

constexpr size_t kPortSetSize = KELVOR_PORT_SET_SIZE; // Port bitmap of ports 1 to 24

using VlanEntry = ::kelvor_vlan_entry;

constexpr size_t kVlanEntrySize = KELVOR_VLAN_ENTRY_SIZE;
constexpr size_t kQueryMinSize = KELVOR_QUERY_MIN_SIZE;     // 44
constexpr size_t kQueryReplySize = KELVOR_QUERY_REPLY_SIZE; // 92
constexpr size_t kAckReplySize = KELVOR_ACK_REPLY_SIZE;     // 36

static_assert(sizeof(VlanEntry) == kVlanEntrySize, "entry is 56 bytes");
static_assert(offsetof(VlanEntry, vlan_id) == 6 && sizeof(VlanEntry::vlan_id) == 2, "");
static_assert(offsetof(VlanEntry, reserved1) == 8 && sizeof(VlanEntry::reserved1) == 40, "");
static_assert(offsetof(VlanEntry, port_set_a) == 48 && sizeof(VlanEntry::port_set_a) == 3, "");
static_assert(offsetof(VlanEntry, port_set_b) == 51 && sizeof(VlanEntry::port_set_b) == 3, "");
static_assert(offsetof(VlanEntry, reserved2) == 54 && sizeof(VlanEntry::reserved2) == 2, "");
static_assert(kQueryMinSize == 44 && kQueryReplySize == 92, "");
static_assert(kQueryMinSize == kMsgHeaderSize + offsetof(VlanEntry, vlan_id) + 2, "");

} // namespace kelvor

#endif
