#include "channel/channel.h"

#include "channel/header.h"
#include "platform/platform.h"
#include "vlan_drv/vlan_drv.h"

namespace kelvor {
namespace {

// Unregistering a channel we failed to register would take it from its owner.
bool kelvor_nl_registered;

// Where the service says how long the message is and who really sent it,
// refuse a message too short for what is read of it, and a VLAN command
// whose sender_pid names another port: the reply would go there.
bool kelvor_nl_admit(const MsgHeader *h, uint32_t len, uint32_t sender) {
    if (vlan_drv_msg_type(h->msg_type) != VlanMsgType::Command)
        return true;
    return vlan_drv_long_enough(h->command, len) && h->sender_pid == sender;
}

int kelvor_nl_dispatch(void *msg) {
    uint32_t len = 0;
    uint32_t sender = 0;
    const bool attested = plat_msg_info(msg, &len, &sender) == 0;
    if (attested && len < kMsgHeaderSize)
        return -1;
    const auto *h = static_cast<const MsgHeader *>(msg);
    if (attested && !kelvor_nl_admit(h, len, sender))
        return -1;
    const VlanMsgType type = vlan_drv_msg_type(h->msg_type);
    if (type == VlanMsgType::Command)
        VLAN_DRV_Process_Command(msg); // a refusal shows only as no reply
    return type == VlanMsgType::Refused ? -1 : 0;
}

// The receive callback: one message at a time, the whole handling, reply
// allocation and send included, under the lock.
int kelvor_nl_rcv_msg(void *msg) {
    plat_lock_bh();
    const int result = kelvor_nl_dispatch(msg);
    plat_unlock_bh();
    return result;
}

} // namespace

int kelvor_nl_init() {
    plat_lock_init();
    kelvor_nl_registered = virtual_netlink_regist(kNlChannel, kelvor_nl_rcv_msg) == 0;
    return 0;
}

void kelvor_nl_exit() {
    if (kelvor_nl_registered)
        virtual_netlink_unregist(kNlChannel);
    kelvor_nl_registered = false;
}

int kelvor_nl_send_msg(void *msg, int len) {
    return virtual_netlink_send(static_cast<const MsgHeader *>(msg)->sender_pid, msg, len);
}

} // namespace kelvor
