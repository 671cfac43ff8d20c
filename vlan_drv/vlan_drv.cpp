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

// Sends a reply of size bytes: the request header h with the reply fields
// set, then body (if any). The buffer lives only for the send.
int send_reply(MsgHeader h, const void *body, size_t body_size) {
    const size_t size = kMsgHeaderSize + body_size;
    auto *buf = static_cast<uint8_t *>(plat_zalloc_atomic(size));
    if (buf == nullptr)
        return -1;
    h.msg_len = static_cast<uint32_t>(size);
    h.reply_word_b = kReplyWordB;
    h.reply_word_c = 0;
    __builtin_memcpy(buf, &h, sizeof h);
    if (body_size != 0)
        __builtin_memcpy(buf + kMsgHeaderSize, body, body_size);
    kelvor_nl_send_msg(buf, static_cast<int>(size));
    plat_free(buf);
    return 0;
}

} // namespace

// Handler of commands 1 and 2: one entry carrying only the asked-for VLAN id,
// taken from the request's first entry whatever entry_count says.
static int vlan_drv_Get_VlanEntry(const void *msg) {
    MsgHeader h = read_header(msg);
    VlanEntry entry = {};
    __builtin_memcpy(&entry.vlan_id,
                     static_cast<const uint8_t *>(msg) + kMsgHeaderSize +
                         offsetof(VlanEntry, vlan_id),
                     sizeof entry.vlan_id);
    h.entry_count = 1;
    h.reply_word_a = 0;
    return send_reply(h, &entry, sizeof entry);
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
        h.reply_word_a = 0;
        break;
    case VlanAction::PlainAck:
        break;
    }
    h.entry_count = 0;
    return send_reply(h, nullptr, 0);
}
