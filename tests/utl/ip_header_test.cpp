// Byte order and header accessors on small frames built byte by byte in
// network order, so that every expectation holds on any host.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "utl/ip.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Each row gives a 32-bit input and the swap of its low 16 bits. The upper half must not leak into
// the result, so 0xABCD1234 and 0x1234 both give 0x3412, and 0xFFFF0000 gives 0.
TEST(IpByteOrder, SixteenBitSwapsIgnoreHighBits) {
    struct Case {
        uint32_t in;
        uint16_t out;
    } const cases[] = {
        {0x1234, 0x3412},     {0xABCD1234, 0x3412}, {0xFFFF0000, 0x0000},
        {0x000000FF, 0xFF00}, {0x0001FF00, 0x00FF}, {0xFFFFFFFF, 0xFFFF},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "in 0x" << c.in);
        EXPECT_EQ(UTL_IP_ntohs(c.in), c.out);
        EXPECT_EQ(UTL_IP_htons(c.in), c.out);
        // The round trip loses the upper half, hence the mask: 0xABCD1234 becomes 0x3412, then
        // 0x1234.
        EXPECT_EQ(UTL_IP_ntohs(UTL_IP_htons(c.in)), c.in & 0xFFFF);
    }
}

TEST(IpByteOrder, ThirtyTwoBitSwapsReverseAllFourBytes) {
    struct Case {
        uint32_t in, out;
    } const cases[] = {
        {0x11223344, 0x44332211},
        {0x80000001, 0x01000080},
        {0x00FF00FF, 0xFF00FF00},
        {0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "in 0x" << c.in);
        EXPECT_EQ(UTL_IP_ntohl(c.in), c.out);
        EXPECT_EQ(UTL_IP_htonl(c.in), c.out);
        // No mask is needed here, as all 32 bits survive both swaps.
        EXPECT_EQ(UTL_IP_ntohl(UTL_IP_htonl(c.in)), c.in);
    }
}

// Bytes 12-19 of a 20-byte frame; the rest stays 0xEE so that a test reading
// the wrong place does not see a lucky zero.
Bytes frame(std::initializer_list<uint8_t> from12) {
    Bytes f(20, 0xEE);
    // Room for eight bytes, 12 to 19; at() throws on a ninth instead of writing past the frame.
    size_t i = 12;
    for (uint8_t b : from12)
        f.at(i++) = b;
    return f;
}

TEST(IpFrame, EtherTypeAfterAtMostOneTag) {
    struct Case {
        const char *what;
        Bytes frame;
        uint32_t arp, ip;
        // Expected offset of the network header: 12 address bytes and a 2-byte EtherType give 14,
        // and a 4-byte tag makes it 18. In 81 00 00 05 08 00 the tag fills bytes 12 to 15 and the
        // EtherType is at 16.
        size_t header_at;
    } const cases[] = {
        {"untagged ARP", frame({0x08, 0x06}), 1, 0, 14},
        {"untagged IPv4", frame({0x08, 0x00}), 0, 1, 14},
        {"tagged IPv4", frame({0x81, 0x00, 0x00, 0x05, 0x08, 0x00}), 0, 1, 18},
        {"tagged ARP", frame({0x81, 0x00, 0x00, 0x05, 0x08, 0x06}), 1, 0, 18},
        {"81 01 is no tag", frame({0x81, 0x01, 0x00, 0x05, 0x08, 0x00}), 0, 0, 14},
        {"88 A8 is no tag", frame({0x88, 0xA8, 0x81, 0x00, 0x08, 0x00}), 0, 0, 14},
        {"only one tag skipped", frame({0x81, 0x00, 0x00, 0x05, 0x81, 0x00, 0x08, 0x00}), 0, 0, 18},
        {"tag byte order matters", frame({0x00, 0x81, 0x00, 0x05, 0x08, 0x00}), 0, 0, 14},
        {"EtherType byte order matters", frame({0x06, 0x08}), 0, 0, 14},
        {"other EtherType", frame({0x86, 0xDD}), 0, 0, 14},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(UTL_IP_IsARP(c.frame.data()), c.arp);
        EXPECT_EQ(UTL_IP_IsIP(c.frame.data()), c.ip);
        // The offset depends on the tag alone, not on the EtherType, so ARP and unknown frames
        // also expect a pointer and not null.
        EXPECT_EQ(UTL_IP_GetIPHeader(c.frame.data()), c.frame.data() + c.header_at);
    }
}

// An IPv4 header of ihl words with the given protocol, followed by an L4
// header whose ports are 0x1234 (source) and 0xBEEF (destination); below IHL
// 5 the L4 header would overlap the IPv4 header, and the ports are not set.
Bytes datagram(uint8_t first_byte, uint8_t protocol) {
    const size_t ihl = first_byte & 0x0F;
    // Large enough for the longest header: IHL 15 puts the L4 header at 60 and the TCP data
    // pointer at 80, inside the 88 bytes.
    Bytes d(64 + 24, 0xEE);
    d[0] = first_byte;
    d[9] = protocol;
    if (ihl < 5)
        return d;
    const size_t l4 = ihl * 4;
    d[l4 + 0] = 0x12;
    d[l4 + 1] = 0x34;
    d[l4 + 2] = 0xBE;
    d[l4 + 3] = 0xEF;
    return d;
}

TEST(IpHeader, NextHeaderOnlyForItsProtocol) {
    struct Case {
        uint8_t protocol;
        bool icmp, igmp, udp, tcp;
    } const cases[] = {
        {1, true, false, false, false},     {2, false, true, false, false},
        {6, false, false, false, true},     {17, false, false, true, false},
        {0, false, false, false, false},    {255, false, false, false, false},
        {0x86, false, false, false, false}, // 6 with the top bit: no masking
    };
    // Header lengths of 20, 24 and 60 bytes, so that an L4 offset fixed at 20 would fail.
    for (uint8_t first : {0x45, 0x46, 0x4F}) {
        for (const auto &c : cases) {
            // The casts to int print numbers; a uint8_t would be streamed as a character.
            SCOPED_TRACE(testing::Message() << "first byte 0x" << std::hex << int{first}
                                            << " protocol " << std::dec << int{c.protocol});
            Bytes d = datagram(first, c.protocol);
            const uint8_t *h = d.data();
            uint8_t *l4 = d.data() + (first & 0x0F) * 4;
            EXPECT_EQ(UTL_IP_GetIPType(h), c.protocol);
            EXPECT_EQ(UTL_IP_IsICMP(h), c.icmp ? 1u : 0u);
            EXPECT_EQ(UTL_IP_IsUDP(h), c.udp ? 1u : 0u);
            EXPECT_EQ(UTL_IP_IsTCP(h), c.tcp ? 1u : 0u);
            EXPECT_EQ(UTL_IP_GetIcmpHeader(h), c.icmp ? l4 : nullptr);
            EXPECT_EQ(UTL_IP_GetIgmpHeader(h), c.igmp ? l4 : nullptr);
            EXPECT_EQ(UTL_IP_GetUdpHeader(h), c.udp ? l4 : nullptr);
            EXPECT_EQ(UTL_IP_GetTcpHeader(h), c.tcp ? l4 : nullptr);
            EXPECT_EQ(UTL_IP_GetTcpData(h), c.tcp ? l4 + 20 : nullptr);
            // The ports are written for every protocol, so a getter that skipped the protocol
            // check would return 0xBEEF here instead of 0.
            EXPECT_EQ(UTL_IP_GetUdpDstPort(h), c.udp ? 0xBEEFu : 0u);
            EXPECT_EQ(UTL_IP_GetTcpSrcPort(h), c.tcp ? 0x1234u : 0u);
            EXPECT_EQ(UTL_IP_GetTcpDstPort(h), c.tcp ? 0xBEEFu : 0u);
        }
    }
}

// The upper nibble, the IP version, is neither checked nor mixed into the length: 0xF5 gives 5 * 4
// = 20 and 0x06 gives 6 * 4 = 24.
TEST(IpHeader, LengthComesFromTheLowNibbleOnly) {
    struct Case {
        uint8_t first;
        uint32_t len;
    } const cases[] = {{0x45, 20}, {0x4F, 60}, {0x40, 0}, {0xF5, 20}, {0x06, 24}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "first byte 0x" << std::hex << int{c.first});
        // Protocol 6, since the TCP header getter returns null for any other.
        Bytes d = datagram(c.first, 6);
        EXPECT_EQ(UTL_IP_GetIPHdrLen(d.data()), c.len);
        EXPECT_EQ(UTL_IP_GetTcpHeader(d.data()), d.data() + c.len);
    }
}

// No minimum IHL is enforced: IHL 0 makes the IPv4 header its own L4 header.
TEST(IpHeader, IhlZeroPointsBackAtTheHeader) {
    Bytes d = datagram(0x40, 6);
    // With the L4 header at offset 0, the source port is read from bytes 0 and 1, 0x40 and 0x01,
    // and the destination port from bytes 2 and 3. The protocol in byte 9 is still 6, so the TCP
    // getters answer.
    d[1] = 0x01;
    d[2] = 0x02;
    d[3] = 0x03;
    EXPECT_EQ(UTL_IP_GetTcpHeader(d.data()), d.data());
    EXPECT_EQ(UTL_IP_GetTcpData(d.data()), d.data() + 20);
    EXPECT_EQ(UTL_IP_GetTcpSrcPort(d.data()), 0x4001u);
    EXPECT_EQ(UTL_IP_GetTcpDstPort(d.data()), 0x0203u);
}

TEST(IpHeader, TcpDataIgnoresTheDataOffset) {
    Bytes d = datagram(0x45, 6);
    d[20 + 12] = 0x80; // data offset 8 words: 32 bytes with options
    // 20 bytes of IPv4 header plus a fixed 20 of TCP; honouring the data offset would give 52.
    EXPECT_EQ(UTL_IP_GetTcpData(d.data()), d.data() + 40);
}

TEST(IpHeader, AddressesMostSignificantByteFirst) {
    Bytes d = datagram(0x45, 6);
    // The source address sits at bytes 12 to 15, the destination at 16 to 19. Neither reads the
    // same backwards, so a reversed result such as 0x0201A8C0 would fail.
    const uint8_t sip[] = {192, 168, 1, 2}, dip[] = {10, 0, 0, 255};
    std::copy(std::begin(sip), std::end(sip), d.begin() + 12);
    std::copy(std::begin(dip), std::end(dip), d.begin() + 16);
    EXPECT_EQ(UTL_IP_GetSIP(d.data()), 0xC0A80102u);
    EXPECT_EQ(UTL_IP_GetDIP(d.data()), 0x0A0000FFu);
}

// A UDP datagram to port 0 returns the same 0 as a datagram of another protocol, so a caller
// cannot tell the two apart by the port alone.
TEST(IpHeader, PortZeroLooksLikeAMismatch) {
    Bytes d = datagram(0x45, 17);
    // The UDP destination port is at 20 + 2 = 22, high byte first.
    d[22] = 0;
    d[23] = 0;
    EXPECT_EQ(UTL_IP_GetUdpDstPort(d.data()), 0u);
    // The largest port must come back as 0xFFFF, without sign extension.
    d[22] = 0xFF;
    d[23] = 0xFF;
    EXPECT_EQ(UTL_IP_GetUdpDstPort(d.data()), 0xFFFFu);
}

} // namespace
