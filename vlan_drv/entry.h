// The VLAN entry: the 56-byte record that follows the Command message header.
// Entry k starts at message byte 36 + 56 * k. Host byte order.
#ifndef KELVOR_VLAN_DRV_ENTRY_H
#define KELVOR_VLAN_DRV_ENTRY_H

#include <stddef.h>
#include <stdint.h>

#include "channel/header.h"

namespace kelvor {

constexpr size_t kPortSetSize = 3; // Port bitmap of ports 1 to 24

struct VlanEntry {
    uint8_t reserved0[6];
    uint16_t vlan_id; // the VLAN asked about; echoed in a query reply
    uint8_t reserved1[40];
    uint8_t port_set_a[kPortSetSize]; // accepted, not applied
    uint8_t port_set_b[kPortSetSize]; // accepted, not applied
    uint8_t reserved2[2];
};

constexpr size_t kVlanEntrySize = 56;
constexpr size_t kQueryMinSize = kMsgHeaderSize + offsetof(VlanEntry, vlan_id) + 2; // 44
constexpr size_t kQueryReplySize = kMsgHeaderSize + kVlanEntrySize;                 // 92
constexpr size_t kAckReplySize = kMsgHeaderSize;                                    // 36

static_assert(sizeof(VlanEntry) == kVlanEntrySize, "entry is 56 bytes");
static_assert(offsetof(VlanEntry, vlan_id) == 6 && sizeof(VlanEntry::vlan_id) == 2, "");
static_assert(offsetof(VlanEntry, reserved1) == 8 && sizeof(VlanEntry::reserved1) == 40, "");
static_assert(offsetof(VlanEntry, port_set_a) == 48 && sizeof(VlanEntry::port_set_a) == 3, "");
static_assert(offsetof(VlanEntry, port_set_b) == 51 && sizeof(VlanEntry::port_set_b) == 3, "");
static_assert(offsetof(VlanEntry, reserved2) == 54 && sizeof(VlanEntry::reserved2) == 2, "");
static_assert(kQueryMinSize == 44 && kQueryReplySize == 92, "");

} // namespace kelvor

#endif
