// Packet bytes of the IP unit (internal): big-endian fields read and written
// a byte at a time, so that no value depends on the host's byte order; the
// IPv4 header's lengths; the protocol numbers.
#ifndef KELVOR_UTL_IP_BYTES_H
#define KELVOR_UTL_IP_BYTES_H

#include <stdint.h>

namespace kelvor {

constexpr uint8_t kProtoIcmp = 1;
constexpr uint8_t kProtoIgmp = 2;
constexpr uint8_t kProtoTcp = 6;
constexpr uint8_t kProtoUdp = 17;

// A TCP header without options.
constexpr uint32_t kTcpHeaderLen = 20;

constexpr uint32_t be16(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) << 8 | p[1];
}

constexpr uint32_t be32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

inline void put_be16(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

inline void put_be32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// IHL * 4, 0-60: where the next header starts.
constexpr uint32_t ip_header_len(const uint8_t *iph) {
    return (iph[0] & 0x0Fu) * 4;
}

// The datagram's total length field.
constexpr uint32_t ip_total_len(const uint8_t *iph) {
    return be16(iph + 2);
}

} // namespace kelvor

#endif
