// Command messages: the builders and the reply decoder of the C API, on the
// layout of include/kelvor/msg.h, written and read with memcpy so that a
// buffer may start anywhere.
#include <cerrno>
#include <cstring>

#include "include/kelvor/kelvor.h"
#include "utl/bitmap.h"

namespace {

static_assert(KELVOR_PORT_SET_SIZE == kelvor::kPortBitmapBytes, "a port list fills a port set");

// The header and count zeroed entries at buf: the message's length, or
// -ENOBUFS when size is short.
int put_message(void *buf, size_t size, const kelvor_msg_header &h, size_t count) {
    const size_t len = KELVOR_MSG_HEADER_SIZE + KELVOR_VLAN_ENTRY_SIZE * count;
    if (buf == nullptr || size < len)
        return -ENOBUFS;
    std::memset(buf, 0, len);
    std::memcpy(buf, &h, sizeof h);
    return static_cast<int>(len);
}

void put_entry(void *buf, size_t k, const kelvor_vlan_entry &e) {
    std::memcpy(static_cast<uint8_t *>(buf) + KELVOR_MSG_HEADER_SIZE + KELVOR_VLAN_ENTRY_SIZE * k,
                &e, sizeof e);
}

kelvor_msg_header request_header(uint16_t command, size_t count, uint32_t sender_pid) {
    kelvor_msg_header h = {};
    h.msg_type = KELVOR_MSG_TYPE_VLAN;
    h.command = command;
    h.msg_len = static_cast<uint32_t>(KELVOR_MSG_HEADER_SIZE + KELVOR_VLAN_ENTRY_SIZE * count);
    h.entry_count = static_cast<int32_t>(count);
    h.sender_pid = sender_pid;
    return h;
}

} // namespace

extern "C" {

int kelvor_port_set(const char *list, uint8_t set[KELVOR_PORT_SET_SIZE]) {
    if (list == nullptr || set == nullptr)
        return -EINVAL;
    return UTL_BITMAP_Parse_Portlist(list, set) == 0 ? 0 : -EINVAL;
}

int kelvor_build_query(void *buf, size_t size, uint16_t command, uint16_t vlan_id,
                       uint32_t sender_pid) {
    if (command != 1 && command != 2)
        return -EINVAL;
    const int len = put_message(buf, size, request_header(command, 1, sender_pid), 1);
    if (len > 0) {
        kelvor_vlan_entry e = {};
        e.vlan_id = vlan_id;
        put_entry(buf, 0, e);
    }
    return len;
}

int kelvor_build_vlan_config(void *buf, size_t size, const kelvor_vlan_config *entries,
                             size_t count, uint32_t sender_pid) {
    if (entries == nullptr || count == 0 || count > KELVOR_ENTRIES_MAX)
        return -EINVAL;
    // Every port list is read before a byte is written.
    for (size_t k = 0; k < count; ++k) {
        uint8_t set[KELVOR_PORT_SET_SIZE];
        if (kelvor_port_set(entries[k].ports, set) != 0 ||
            (entries[k].ports_b != nullptr && kelvor_port_set(entries[k].ports_b, set) != 0))
            return -EINVAL;
    }
    const int len = put_message(buf, size, request_header(3, count, sender_pid), count);
    for (size_t k = 0; len > 0 && k < count; ++k) {
        kelvor_vlan_entry e = {};
        e.vlan_id = entries[k].vlan_id;
        kelvor_port_set(entries[k].ports, e.port_set_a);
        if (entries[k].ports_b != nullptr)
            kelvor_port_set(entries[k].ports_b, e.port_set_b);
        put_entry(buf, k, e);
    }
    return len;
}

int kelvor_build_command(void *buf, size_t size, const kelvor_command *c) {
    if (c == nullptr || c->entries > KELVOR_ENTRIES_MAX ||
        (c->first_entry != nullptr && c->entries == 0))
        return -EINVAL;
    kelvor_msg_header h = {};
    h.msg_type = c->msg_type;
    h.command = c->command;
    h.msg_len =
        c->msg_len != 0
            ? c->msg_len
            : static_cast<uint32_t>(KELVOR_MSG_HEADER_SIZE + KELVOR_VLAN_ENTRY_SIZE * c->entries);
    h.entry_count = c->entry_count;
    h.sender_pid = c->sender_pid;
    h.reply_word_a = c->reply_word_a;
    const int len = put_message(buf, size, h, c->entries);
    if (len > 0 && c->first_entry != nullptr)
        put_entry(buf, 0, *c->first_entry);
    return len;
}

int kelvor_decode_reply(const void *msg, size_t len, kelvor_reply *out) {
    if (msg == nullptr || out == nullptr)
        return -EINVAL;
    *out = kelvor_reply{};
    if (len < KELVOR_MSG_HEADER_SIZE)
        return -EBADMSG;
    std::memcpy(&out->header, msg, sizeof out->header);
    const int32_t count = out->header.entry_count;
    const size_t room = (len - KELVOR_MSG_HEADER_SIZE) / KELVOR_VLAN_ENTRY_SIZE;
    if (count < 0 || static_cast<size_t>(count) > room) {
        *out = kelvor_reply{};
        return -EBADMSG;
    }
    out->length = len;
    if (count > 0) {
        out->has_entry = 1;
        std::memcpy(&out->entry, static_cast<const uint8_t *>(msg) + KELVOR_MSG_HEADER_SIZE,
                    sizeof out->entry);
    }
    return 0;
}

} // extern "C"
