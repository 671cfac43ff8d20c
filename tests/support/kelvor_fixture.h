// Test support: Command messages built in host order, and a fixture that
// loads kelvor on the in-process service with one user endpoint.
#ifndef KELVOR_TESTS_SUPPORT_KELVOR_FIXTURE_H
#define KELVOR_TESTS_SUPPORT_KELVOR_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/service.h"

namespace kelvor::test {

using Bytes = std::vector<uint8_t>;

// Header field offsets, as user space writes them.
enum Field : size_t {
    kOpaqueA = 0,
    kMsgType = 4,
    kCommand = 6,
    kOpaqueB = 8,
    kMsgLen = 12,
    kEntryCount = 16,
    kSenderPid = 20,
    kReplyWordA = 24,
    kReplyWordB = 28,
    kReplyWordC = 32,
    kFirstVlanId = 42,
};

inline void put16(Bytes &b, size_t off, uint16_t v) {
    std::memcpy(&b.at(off + 1) - 1, &v, 2);
}
inline void put32(Bytes &b, size_t off, uint32_t v) {
    std::memcpy(&b.at(off + 3) - 3, &v, 4);
}
inline uint16_t get16(const Bytes &b, size_t off) {
    uint16_t v;
    std::memcpy(&v, &b.at(off + 1) - 1, 2);
    return v;
}
inline uint32_t get32(const Bytes &b, size_t off) {
    uint32_t v;
    std::memcpy(&v, &b.at(off + 3) - 3, 4);
    return v;
}

// A request of 36 + 56 * entries bytes; msg_len and entry_count say so, the
// opaque words and reply words hold recognisable values.
Bytes make_request(uint16_t type, uint16_t command, uint32_t sender, size_t entries = 1);

class KelvorTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Delivers msg on channel 110 from this test's endpoint.
    host::vnl::Delivery deliver(const Bytes &msg);
    // Every message sent to this test's endpoint so far, oldest first.
    std::vector<Bytes> replies();
    Bytes request(uint16_t command, size_t entries = 1) {
        return make_request(256, command, port_, entries);
    }

    uint32_t port_ = 0;
};

} // namespace kelvor::test

#endif
