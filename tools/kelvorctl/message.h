// Command messages as kelvorctl builds and reads them: the 36-byte header and
// the 56-byte VLAN entries of channel/header.h and vlan_drv/entry.h, in host
// byte order, read and written byte-wise so that any length is safe.
#ifndef KELVOR_TOOLS_KELVORCTL_MESSAGE_H
#define KELVOR_TOOLS_KELVORCTL_MESSAGE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "channel/header.h"
#include "tools/kelvorctl/hex.h"
#include "utl/bitmap.h"
#include "vlan_drv/entry.h"

namespace kelvorctl {

constexpr size_t kSenderPidOffset = offsetof(kelvor::MsgHeader, sender_pid);
// A port list's bitmap is what an entry's port set holds.
static_assert(kelvor::kPortSetSize == kelvor::kPortBitmapBytes, "");
constexpr size_t kMaxEntries = (kMaxMessage - kelvor::kMsgHeaderSize) / kelvor::kVlanEntrySize;

// The fields of a VLAN entry a command fills in; its other bytes are 0.
struct EntryFields {
    uint16_t vlan_id = 0;
    uint8_t port_set_a[kelvor::kPortSetSize] = {};
    uint8_t port_set_b[kelvor::kPortSetSize] = {};
};

// What a request built by a command holds; the rest of the header is 0.
struct Request {
    uint16_t msg_type = kelvor::kMsgTypeVlan;
    uint16_t command = 0;
    size_t entries = 1;                 // VLAN entries after the header
    std::optional<int32_t> entry_count; // default: entries
    std::optional<uint32_t> msg_len;    // default: the bytes built
    uint32_t reply_word_a = 0;
    std::vector<EntryFields> filled; // the first entries' fields; the rest are 0
};

// The bytes of req, sent from port. req.entries must be at most kMaxEntries
// and at least req.filled.size().
Bytes build(const Request &req, uint32_t port);

// Host-order fields at an offset; nullopt when the message is too short.
inline std::optional<uint16_t> get16(const Bytes &m, size_t off) {
    if (off > m.size() || m.size() - off < 2)
        return std::nullopt;
    uint16_t v;
    std::memcpy(&v, m.data() + off, 2);
    return v;
}
inline std::optional<uint32_t> get32(const Bytes &m, size_t off) {
    if (off > m.size() || m.size() - off < 4)
        return std::nullopt;
    uint32_t v;
    std::memcpy(&v, m.data() + off, 4);
    return v;
}
void put32(Bytes &m, size_t off, uint32_t v); // m must hold off + 4 bytes

// Names of a msg_type and of a command, as the command table reads them.
const char *msg_type_name(uint16_t type);
const char *command_name(uint16_t command);

} // namespace kelvorctl

#endif
