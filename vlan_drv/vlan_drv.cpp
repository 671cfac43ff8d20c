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

// The reply to a query: the header and one entry. Requests and replies are
// read and written in place: a Command message is naturally aligned, and so
// is every allocation.
struct QueryReply {
    MsgHeader header;
    VlanEntry entry;
};
static_assert(sizeof(QueryReply) == kQueryReplySize, "");

// A reply's header: the request's, with the length, the entry count and the
// reply words of the reply.
MsgHeader reply_header(const MsgHeader *req, size_t size, int32_t entry_count,
                       uint32_t reply_word_a) {
    MsgHeader h;
    h.opaque_a = req->opaque_a;
    h.msg_type = req->msg_type;
    h.command = req->command;
    h.opaque_b = req->opaque_b;
    h.msg_len = static_cast<uint32_t>(size);
    h.entry_count = entry_count;
    h.sender_pid = req->sender_pid;
    h.reply_word_a = reply_word_a;
    h.reply_word_b = kReplyWordB;
    h.reply_word_c = 0;
    return h;
}

// The first VLAN entry of a message, right after its header.
const VlanEntry *first_entry(const MsgHeader *msg) {
    return reinterpret_cast<const VlanEntry *>(reinterpret_cast<const uint8_t *>(msg) +
                                               kMsgHeaderSize);
}

// Sends the reply and frees it: the buffer lives only for the send.
int send_reply(void *reply, size_t size) {
    kelvor_nl_send_msg(reply, static_cast<int>(size));
    plat_free(reply);
    return 0;
}

// Commands 3 to 6 and 13: the header alone. Only the plain acknowledgement
// keeps the request's reply_word_a.
int vlan_drv_ack(const MsgHeader *req, VlanAction action) {
    auto *reply = static_cast<MsgHeader *>(plat_zalloc_atomic(kAckReplySize));
    if (reply == nullptr)
        return -1;
    const uint32_t word_a = action == VlanAction::PlainAck ? req->reply_word_a : 0;
    *reply = reply_header(req, kAckReplySize, 0, word_a);
    return send_reply(reply, kAckReplySize);
}

} // namespace

// Handler of commands 1 and 2: one entry carrying only the asked-for VLAN id,
// taken from the request's first entry whatever entry_count says.
static int vlan_drv_Get_VlanEntry(const MsgHeader *req) {
    auto *reply = static_cast<QueryReply *>(plat_zalloc_atomic(kQueryReplySize));
    if (reply == nullptr)
        return -1;
    reply->header = reply_header(req, kQueryReplySize, 1, 0);
    reply->entry.vlan_id = first_entry(req)->vlan_id; // the rest stays zero
    return send_reply(reply, kQueryReplySize);
}

} // namespace kelvor

using namespace kelvor;

extern "C" int VLAN_DRV_Init(void) {
    plat_printk(kBannerFormat, kVersion, kSvnVersion);
    return 0;
}

extern "C" int VLAN_DRV_Process_Command(const void *msg) {
    const auto *req = static_cast<const MsgHeader *>(msg);
    if (req->msg_len == 0)
        return -1;
    const VlanAction action = vlan_drv_action(req->command);
    switch (action) {
    case VlanAction::Refuse:
        return -1;
    case VlanAction::Silent:
        return 0;
    case VlanAction::Query:
        return vlan_drv_Get_VlanEntry(req);
    case VlanAction::EntryAck:
        if (req->entry_count == 0)
            return -1;
        [[fallthrough]];
    case VlanAction::PlainAck:
        return vlan_drv_ack(req, action);
    }
    return -1;
}
