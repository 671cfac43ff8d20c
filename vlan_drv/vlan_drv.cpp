#include "vlan_drv/vlan_drv.h"

#include "channel/channel.h"
#include "channel/header.h"
#include "platform/platform.h"
#include "vlan_drv/entry.h"

namespace kelvor {
namespace {

constexpr const char kBannerFormat[] = "KELVOR VERSION %s, SVN VERSION:%s\n";
constexpr const char kVersion[] = "V1.01";
constexpr const char kSvnVersion[] = "r322[2015-09-28,15:35:49]";

constexpr uint32_t kReplyWordB = 4;

MsgHeader read_header(const void *msg) {
    MsgHeader h;
    __builtin_memcpy(&h, msg, sizeof h);
    return h;
}

void put32(uint8_t *buf, size_t offset, uint32_t value) {
    __builtin_memcpy(buf + offset, &value, sizeof value);
}

// A zeroed reply buffer of size bytes that starts with the request's header,
// its msg_len, entry_count and reply words b and c set for the reply; null
// when none can be had. The fields are stored into the buffer one by
// one: a header patched on the stack and then copied would be read back with
// wide loads over narrow stores, which the store buffer cannot forward.
uint8_t *start_reply(const void *msg, size_t size, uint32_t entry_count) {
    auto *buf = static_cast<uint8_t *>(plat_zalloc_atomic(size));
    if (buf == nullptr)
        return nullptr;
    __builtin_memcpy(buf, msg, kMsgHeaderSize);
    put32(buf, offsetof(MsgHeader, msg_len), static_cast<uint32_t>(size));
    put32(buf, offsetof(MsgHeader, entry_count), entry_count);
    put32(buf, offsetof(MsgHeader, reply_word_b), kReplyWordB);
    put32(buf, offsetof(MsgHeader, reply_word_c), 0);
    return buf;
}

// Sends the reply and frees it: the buffer lives only for the send.
int finish_reply(uint8_t *buf, size_t size) {
    kelvor_nl_send_msg(buf, static_cast<int>(size));
    plat_free(buf);
    return 0;
}

} // namespace

// Handler of commands 1 and 2: one entry carrying only the asked-for VLAN id,
// taken from the request's first entry whatever entry_count says.
static int vlan_drv_Get_VlanEntry(const void *msg) {
    uint8_t *buf = start_reply(msg, kQueryReplySize, 1);
    if (buf == nullptr)
        return -1;
    constexpr size_t kVlanId = kMsgHeaderSize + offsetof(VlanEntry, vlan_id);
    __builtin_memcpy(buf + kVlanId, static_cast<const uint8_t *>(msg) + kVlanId,
                     sizeof(VlanEntry::vlan_id));
    put32(buf, offsetof(MsgHeader, reply_word_a), 0);
    return finish_reply(buf, kQueryReplySize);
}

} // namespace kelvor

using namespace kelvor;

extern "C" int VLAN_DRV_Init(void) {
    plat_printk(kBannerFormat, kVersion, kSvnVersion);
    return 0;
}

extern "C" int VLAN_DRV_Process_Command(const void *msg) {
    MsgHeader h = read_header(msg);
    if (h.msg_len == 0)
        return -1;
    bool echo_word_a = true; // the plain acknowledgement's
    switch (vlan_drv_action(h.command)) {
    case VlanAction::Refuse:
        return -1;
    case VlanAction::Silent:
        return 0;
    case VlanAction::Query:
        return vlan_drv_Get_VlanEntry(msg);
    case VlanAction::EntryAck:
        if (h.entry_count == 0)
            return -1;
        echo_word_a = false;
        break;
    case VlanAction::PlainAck:
        break;
    }
    uint8_t *buf = start_reply(msg, kAckReplySize, 0);
    if (buf == nullptr)
        return -1;
    if (!echo_word_a)
        put32(buf, offsetof(MsgHeader, reply_word_a), 0);
    return finish_reply(buf, kAckReplySize);
}
