// Internet checksum and TCP rewriting. Packets are built byte by byte in
// network order; sums are checked against a plain byte-pair reference with a
// 64-bit accumulator, over heap buffers of exactly the datagram's length so
// that the sanitizer build catches any access outside them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "utl/ip.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kSeed = 20150928;

// RFC 1071 as written: big-endian pairs, an odd last byte high, fold at the end.
uint32_t reference_sum(uint32_t initial, const uint8_t *p, size_t n) {
    uint64_t s = initial & 0xFFFF;
    for (size_t i = 0; i + 1 < n; i += 2)
        s += static_cast<uint32_t>(p[i]) << 8 | p[i + 1];
    if (n % 2 != 0)
        s += static_cast<uint32_t>(p[n - 1]) << 8;
    while (s > 0xFFFF)
        s = (s & 0xFFFF) + (s >> 16);
    return static_cast<uint32_t>(s);
}

uint32_t reference_sum(const Bytes &b) {
    return reference_sum(0, b.data(), b.size());
}

std::string hex(const uint8_t *p, size_t n) {
    std::string s;
    char buf[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02X ", p[i]);
        s += buf;
    }
    return s;
}

TEST(IpChecksum, WorkedSums) {
    struct Case {
        const char *what;
        uint32_t initial;
        Bytes data;
        uint32_t sum;
    } const cases[] = {
        {"RFC 1071 example", 0, {0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7}, 0xDDF2},
        {"odd length: last byte high", 0, {0x01, 0x02, 0x03}, 0x0402},
        {"single byte", 0, {0xAB}, 0xAB00},
        {"only the low 16 bits of initial", 0x12345, {}, 0x2345},
        {"nothing at all", 0, {}, 0},
        {"zeros sum to 0", 0, {0, 0, 0, 0, 0}, 0},
        {"carry folds back", 0xFFFF, {0x00, 0x01}, 0x0001},
        {"FF FF stays 0xFFFF", 0, {0xFF, 0xFF}, 0xFFFF},
        {"initial 0xFFFF alone", 0xFFFF, {}, 0xFFFF},
        {"initial 0xFFFF plus zeros", 0xFFFF0000 | 0xFFFF, {0, 0, 0}, 0xFFFF},
        {"a multiple of 0xFFFF is 0xFFFF", 0x8000, {0x7F, 0xFF}, 0xFFFF},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Copy into a heap buffer of exactly the data's length.
        Bytes exact(c.data);
        EXPECT_EQ(UTL_IP_CalcIpChksum(c.initial, exact.data(), static_cast<uint32_t>(exact.size())),
                  c.sum);
    }
}

Bytes random_bytes(std::mt19937 &rng, size_t n) {
    Bytes b(n);
    std::uniform_int_distribution<int> byte(0, 255);
    for (auto &v : b)
        v = static_cast<uint8_t>(byte(rng));
    return b;
}

// Data that stresses different faults: random bytes, all ones (carries at
// every step), all zeros (0 must stay 0), and alternating FF 00 (a byte
// swapped into the wrong half shows at once).
Bytes pattern(int kind, std::mt19937 &rng, size_t n) {
    switch (kind) {
    case 0:
        return random_bytes(rng, n);
    case 1:
        return Bytes(n, 0xFF);
    case 2:
        return Bytes(n, 0x00);
    default: {
        Bytes b(n);
        for (size_t i = 0; i < n; ++i)
            b[i] = i % 2 ? 0x00 : 0xFF;
        return b;
    }
    }
}

TEST(IpChecksum, EveryAlignmentAndLengthMatchesTheReference) {
    std::vector<size_t> lengths;
    // Every length to 200: each size of a last partial step of the word loops,
    // behind none and one whole step, and the bound of the short runs.
    for (size_t n = 0; n <= 200; ++n)
        lengths.push_back(n);
    for (size_t n : {255, 256, 257, 1499, 1500, 1501, 4095, 4096, 65535, 65536, 65537})
        lengths.push_back(n);
    const uint32_t initials[] = {0, 1, 0xFFFF, 0xFFFE, 0xABCD1234};

    std::mt19937 rng(kSeed);
    Bytes storage(65537 + 16);
    for (int kind = 0; kind < 4; ++kind) {
        for (size_t n : lengths) {
            const Bytes data = pattern(kind, rng, n);
            for (uintptr_t align = 0; align < 8; ++align) {
                // Place the data at an address that is align modulo 8.
                const auto base = reinterpret_cast<uintptr_t>(storage.data());
                uint8_t *p = storage.data() + ((align - base) & 7);
                std::copy(data.begin(), data.end(), p);
                for (uint32_t initial : initials) {
                    const uint32_t want = reference_sum(initial, data.data(), n);
                    const uint32_t got = UTL_IP_CalcIpChksum(initial, p, static_cast<uint32_t>(n));
                    if (got != want) {
                        ADD_FAILURE() << "seed " << kSeed << " pattern " << kind << " length " << n
                                      << " alignment " << align << " initial 0x" << std::hex
                                      << initial << ": got 0x" << got << ", want 0x" << want;
                        return;
                    }
                }
            }
        }
    }
}

TEST(IpChecksum, TwoCallsEqualOneForAnEvenFirstPart) {
    std::mt19937 rng(kSeed);
    for (int round = 0; round < 2000; ++round) {
        const size_t n = std::uniform_int_distribution<size_t>(0, 3000)(rng);
        const Bytes data = pattern(round % 4, rng, n);
        const size_t first = std::uniform_int_distribution<size_t>(0, n / 2)(rng) * 2;
        const uint32_t initial = static_cast<uint32_t>(rng());
        const uint32_t a = UTL_IP_CalcIpChksum(initial, data.data(), static_cast<uint32_t>(first));
        const uint32_t two =
            UTL_IP_CalcIpChksum(a, data.data() + first, static_cast<uint32_t>(n - first));
        const uint32_t want = reference_sum(initial, data.data(), n);
        ASSERT_EQ(two, want) << "seed " << kSeed << " round " << round << " length " << n
                             << " split " << first;
    }
}

// A 32-bit accumulator loses carries once the data passes 131072 bytes; the
// sum must still be the true one's-complement sum.
TEST(IpChecksum, LongDataKeepsEveryCarry) {
    struct Case {
        int kind;
        size_t length;
        uint32_t initial;
        size_t offset;
    } const cases[] = {
        {1, 131072, 0xFFFF, 0}, {1, 131074, 0xFFFF, 0}, {1, 131076, 0, 0},       {1, 131077, 0, 1},
        {0, 131079, 0x1234, 3}, {1, 1 << 20, 0, 2},     {3, 3000001, 0xFFFF, 1}, {0, 3000000, 0, 0},
    };
    std::mt19937 rng(kSeed);
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "seed " << kSeed << " pattern " << c.kind << " length "
                                        << c.length << " offset " << c.offset);
        Bytes data = pattern(c.kind, rng, c.length + c.offset);
        const uint8_t *p = data.data() + c.offset;
        EXPECT_EQ(UTL_IP_CalcIpChksum(c.initial, p, static_cast<uint32_t>(c.length)),
                  reference_sum(c.initial, p, c.length));
    }
    // The all-ones case above really is one where 32 bits lose a carry.
    uint32_t narrow = 0;
    for (size_t i = 0; i < 131076; i += 2)
        narrow += 0xFFFF;
    while (narrow > 0xFFFF)
        narrow = (narrow & 0xFFFF) + (narrow >> 16);
    Bytes ones(131076, 0xFF);
    EXPECT_NE(narrow, reference_sum(ones));
}

// --- IPv4 header checksum ---------------------------------------------------

TEST(IpChecksum, HeaderChecksumWhateverTheOldField) {
    const Bytes header = {0x45, 0x00, 0x00, 0x73, 0x00, 0x00, 0x40, 0x00, 0x40, 0x11,
                          0x00, 0x00, 0xC0, 0xA8, 0x00, 0x01, 0xC0, 0xA8, 0x00, 0xC7};
    for (uint16_t old : {0x0000, 0xFFFF, 0xB861, 0x1234}) {
        SCOPED_TRACE(testing::Message() << "old field 0x" << std::hex << old);
        Bytes h = header;
        h[10] = static_cast<uint8_t>(old >> 8);
        h[11] = static_cast<uint8_t>(old);
        UTL_IP_UpdateIpChksum(h.data());
        EXPECT_EQ(h[10], 0xB8);
        EXPECT_EQ(h[11], 0x61);
        EXPECT_EQ(UTL_IP_CalcIpChksum(0, h.data(), 20), 0xFFFFu);
        h[10] = header[10];
        h[11] = header[11];
        EXPECT_EQ(h, header) << "only bytes 10-11 change";
    }
}

TEST(IpChecksum, HeaderChecksumCoversIhlWords) {
    std::mt19937 rng(kSeed);
    for (uint8_t ihl = 0; ihl <= 15; ++ihl) {
        SCOPED_TRACE(testing::Message() << "seed " << kSeed << " IHL " << int{ihl});
        // max(20, IHL * 4) bytes, as the header asks.
        Bytes h = random_bytes(rng, std::max<size_t>(20, ihl * 4u));
        h[0] = static_cast<uint8_t>(0x40 | ihl);
        UTL_IP_UpdateIpChksum(h.data());
        const uint32_t stored = static_cast<uint32_t>(h[10]) << 8 | h[11];
        Bytes zeroed = h;
        zeroed[10] = 0;
        zeroed[11] = 0;
        const size_t hl = ihl * 4u;
        // Below IHL 3 the field lies outside the summed bytes.
        const uint32_t sum = reference_sum(0, zeroed.data(), hl);
        EXPECT_EQ(stored, ~sum & 0xFFFF) << hex(h.data(), h.size());
    }
}

// --- TCP checksum and rewriting ----------------------------------------------

const Bytes kTcpExample = {
    0x45, 0x00, 0x00, 0x28, 0x00, 0x01, 0x40, 0x00, 0x40, 0x06,
    0x00, 0x00, 0x0A, 0x00, 0x00, 0x01, 0x0A, 0x00, 0x00, 0x02, // IPv4 header
    0x1F, 0x90, 0x00, 0x50, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,
    0x00, 0x00, 0x50, 0x02, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, // TCP header
};

TEST(IpTcp, WorkedDatagram) {
    Bytes d = kTcpExample;
    UTL_IP_UpdateTcpChksum(d.data());
    Bytes want = kTcpExample;
    want[36] = 0x5B;
    want[37] = 0xFF;
    want[10] = 0x26;
    want[11] = 0xCD;
    EXPECT_EQ(d, want) << hex(d.data(), d.size());
}

// Sum over the pseudo-header and the segment, built here from the fields.
uint32_t segment_sum(const Bytes &d) {
    const size_t hl = (d[0] & 0x0F) * 4u;
    const size_t total = static_cast<size_t>(d[2]) << 8 | d[3];
    const size_t tcp_len = total - hl;
    Bytes all(d.begin() + 12, d.begin() + 20); // addresses
    all.push_back(0);
    all.push_back(d[9]);
    all.push_back(static_cast<uint8_t>(tcp_len >> 8));
    all.push_back(static_cast<uint8_t>(tcp_len));
    all.insert(all.end(), d.begin() + static_cast<ptrdiff_t>(hl),
               d.begin() + static_cast<ptrdiff_t>(total));
    return reference_sum(all);
}

uint32_t header_sum(const Bytes &d) {
    return reference_sum(0, d.data(), (d[0] & 0x0F) * 4u);
}

// A TCP datagram of IHL 5-15 and 0-1500 payload bytes, in a heap buffer of
// exactly its total length.
Bytes random_tcp(std::mt19937 &rng) {
    const size_t ihl = std::uniform_int_distribution<size_t>(5, 15)(rng);
    const size_t payload = std::uniform_int_distribution<size_t>(0, 1500)(rng);
    const size_t total = ihl * 4 + 20 + payload;
    Bytes d = random_bytes(rng, total);
    d[0] = static_cast<uint8_t>(0x40 | ihl);
    d[2] = static_cast<uint8_t>(total >> 8);
    d[3] = static_cast<uint8_t>(total);
    d[9] = 6;
    return d;
}

// Bytes that differ, other than those listed.
std::string changes_besides(const Bytes &before, const Bytes &after,
                            std::initializer_list<size_t> allowed) {
    std::string out;
    for (size_t i = 0; i < before.size(); ++i) {
        bool ok = false;
        for (size_t a : allowed)
            ok = ok || a == i;
        if (!ok && before[i] != after[i])
            out += std::to_string(i) + " ";
    }
    return out;
}

TEST(IpTcp, RefreshedDatagramsSumToAllOnes) {
    std::mt19937 rng(kSeed);
    for (int round = 0; round < 1500; ++round) {
        Bytes d = random_tcp(rng);
        const size_t hl = (d[0] & 0x0F) * 4u;
        SCOPED_TRACE(testing::Message() << "seed " << kSeed << " round " << round << " IHL "
                                        << hl / 4 << " total " << d.size());
        const Bytes before = d;
        UTL_IP_UpdateTcpChksum(d.data());
        ASSERT_EQ(segment_sum(d), 0xFFFFu);
        ASSERT_EQ(header_sum(d), 0xFFFFu);
        ASSERT_EQ(changes_besides(before, d, {10, 11, hl + 16, hl + 17}), "");

        // Rewrite one endpoint; the checksums stay stale until the refresh.
        const uint32_t address = static_cast<uint32_t>(rng());
        const uint32_t port = static_cast<uint32_t>(rng());
        const bool dst = round % 2 == 0;
        const Bytes refreshed = d;
        if (dst)
            UTL_IP_ModifyTcpDipDport(d.data(), address, port);
        else
            UTL_IP_ModifyTcpSipSport(d.data(), address, port);
        const size_t a = dst ? 16 : 12, p = hl + (dst ? 2 : 0);
        const Bytes want_addr = {static_cast<uint8_t>(address >> 24),
                                 static_cast<uint8_t>(address >> 16),
                                 static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
        ASSERT_EQ(Bytes(d.begin() + a, d.begin() + a + 4), want_addr);
        ASSERT_EQ(d[p], static_cast<uint8_t>(port >> 8));
        ASSERT_EQ(d[p + 1], static_cast<uint8_t>(port));
        ASSERT_EQ(changes_besides(refreshed, d, {a, a + 1, a + 2, a + 3, p, p + 1}), "");

        UTL_IP_UpdateTcpChksum(d.data());
        ASSERT_EQ(segment_sum(d), 0xFFFFu);
        ASSERT_EQ(header_sum(d), 0xFFFFu);
    }
}

TEST(IpTcp, RewritesWorkedExample) {
    struct Case {
        const char *what;
        bool dst;
        uint8_t ihl;
        uint32_t address, port;
        uint8_t addr_bytes[4], port_bytes[2];
    } const cases[] = {
        {"destination", true, 5, 0xC0A80164, 8080, {0xC0, 0xA8, 0x01, 0x64}, {0x1F, 0x90}},
        {"destination, port cut", true, 5, 0x01020304, 0x12345, {1, 2, 3, 4}, {0x23, 0x45}},
        {"source", false, 5, 0xC0A80164, 8080, {0xC0, 0xA8, 0x01, 0x64}, {0x1F, 0x90}},
        {"source, options", false, 6, 0xFFFFFFFF, 0xFFFF0000, {0xFF, 0xFF, 0xFF, 0xFF}, {0, 0}},
        {"destination, options", true, 15, 0x0A000001, 443, {10, 0, 0, 1}, {0x01, 0xBB}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const size_t hl = c.ihl * 4u, total = hl + 20;
        Bytes d(total, 0x5A);
        d[0] = static_cast<uint8_t>(0x40 | c.ihl);
        d[2] = 0;
        d[3] = static_cast<uint8_t>(total);
        d[9] = 6;
        const Bytes before = d;
        if (c.dst)
            UTL_IP_ModifyTcpDipDport(d.data(), c.address, c.port);
        else
            UTL_IP_ModifyTcpSipSport(d.data(), c.address, c.port);
        Bytes want = before;
        std::copy(c.addr_bytes, c.addr_bytes + 4, want.begin() + (c.dst ? 16 : 12));
        std::copy(c.port_bytes, c.port_bytes + 2,
                  want.begin() + static_cast<ptrdiff_t>(hl) + (c.dst ? 2 : 0));
        EXPECT_EQ(d, want) << hex(d.data(), d.size()); // checksums untouched
    }
}

// Datagrams the TCP operations must leave alone: another protocol, or a total
// length too short for a TCP header (below the IPv4 header's own length the
// TCP length would wrap to about 64 KiB). Each sits in a heap buffer of
// exactly its length (20 when shorter than a bare header).
TEST(IpTcp, LeavesOtherAndShortDatagramsUntouched) {
    struct Case {
        uint8_t protocol, ihl;
        size_t total;
    } const cases[] = {
        {17, 5, 40}, {1, 5, 28},  {0x86, 5, 40}, {6, 5, 39},  {6, 5, 20},  {6, 5, 0},
        {6, 6, 43},  {6, 15, 79}, {6, 15, 60},   {6, 15, 40}, {6, 15, 20}, {6, 0, 19},
    };
    std::mt19937 rng(kSeed);
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "protocol " << int{c.protocol} << " IHL " << int{c.ihl}
                                        << " total " << c.total);
        Bytes d = random_bytes(rng, std::max<size_t>(c.total, 20));
        d[0] = static_cast<uint8_t>(0x40 | c.ihl);
        d[2] = static_cast<uint8_t>(c.total >> 8);
        d[3] = static_cast<uint8_t>(c.total);
        d[9] = c.protocol;
        const Bytes before = d;
        UTL_IP_UpdateTcpChksum(d.data());
        EXPECT_EQ(hex(d.data(), d.size()), hex(before.data(), before.size()));
        UTL_IP_ModifyTcpDipDport(d.data(), 0x01020304, 1);
        EXPECT_EQ(hex(d.data(), d.size()), hex(before.data(), before.size()));
        UTL_IP_ModifyTcpSipSport(d.data(), 0x01020304, 1);
        EXPECT_EQ(hex(d.data(), d.size()), hex(before.data(), before.size()));
    }
}

// The shortest datagrams that do carry a TCP header are handled in full.
TEST(IpTcp, HandlesTheShortestWholeDatagrams) {
    std::mt19937 rng(kSeed);
    for (uint8_t ihl : {5, 6, 15}) {
        SCOPED_TRACE(testing::Message() << "IHL " << int{ihl});
        const size_t total = ihl * 4u + 20;
        Bytes d = random_bytes(rng, total);
        d[0] = static_cast<uint8_t>(0x40 | ihl);
        d[2] = 0;
        d[3] = static_cast<uint8_t>(total);
        d[9] = 6;
        UTL_IP_ModifyTcpDipDport(d.data(), 0x0A0B0C0D, 0x0102);
        EXPECT_EQ(d[16], 0x0A);
        EXPECT_EQ(d[ihl * 4u + 3], 0x02);
        UTL_IP_UpdateTcpChksum(d.data());
        EXPECT_EQ(segment_sum(d), 0xFFFFu);
        EXPECT_EQ(header_sum(d), 0xFFFFu);
    }
}

} // namespace
