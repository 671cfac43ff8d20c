// Byte order and frame/header accessors.
#include "utl/ip.h"
#include "utl/ip_bytes.h"

namespace kelvor {
namespace {

// The two 6-byte MAC addresses fill bytes 0 to 11, so the type field starts at byte 12. Only
// 0x8100 counts as a tag; a frame with any other tag type is handled as untagged.
constexpr bool is_tagged(const uint8_t *frame) {
    return frame[12] == 0x81 && frame[13] == 0x00;
}

// The EtherType after at most one 802.1Q tag.
bool ether_type_is(const uint8_t *frame, uint8_t high, uint8_t low) {
    // A tag is 4 bytes long and pushes the EtherType from offset 12 to 16, so a tagged frame must
    // hold at least 18 bytes. With two 0x8100 tags the second is what gets compared, and neither
    // ARP nor IP matches.
    const uint8_t *type = frame + (is_tagged(frame) ? 16 : 12);
    return type[0] == high && type[1] == low;
}

// The next header if the protocol matches; the interface hands back a
// writable pointer into the caller's buffer, as strchr does.
uint8_t *next_header(const uint8_t *iph, uint8_t protocol) {
    if (iph[9] != protocol)
        return nullptr;
    return const_cast<uint8_t *>(iph) + ip_header_len(iph);
}

} // namespace
} // namespace kelvor

using namespace kelvor;

extern "C" {

uint16_t UTL_IP_ntohs(uint32_t v) {
    // Swaps on every host and drops the bits above 16: 0x12345678 gives 0x7856.
    return static_cast<uint16_t>((v & 0xFF) << 8 | (v >> 8 & 0xFF));
}
uint16_t UTL_IP_htons(uint32_t v) {
    // A byte swap is its own inverse, so one routine serves both directions.
    return UTL_IP_ntohs(v);
}

uint32_t UTL_IP_ntohl(uint32_t v) {
    // 0x11223344 becomes 0x44332211.
    return v << 24 | (v & 0xFF00) << 8 | (v >> 8 & 0xFF00) | v >> 24;
}
uint32_t UTL_IP_htonl(uint32_t v) {
    return UTL_IP_ntohl(v);
}

uint32_t UTL_IP_IsARP(const uint8_t *frame) {
    return ether_type_is(frame, 0x08, 0x06) ? 1 : 0;
}
uint32_t UTL_IP_IsIP(const uint8_t *frame) {
    return ether_type_is(frame, 0x08, 0x00) ? 1 : 0;
}

uint8_t *UTL_IP_GetIPHeader(const uint8_t *frame) {
    // The EtherType is not checked here, so the result points to an IP header only if UTL_IP_IsIP
    // holds for the frame.
    return const_cast<uint8_t *>(frame) + (is_tagged(frame) ? 18 : 14);
}

uint32_t UTL_IP_IsICMP(const uint8_t *iph) {
    return iph[9] == kProtoIcmp ? 1 : 0;
}
uint32_t UTL_IP_IsUDP(const uint8_t *iph) {
    return iph[9] == kProtoUdp ? 1 : 0;
}
uint32_t UTL_IP_IsTCP(const uint8_t *iph) {
    return iph[9] == kProtoTcp ? 1 : 0;
}
uint32_t UTL_IP_GetIPType(const uint8_t *iph) {
    return iph[9];
}
uint32_t UTL_IP_GetIPHdrLen(const uint8_t *iph) {
    return ip_header_len(iph);
}
uint32_t UTL_IP_GetSIP(const uint8_t *iph) {
    return be32(iph + 12);
}
uint32_t UTL_IP_GetDIP(const uint8_t *iph) {
    return be32(iph + 16);
}

uint8_t *UTL_IP_GetIcmpHeader(const uint8_t *iph) {
    return next_header(iph, kProtoIcmp);
}
uint8_t *UTL_IP_GetIgmpHeader(const uint8_t *iph) {
    return next_header(iph, kProtoIgmp);
}
uint8_t *UTL_IP_GetUdpHeader(const uint8_t *iph) {
    return next_header(iph, kProtoUdp);
}
uint8_t *UTL_IP_GetTcpHeader(const uint8_t *iph) {
    return next_header(iph, kProtoTcp);
}

uint8_t *UTL_IP_GetTcpData(const uint8_t *iph) {
    uint8_t *tcp = next_header(iph, kProtoTcp);
    // Null is tested before the offset is added, so a non-TCP packet yields null and not a small
    // invalid pointer.
    return tcp ? tcp + kTcpHeaderLen : nullptr;
}

uint32_t UTL_IP_GetUdpDstPort(const uint8_t *iph) {
    const uint8_t *udp = next_header(iph, kProtoUdp);
    // 0 means either another protocol or a port field that is really 0.
    return udp ? be16(udp + 2) : 0;
}

uint32_t UTL_IP_GetTcpSrcPort(const uint8_t *iph) {
    const uint8_t *tcp = next_header(iph, kProtoTcp);
    return tcp ? be16(tcp) : 0;
}

uint32_t UTL_IP_GetTcpDstPort(const uint8_t *iph) {
    const uint8_t *tcp = next_header(iph, kProtoTcp);
    return tcp ? be16(tcp + 2) : 0;
}

} // extern "C"
