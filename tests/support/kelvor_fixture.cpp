/*
 * Builds recognisable requests and surrounds each test with a fresh service, kelvor loaded on it
 * and one endpoint. The service comes up before kelvor and goes down after it, because kelvor's
 * channel is registered there. Allocation counts start at zero before loading and are compared
 * after both unloads, so they cover kelvor's whole life.
 */
#include "tests/support/kelvor_fixture.h"

#include "core/module.h"
#include "platform/host/host.h"
#include "platform/host/loader.h"

namespace kelvor::test {

Bytes make_request(uint16_t type, uint16_t command, uint32_t sender, size_t entries) {
    Bytes b(36 + 56 * entries, 0);
    put32(b, kOpaqueA, 0xA1A2A3A4);
    put16(b, kMsgType, type);
    put16(b, kCommand, command);
    put32(b, kOpaqueB, 0xB1B2B3B4);
    put32(b, kMsgLen, static_cast<uint32_t>(b.size()));
    put32(b, kEntryCount, static_cast<uint32_t>(entries));
    put32(b, kSenderPid, sender);
    put32(b, kReplyWordA, 0xC1C2C3C4);
    put32(b, kReplyWordB, 0xD1D2D3D4);
    put32(b, kReplyWordC, 0xE1E2E3E4);
    // Each entry byte holds its own offset modulo 256: bytes 42 and 43 are 0x2a and 0x2b, a
    // vlan_id of 0x2b2a on a little-endian host.
    for (size_t i = 36; i < b.size(); ++i)
        b[i] = static_cast<uint8_t>(i);
    return b;
}

void KelvorTest::SetUp() {
    host::reset_alloc();
    host::log_clear();
    host::vnl::load();
    std::string error;
    ASSERT_EQ(host::load_module(kelvor_module, {}, &error), 0) << error;
    port_ = host::vnl::open_endpoint();
}

void KelvorTest::TearDown() {
    // Not loaded when the test unloaded it itself or when loading failed in SetUp, after which
    // TearDown still runs.
    if (host::module_loaded(kelvor_module))
        host::unload_module(kelvor_module);
    host::vnl::unload();
    EXPECT_EQ(host::alloc_count(), host::free_count()) << "allocations equal frees";
    EXPECT_FALSE(host::lock_held());
    host::reset_alloc();
}

host::vnl::Delivery KelvorTest::deliver(const Bytes &msg) {
    return host::vnl::send(port_, 110, msg.data(), msg.size());
}

// Empties the inbox, so a second call returns only what arrived since.
std::vector<Bytes> KelvorTest::replies() {
    std::vector<Bytes> out;
    Bytes m;
    while (host::vnl::recv(port_, &m))
        out.push_back(m);
    return out;
}

} // namespace kelvor::test
