// libkelvor through its C API: the builders' bytes, the decoder's refusals,
// requests on the simulator handle, and the netlink request's bytes as they
// go out.
#include <kelvor/kelvor.h>
#include <linux/genetlink.h>
#include <linux/netlink.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/tamsu/tamsu_genl.h"
#include "tools/libkelvor/netlink.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint16_t u16_at(const Bytes &m, size_t off) {
    uint16_t v;
    std::memcpy(&v, m.data() + off, sizeof v);
    return v;
}

uint32_t u32_at(const Bytes &m, size_t off) {
    uint32_t v;
    std::memcpy(&v, m.data() + off, sizeof v);
    return v;
}

size_t entry_at(size_t k) {
    return KELVOR_MSG_HEADER_SIZE + KELVOR_VLAN_ENTRY_SIZE * k;
}

TEST(LibkelvorBuild, QueryLaysOutOneEntryWithTheVlan) {
    Bytes m(200, 0xEE);
    ASSERT_EQ(kelvor_build_query(m.data(), m.size(), 2, 100, 4001), 92);
    EXPECT_EQ(u16_at(m, KELVOR_OFF_MSG_TYPE), KELVOR_MSG_TYPE_VLAN);
    EXPECT_EQ(u16_at(m, KELVOR_OFF_COMMAND), 2);
    EXPECT_EQ(u32_at(m, KELVOR_OFF_MSG_LEN), 92u);
    EXPECT_EQ(u32_at(m, KELVOR_OFF_ENTRY_COUNT), 1u);
    EXPECT_EQ(u32_at(m, KELVOR_OFF_SENDER_PID), 4001u);
    EXPECT_EQ(u16_at(m, entry_at(0) + KELVOR_OFF_ENTRY_VLAN_ID), 100);
    EXPECT_EQ(m[92], 0xEE) << "written past the message";
}

TEST(LibkelvorBuild, VlanConfigTakesEachEntrysPortLists) {
    const kelvor_vlan_config c[] = {{10, "1-4,7", nullptr}, {20, "24", "1"}};
    Bytes m(entry_at(2));
    ASSERT_EQ(kelvor_build_vlan_config(m.data(), m.size(), c, 2, 7), static_cast<int>(m.size()));
    EXPECT_EQ(u16_at(m, KELVOR_OFF_COMMAND), 3);
    EXPECT_EQ(u32_at(m, KELVOR_OFF_ENTRY_COUNT), 2u);
    const size_t a0 = entry_at(0) + KELVOR_OFF_ENTRY_PORT_SET_A;
    EXPECT_EQ(Bytes(m.begin() + a0, m.begin() + a0 + 6), (Bytes{0xF2, 0, 0, 0, 0, 0}));
    EXPECT_EQ(u16_at(m, entry_at(1) + KELVOR_OFF_ENTRY_VLAN_ID), 20);
    const size_t a1 = entry_at(1) + KELVOR_OFF_ENTRY_PORT_SET_A;
    EXPECT_EQ(Bytes(m.begin() + a1, m.begin() + a1 + 6), (Bytes{0, 0, 0x01, 0x80, 0, 0}));
}

TEST(LibkelvorBuild, AnyCommandKeepsTheCallersFields) {
    kelvor_vlan_entry first = {};
    first.vlan_id = 5;
    kelvor_command c = {KELVOR_MSG_TYPE_IGNORED, 13, 0, 2, -3, 9, 0xABCD, &first};
    Bytes m(entry_at(2));
    ASSERT_EQ(kelvor_build_command(m.data(), m.size(), &c), static_cast<int>(m.size()));
    EXPECT_EQ(u16_at(m, KELVOR_OFF_MSG_TYPE), KELVOR_MSG_TYPE_IGNORED);
    EXPECT_EQ(u32_at(m, KELVOR_OFF_MSG_LEN), m.size()) << "0 stands for the bytes built";
    EXPECT_EQ(static_cast<int32_t>(u32_at(m, KELVOR_OFF_ENTRY_COUNT)), -3);
    EXPECT_EQ(u32_at(m, KELVOR_OFF_REPLY_WORD_A), 0xABCDu);
    EXPECT_EQ(u16_at(m, entry_at(0) + KELVOR_OFF_ENTRY_VLAN_ID), 5);
    c.msg_len = 1;
    c.entries = 0;
    c.first_entry = nullptr;
    ASSERT_EQ(kelvor_build_command(m.data(), m.size(), &c), KELVOR_MSG_HEADER_SIZE);
    EXPECT_EQ(u32_at(m, KELVOR_OFF_MSG_LEN), 1u);
}

TEST(LibkelvorBuild, RefusalsWriteNothing) {
    const kelvor_vlan_config bad[] = {{1, "1-4", nullptr}, {2, "25", nullptr}};
    const kelvor_vlan_config good[] = {{1, "1", nullptr}};
    kelvor_command too_many = {};
    too_many.entries = KELVOR_ENTRIES_MAX + 1;
    Bytes m(100, 0xEE);
    struct Case {
        const char *what;
        int rc;
        int expected;
    } cases[] = {
        {"query command 3", kelvor_build_query(m.data(), m.size(), 3, 1, 1), -EINVAL},
        {"query in 91 bytes", kelvor_build_query(m.data(), 91, 1, 1, 1), -ENOBUFS},
        {"port 25", kelvor_build_vlan_config(m.data(), m.size(), bad, 2, 1), -EINVAL},
        {"no entries", kelvor_build_vlan_config(m.data(), m.size(), good, 0, 1), -EINVAL},
        {"config in 91 bytes", kelvor_build_vlan_config(m.data(), 91, good, 1, 1), -ENOBUFS},
        {"too many entries", kelvor_build_command(m.data(), m.size(), &too_many), -EINVAL},
        {"port set of 'x'", kelvor_port_set("x", m.data()), -EINVAL},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.rc, c.expected) << c.what;
    for (size_t i = 3; i < m.size(); ++i)
        ASSERT_EQ(m[i], 0xEE) << "byte " << i;
}

TEST(LibkelvorDecode, ReadsHeaderAndFirstEntry) {
    Bytes m(KELVOR_QUERY_REPLY_SIZE);
    ASSERT_EQ(kelvor_build_query(m.data(), m.size(), 1, 4094, 1), 92);
    kelvor_reply r;
    ASSERT_EQ(kelvor_decode_reply(m.data(), m.size(), &r), 0);
    EXPECT_EQ(r.length, 92u);
    EXPECT_EQ(r.header.command, 1);
    ASSERT_EQ(r.has_entry, 1);
    EXPECT_EQ(r.entry.vlan_id, 4094);

    // entry_count promises more than the bytes hold, or less than none.
    struct Case {
        size_t len;
        int32_t entry_count;
    } bad[] = {{35, 0}, {KELVOR_ACK_REPLY_SIZE, 1}, {91, 1}, {92, 2}, {92, -1}};
    for (const Case &c : bad) {
        std::memcpy(m.data() + KELVOR_OFF_ENTRY_COUNT, &c.entry_count, 4);
        EXPECT_EQ(kelvor_decode_reply(m.data(), c.len, &r), -EBADMSG)
            << c.len << " bytes, entry_count " << c.entry_count;
        EXPECT_EQ(r.length, 0u);
    }
}

void count_reply(const void *msg, size_t len, void *data) {
    auto *replies = static_cast<std::vector<kelvor_reply> *>(data);
    replies->emplace_back();
    EXPECT_EQ(kelvor_decode_reply(msg, len, &replies->back()), 0);
}

class LibkelvorSim : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(kelvor_open(KELVOR_TRANSPORT_SIM, &k_), 0); }
    void TearDown() override { kelvor_close(k_); }

    // A request of command with one entry for VLAN 7.
    kelvor_outcome request(uint16_t command, std::vector<kelvor_reply> *replies,
                           uint16_t msg_type = KELVOR_MSG_TYPE_VLAN) {
        kelvor_vlan_entry e = {};
        e.vlan_id = 7;
        const kelvor_command c = {msg_type, command, 0, 1, 1, kelvor_port_id(k_), 0, &e};
        uint8_t m[KELVOR_QUERY_REPLY_SIZE];
        const int len = kelvor_build_command(m, sizeof m, &c);
        kelvor_outcome o;
        EXPECT_EQ(kelvor_request(k_, m, static_cast<size_t>(len), 100, count_reply, replies, &o),
                  0);
        return o;
    }

    kelvor_handle *k_ = nullptr;
};

TEST_F(LibkelvorSim, AnswersByTheCommandTable) {
    struct Case {
        uint16_t msg_type;
        uint16_t command;
        int result;
        size_t replies;
        int reason;
        size_t reply_length;
    } cases[] = {
        {KELVOR_MSG_TYPE_VLAN, 1, 0, 1, 0, KELVOR_QUERY_REPLY_SIZE}, // query
        {KELVOR_MSG_TYPE_VLAN, 3, 0, 1, 0, KELVOR_ACK_REPLY_SIZE},   // entries, acknowledged
        {KELVOR_MSG_TYPE_VLAN, 7, 0, 0, -ETIMEDOUT, 0},              // accepted silently
        {KELVOR_MSG_TYPE_VLAN, 0, 0, 0, -ETIMEDOUT, 0},              // the processor's refusal
        {300, 1, -1, 0, -EBADMSG, 0},                                // the channel's
    };
    for (const Case &c : cases) {
        std::vector<kelvor_reply> replies;
        const kelvor_outcome o = request(c.command, &replies, c.msg_type);
        EXPECT_EQ(o.result, c.result) << "command " << c.command;
        EXPECT_EQ(o.replies, c.replies) << "command " << c.command;
        EXPECT_EQ(o.reason, c.reason) << "command " << c.command;
        ASSERT_EQ(replies.size(), c.replies) << "command " << c.command;
        if (c.replies != 0) {
            EXPECT_EQ(replies[0].length, c.reply_length) << "command " << c.command;
            EXPECT_EQ(replies[0].header.sender_pid, kelvor_port_id(k_));
        }
    }
    std::vector<kelvor_reply> replies;
    request(1, &replies);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].entry.vlan_id, 7);
}

TEST_F(LibkelvorSim, RefusesWhatItCannotSend) {
    kelvor_handle *second = nullptr;
    EXPECT_EQ(kelvor_open(KELVOR_TRANSPORT_SIM, &second), -EBUSY);
    EXPECT_EQ(second, nullptr);
    kelvor_outcome o;
    EXPECT_EQ(kelvor_request(k_, nullptr, 4, 0, nullptr, nullptr, &o), -EINVAL);
    std::vector<uint8_t> big(KELVOR_MSG_MAX + 1);
    EXPECT_EQ(kelvor_request(k_, big.data(), big.size(), 0, nullptr, nullptr, &o), -EMSGSIZE);
    EXPECT_EQ(o.reason, -EMSGSIZE);
    kelvor_ack ack;
    EXPECT_EQ(kelvor_tamsu_send(k_, KELVOR_NL_CHANNEL, big.data(), 4, nullptr, nullptr, &ack),
              -EOPNOTSUPP);
    EXPECT_EQ(kelvor_tamsu_recv(k_, 0, nullptr, nullptr), -EOPNOTSUPP);
    EXPECT_EQ(kelvor_open(static_cast<kelvor_transport>(3), &second), -EINVAL);
}

TEST(LibkelvorSimHandle, OpensAgainOnceClosed) {
    for (int i = 0; i < 2; ++i) {
        kelvor_handle *k = nullptr;
        ASSERT_EQ(kelvor_open(KELVOR_TRANSPORT_SIM, &k), 0) << "open " << i;
        kelvor_close(k);
    }
}

// The send request of every message length from 0 to 9 in a buffer full of
// stale bytes: the message attribute's padding is zero, and nothing in the
// request keeps a stale byte.
TEST(LibkelvorNetlink, SendRequestPadsWithZeros) {
    const uint8_t msg[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    for (size_t len = 0; len <= sizeof msg; ++len) {
        Bytes buf(256, 0xA5);
        const size_t n = kelvor::client::nl_put_send(buf.data(), buf.size(), 0x20, 5,
                                                     KELVOR_NL_CHANNEL, msg, len);
        const size_t at = NLMSG_HDRLEN + GENL_HDRLEN + NLA_HDRLEN + 4; // the message attribute
        ASSERT_EQ(n, at + NLA_ALIGN(NLA_HDRLEN + len)) << len << " bytes";
        EXPECT_EQ(u32_at(buf, 0), n) << "nlmsg_len";
        EXPECT_EQ(u16_at(buf, at), NLA_HDRLEN + len) << "nla_len";
        EXPECT_EQ(u16_at(buf, at + 2), TAMSU_ATTR_MSG);
        EXPECT_EQ(Bytes(buf.begin() + at + NLA_HDRLEN, buf.begin() + at + NLA_HDRLEN + len),
                  Bytes(msg, msg + len));
        for (size_t i = at + NLA_HDRLEN + len; i < n; ++i)
            EXPECT_EQ(buf[i], 0) << "padding byte " << i << " of a " << len << "-byte message";
        EXPECT_EQ(std::count(buf.begin(), buf.begin() + static_cast<long>(n), 0xA5), 0)
            << len << " bytes";
    }
    Bytes small(40);
    EXPECT_EQ(kelvor::client::nl_put_send(small.data(), small.size(), 0x20, 5, 0, msg, 9), 0u);
}

// This machine's kernel has no tamsu (or has it loaded): either way the
// family lookup answers.
TEST(LibkelvorNetlink, OpenSaysWhetherTheFamilyIsThere) {
    kelvor_handle *k = nullptr;
    const int rc = kelvor_open(KELVOR_TRANSPORT_NETLINK, &k);
    kelvor_close(k);
    if (rc == -EAFNOSUPPORT || rc == -EPROTONOSUPPORT)
        GTEST_SKIP() << "no generic netlink here";
    EXPECT_TRUE(rc == -ENOENT || rc == 0) << rc;
}

} // namespace
