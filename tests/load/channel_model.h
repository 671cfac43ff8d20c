// What kelvor must answer to one message delivered on channel 110, written
// out plainly from the command table, independent of kelvor's own code. The
// load tests and the channel fuzz target compare kelvor against it.
#ifndef KELVOR_TESTS_LOAD_CHANNEL_MODEL_H
#define KELVOR_TESTS_LOAD_CHANNEL_MODEL_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kelvor::model {

struct Outcome {
    int result = -1;            // the callback's result
    bool reply = false;         // a reply is sent...
    uint32_t to = 0;            // ...to this port id (the request's sender_pid)
    std::vector<uint8_t> bytes; // ...with exactly these bytes
};

inline uint32_t rd32(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline uint16_t rd16(const uint8_t *p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline void wr32(uint8_t *p, uint32_t v) {
    std::memcpy(p, &v, 4);
}

// msg/len as delivered by endpoint `from`. `attested`: the service tells
// kelvor the length and the real sender (without it the caller must hand
// over at least 44 bytes, as a trusting reader would read them).
// `alloc_ok`: the reply buffer can be had.
inline Outcome channel(const uint8_t *msg, size_t len, uint32_t from, bool attested,
                       bool alloc_ok) {
    Outcome o;
    if (attested && len < 36)
        return o;
    const uint16_t type = rd16(msg + 4);
    const uint16_t command = rd16(msg + 6);
    const uint32_t msg_len = rd32(msg + 12);
    const int32_t entry_count = static_cast<int32_t>(rd32(msg + 16));
    const uint32_t sender = rd32(msg + 20);
    if (type == 257) {
        o.result = 0;
        return o;
    }
    if (type != 256)
        return o;
    const bool query = command == 1 || command == 2;
    if (attested && (len < (query ? 44u : 36u) || sender != from))
        return o;
    o.result = 0; // whatever the processor says
    if (msg_len == 0 || command == 0 || command >= 14 || (command >= 7 && command <= 12))
        return o;
    if (command == 3 && entry_count == 0)
        return o;
    if (!alloc_ok)
        return o;
    o.reply = true;
    o.to = sender;
    o.bytes.assign(msg, msg + 36);
    uint8_t *h = o.bytes.data();
    wr32(h + 12, query ? 92 : 36); // msg_len
    wr32(h + 16, query ? 1 : 0);   // entry_count
    if (query || command == 3)
        wr32(h + 24, 0); // reply_word_a, kept by the plain acknowledgement
    wr32(h + 28, 4);     // reply_word_b
    wr32(h + 32, 0);     // reply_word_c
    if (query) {
        o.bytes.resize(92, 0);
        o.bytes[36 + 6] = msg[42]; // vlan_id of the first entry, nothing else
        o.bytes[36 + 7] = msg[43];
    }
    return o;
}

} // namespace kelvor::model

#endif
