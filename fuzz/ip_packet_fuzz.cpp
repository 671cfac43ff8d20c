// The Internet checksum, the IPv4/TCP checksum refresh, the TCP endpoint
// rewrites and the header accessors on arbitrary datagrams. Each operation
// gets an exact-size heap buffer holding what its header contract asks --
// max(20, IHL * 4) bytes for the IPv4 checksum, max(20, IHL * 4, total
// length) for the TCP operations -- so AddressSanitizer catches any access
// outside it whatever else the header says, and the whole buffer afterwards
// must equal a plain reference.
//
// Input: byte 0 picks the operation, bytes 1-4 an initial value or address,
// bytes 5-8 a port, the rest is the datagram (zero-padded or cut to size).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "utl/ip.h"

namespace {

using Bytes = std::vector<uint8_t>;

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "ip_packet_fuzz: %s\n", what);
    std::abort();
}

uint32_t ref_sum(uint32_t initial, const uint8_t *d, size_t n) {
    uint64_t s = initial & 0xFFFF;
    for (size_t i = 0; i + 1 < n; i += 2)
        s += d[i] << 8 | d[i + 1];
    if (n % 2)
        s += d[n - 1] << 8;
    while (s > 0xFFFF)
        s = (s & 0xFFFF) + (s >> 16);
    return static_cast<uint32_t>(s);
}

size_t ihl_bytes(const Bytes &b) {
    return (b[0] & 0x0F) * 4u;
}
size_t total_length(const Bytes &b) {
    return b[2] << 8 | b[3];
}
bool tcp_in_reach(const Bytes &b) {
    return b[9] == 6 && total_length(b) >= ihl_bytes(b) + 20;
}

void ref_update_ip(Bytes &b) {
    b[10] = b[11] = 0;
    const uint32_t c = ~ref_sum(0, b.data(), ihl_bytes(b)) & 0xFFFF;
    b[10] = static_cast<uint8_t>(c >> 8);
    b[11] = static_cast<uint8_t>(c);
}

void ref_update_tcp(Bytes &b) {
    if (!tcp_in_reach(b))
        return;
    const size_t hl = ihl_bytes(b);
    const size_t tcp_len = total_length(b) - hl;
    b[hl + 16] = b[hl + 17] = 0;
    uint8_t pseudo[12];
    std::memcpy(pseudo, &b[12], 8);
    pseudo[8] = 0;
    pseudo[9] = b[9];
    pseudo[10] = static_cast<uint8_t>(tcp_len >> 8);
    pseudo[11] = static_cast<uint8_t>(tcp_len);
    const uint32_t s = ref_sum(ref_sum(0, pseudo, 12), &b[hl], tcp_len);
    const uint32_t c = ~s & 0xFFFF;
    b[hl + 16] = static_cast<uint8_t>(c >> 8);
    b[hl + 17] = static_cast<uint8_t>(c);
    ref_update_ip(b);
}

void ref_modify(Bytes &b, size_t addr_at, size_t port_at, uint32_t address, uint32_t port) {
    if (!tcp_in_reach(b))
        return;
    const size_t hl = ihl_bytes(b); // before the writes: with IHL 0 the port lands on byte 0
    for (int i = 0; i < 4; ++i)
        b[addr_at + i] = static_cast<uint8_t>(address >> (24 - 8 * i));
    b[hl + port_at] = static_cast<uint8_t>(port >> 8);
    b[hl + port_at + 1] = static_cast<uint8_t>(port);
}

// The datagram in an exact-size heap buffer of n bytes.
struct Exact {
    explicit Exact(const Bytes &b) : n(b.size()), p(new uint8_t[n]) {
        std::memcpy(p.get(), b.data(), n);
    }
    bool equals(const Bytes &b) const {
        return b.size() == n && std::memcmp(p.get(), b.data(), n) == 0;
    }
    size_t n;
    std::unique_ptr<uint8_t[]> p;
};

Bytes sized(const uint8_t *d, size_t n, size_t want) {
    Bytes b(d, d + std::min(n, want));
    b.resize(want, 0);
    return b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 9)
        return 0;
    const uint8_t op = data[0];
    const uint32_t word = data[1] << 24 | data[2] << 16 | data[3] << 8 | data[4];
    const uint32_t port = data[5] << 24 | data[6] << 16 | data[7] << 8 | data[8];
    const uint8_t *dg = data + 9;
    const size_t n = size - 9;

    Bytes head = sized(dg, n, 20); // the first 20 bytes decide the sizes
    const size_t hl = ihl_bytes(head);
    switch (op % 8) {
    case 0: {                        // checksum of arbitrary bytes, any length and alignment
        const size_t skew = op >> 7; // odd start addresses too
        std::unique_ptr<uint8_t[]> buf(new uint8_t[n + skew]);
        std::memcpy(buf.get() + skew, dg, n);
        if (UTL_IP_CalcIpChksum(word, buf.get() + skew, static_cast<uint32_t>(n)) !=
            ref_sum(word, dg, n))
            fail("CalcIpChksum differs from the reference");
        break;
    }
    case 1: { // IPv4 header checksum: max(20, IHL * 4) bytes
        Bytes b = sized(dg, n, std::max<size_t>(20, hl));
        Exact e(b);
        UTL_IP_UpdateIpChksum(e.p.get());
        ref_update_ip(b);
        if (!e.equals(b))
            fail("UpdateIpChksum differs from the reference");
        if (hl >= 20 && ref_sum(0, b.data(), hl) != 0xFFFF)
            fail("the header does not sum to 0xFFFF after UpdateIpChksum");
        break;
    }
    case 2:
    case 3:
    case 4: { // TCP operations: max(20, IHL * 4, total length) bytes
        Bytes b = sized(dg, n, std::max({size_t(20), hl, total_length(head)}));
        Exact e(b);
        const Bytes before = b;
        if (op % 8 == 2) {
            UTL_IP_UpdateTcpChksum(e.p.get());
            ref_update_tcp(b);
        } else if (op % 8 == 3) {
            UTL_IP_ModifyTcpDipDport(e.p.get(), word, port);
            ref_modify(b, 16, 2, word, port);
        } else {
            UTL_IP_ModifyTcpSipSport(e.p.get(), word, port);
            ref_modify(b, 12, 0, word, port);
        }
        if (!e.equals(b))
            fail("a TCP operation differs from the reference");
        if (!tcp_in_reach(before) && !e.equals(before))
            fail("a TCP operation changed a datagram out of its reach");
        break;
    }
    case 5: { // Ethernet frame accessors: 18 bytes
        Bytes b = sized(dg, n, 18);
        Exact e(b);
        const bool tagged = b[12] == 0x81 && b[13] == 0x00;
        const uint32_t type = tagged ? (b[16] << 8 | b[17]) : (b[12] << 8 | b[13]);
        if (UTL_IP_IsARP(e.p.get()) != (type == 0x0806) ||
            UTL_IP_IsIP(e.p.get()) != (type == 0x0800) ||
            UTL_IP_GetIPHeader(e.p.get()) != e.p.get() + (tagged ? 18 : 14))
            fail("a frame accessor differs from the reference");
        break;
    }
    default: { // IPv4 header fields and next headers: max(20, IHL * 4 + 4) bytes
        Bytes b = sized(dg, n, std::max<size_t>(20, hl + 4));
        Exact e(b);
        const uint8_t *h = e.p.get();
        const uint32_t proto = b[9];
        const uint8_t *l4 = h + hl;
        auto be16 = [&](size_t at) {
            return static_cast<uint32_t>(b[hl + at] << 8 | b[hl + at + 1]);
        };
        auto be32 = [&](size_t at) {
            return static_cast<uint32_t>(b[at] << 24 | b[at + 1] << 16 | b[at + 2] << 8 |
                                         b[at + 3]);
        };
        if (UTL_IP_IsICMP(h) != (proto == 1) || UTL_IP_IsUDP(h) != (proto == 17) ||
            UTL_IP_IsTCP(h) != (proto == 6) || UTL_IP_GetIPType(h) != proto ||
            UTL_IP_GetIPHdrLen(h) != hl || UTL_IP_GetSIP(h) != be32(12) ||
            UTL_IP_GetDIP(h) != be32(16))
            fail("an IPv4 header accessor differs from the reference");
        if (UTL_IP_GetIcmpHeader(h) != (proto == 1 ? l4 : nullptr) ||
            UTL_IP_GetIgmpHeader(h) != (proto == 2 ? l4 : nullptr) ||
            UTL_IP_GetUdpHeader(h) != (proto == 17 ? l4 : nullptr) ||
            UTL_IP_GetTcpHeader(h) != (proto == 6 ? l4 : nullptr) ||
            UTL_IP_GetTcpData(h) != (proto == 6 ? l4 + 20 : nullptr))
            fail("a next-header accessor differs from the reference");
        if (UTL_IP_GetUdpDstPort(h) != (proto == 17 ? be16(2) : 0) ||
            UTL_IP_GetTcpSrcPort(h) != (proto == 6 ? be16(0) : 0) ||
            UTL_IP_GetTcpDstPort(h) != (proto == 6 ? be16(2) : 0))
            fail("a port accessor differs from the reference");
        break;
    }
    }
    return 0;
}
