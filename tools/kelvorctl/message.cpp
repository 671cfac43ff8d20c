#include "tools/kelvorctl/message.h"

#include <cstring>

#include "vlan_drv/vlan_drv.h"

namespace kelvorctl {

using kelvor::kMsgHeaderSize;
using kelvor::kVlanEntrySize;
using kelvor::MsgHeader;
using kelvor::VlanEntry;

Bytes build(const Request &req, uint32_t port) {
    Bytes m(kMsgHeaderSize + kVlanEntrySize * req.entries, 0);
    MsgHeader h = {};
    h.msg_type = req.msg_type;
    h.command = req.command;
    h.msg_len = req.msg_len.value_or(static_cast<uint32_t>(m.size()));
    h.entry_count = req.entry_count.value_or(static_cast<int32_t>(req.entries));
    h.sender_pid = port;
    h.reply_word_a = req.reply_word_a;
    std::memcpy(m.data(), &h, sizeof h);
    for (size_t k = 0; k < req.filled.size() && k < req.entries; ++k) {
        VlanEntry e = {};
        e.vlan_id = req.filled[k].vlan_id;
        std::memcpy(e.port_set_a, req.filled[k].port_set_a, sizeof e.port_set_a);
        std::memcpy(e.port_set_b, req.filled[k].port_set_b, sizeof e.port_set_b);
        std::memcpy(m.data() + kMsgHeaderSize + k * kVlanEntrySize, &e, sizeof e);
    }
    return m;
}

void put32(Bytes &m, size_t off, uint32_t v) {
    std::memcpy(m.data() + off, &v, 4);
}

const char *msg_type_name(uint16_t type) {
    switch (kelvor::vlan_drv_msg_type(type)) {
    case kelvor::VlanMsgType::Command:
        return "VLAN command message";
    case kelvor::VlanMsgType::Ignored:
        return "ignored";
    case kelvor::VlanMsgType::Refused:
        break;
    }
    return "refused by the channel";
}

const char *command_name(uint16_t command) {
    switch (kelvor::vlan_drv_action(command)) {
    case kelvor::VlanAction::Query:
        return "VLAN entry query";
    case kelvor::VlanAction::EntryAck:
        return "entries, acknowledged";
    case kelvor::VlanAction::PlainAck:
        return "acknowledged";
    case kelvor::VlanAction::Silent:
        return "accepted silently";
    case kelvor::VlanAction::Refuse:
        break;
    }
    return "refused";
}

} // namespace kelvorctl
