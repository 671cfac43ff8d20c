// The VLAN command set: every command's result and exact reply bytes.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/host/host.h"
#include "tests/support/kelvor_fixture.h"
#include "vlan_drv/vlan_drv.h"

namespace kelvor::test {
namespace {

// What a command sends back: nothing, a 92-byte message with one entry, or a 36-byte
// acknowledgement. The two acknowledgements differ only in kReplyWordA, which EntryAck clears and
// PlainAck keeps from the request.
enum class Reply { None, Query, EntryAck, PlainAck };

// The reply a request must get, built field by field from the request.
Bytes expected_reply(const Bytes &req, Reply kind) {
    // A query reply is the 36 bytes taken from the request plus 56 bytes of entry; an
    // acknowledgement is the 36 bytes alone. The request must therefore hold at least 36 bytes.
    const size_t size = kind == Reply::Query ? 92 : 36;
    Bytes r(size, 0);
    std::copy(req.begin(), req.begin() + 36, r.begin());
    put32(r, kMsgLen, static_cast<uint32_t>(size));
    put32(r, kEntryCount, kind == Reply::Query ? 1 : 0);
    if (kind != Reply::PlainAck)
        put32(r, kReplyWordA, 0);
    put32(r, kReplyWordB, 4);
    put32(r, kReplyWordC, 0);
    // Apart from the VLAN id, the entry keeps the zeros the buffer was filled with.
    if (kind == Reply::Query)
        put16(r, kFirstVlanId, get16(req, kFirstVlanId));
    return r;
}

struct CommandCase {
    uint16_t command;
    int result; // of a direct call
    Reply reply;
};

// 0, 14 and 65535 lie just outside and far outside the accepted range 1 to 13. Commands 7 to 12
// succeed without a reply, so a result of 0 alone does not mean that one was sent.
constexpr CommandCase kCommands[] = {
    {0, -1, Reply::None},     {1, 0, Reply::Query},     {2, 0, Reply::Query},
    {3, 0, Reply::EntryAck},  {4, 0, Reply::PlainAck},  {5, 0, Reply::PlainAck},
    {6, 0, Reply::PlainAck},  {7, 0, Reply::None},      {8, 0, Reply::None},
    {9, 0, Reply::None},      {10, 0, Reply::None},     {11, 0, Reply::None},
    {12, 0, Reply::None},     {13, 0, Reply::PlainAck}, {14, -1, Reply::None},
    {65535, -1, Reply::None},
};

class VlanDrvTest : public KelvorTest {};

TEST_F(VlanDrvTest, EveryCommandOnTheChannelAndDirectly) {
    for (const CommandCase &c : kCommands) {
        SCOPED_TRACE("command " + std::to_string(c.command));
        const Bytes req = request(c.command);
        const auto d = deliver(req);
        ASSERT_TRUE(d.delivered);
        EXPECT_EQ(d.result, 0) << "the channel discards the processor's result";
        // Collected before the direct call, so that the replies of the two routes stay apart. The
        // size checks below rely on replies() giving up what it returns.
        std::vector<Bytes> got = replies();
        EXPECT_EQ(VLAN_DRV_Process_Command(req.data()), c.result);
        std::vector<Bytes> direct = replies();
        if (c.reply == Reply::None) {
            EXPECT_TRUE(got.empty());
            EXPECT_TRUE(direct.empty());
            continue;
        }
        const Bytes want = expected_reply(req, c.reply);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], want);
        ASSERT_EQ(direct.size(), 1u);
        EXPECT_EQ(direct[0], want);
    }
}

// Only a length word of 0 is refused: 1 passes, though it is far below the request's real size.
TEST_F(VlanDrvTest, ZeroLengthWordRefusesEveryCommand) {
    const struct {
        uint16_t command;
        uint32_t msg_len;
        int result;
    } cases[] = {{7, 0, -1}, {7, 1, 0}, {1, 0, -1}, {4, 0, -1}, {1, 1, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE("command " + std::to_string(c.command) + " msg_len " +
                     std::to_string(c.msg_len));
        Bytes req = request(c.command);
        put32(req, kMsgLen, c.msg_len);
        EXPECT_EQ(VLAN_DRV_Process_Command(req.data()), c.result);
        // Command 7 is the one accepted command here that sends nothing, so its expected count is
        // 0 even on success.
        EXPECT_EQ(replies().size(), c.result == 0 && c.command != 7 ? 1u : 0u);
    }
}

TEST_F(VlanDrvTest, EntryAckChecksOnlyForZeroEntryCount) {
    for (int32_t count : {0, -1, 5}) {
        SCOPED_TRACE("entry_count " + std::to_string(count));
        Bytes req = request(3);
        put32(req, kEntryCount, static_cast<uint32_t>(count));
        // -1 is stored as 0xFFFFFFFF and accepted like 5, so a negative count is not refused.
        EXPECT_EQ(VLAN_DRV_Process_Command(req.data()), count == 0 ? -1 : 0);
        std::vector<Bytes> got = replies();
        if (count == 0) {
            EXPECT_TRUE(got.empty());
            continue;
        }
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], expected_reply(req, Reply::EntryAck));
        EXPECT_EQ(get32(got[0], kEntryCount), 0u);
        EXPECT_EQ(get32(got[0], kReplyWordA), 0u);
    }
}

// Both requests carry 7 in the word: command 3, an EntryAck, returns 0 there, and command 4, a
// PlainAck, returns the 7.
TEST_F(VlanDrvTest, ReplyWordAIsEchoedByPlainAckOnly) {
    for (uint16_t command : {3, 4}) {
        Bytes req = request(command);
        put32(req, kReplyWordA, 7);
        ASSERT_EQ(VLAN_DRV_Process_Command(req.data()), 0);
        std::vector<Bytes> got = replies();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(get32(got[0], kReplyWordA), command == 4 ? 7u : 0u);
        EXPECT_EQ(get32(got[0], kReplyWordB), 4u);
        EXPECT_EQ(get32(got[0], kReplyWordC), 0u);
    }
}

// Unlike command 3, a query accepts an entry count of 0, and it answers with a count of 1 whatever
// was asked. The ids 0 and 65535 are echoed just as 100 is.
TEST_F(VlanDrvTest, QueryCarriesOnlyTheAskedVlanWhateverEntryCount) {
    for (uint16_t vlan : {0, 100, 65535}) {
        for (int32_t count : {0, 1, 3}) {
            SCOPED_TRACE("vlan " + std::to_string(vlan) + " entry_count " + std::to_string(count));
            Bytes req = request(1, 3);
            put16(req, kFirstVlanId, vlan);
            put32(req, kEntryCount, static_cast<uint32_t>(count));
            ASSERT_EQ(VLAN_DRV_Process_Command(req.data()), 0);
            std::vector<Bytes> got = replies();
            ASSERT_EQ(got.size(), 1u);
            ASSERT_EQ(got[0].size(), 92u);
            EXPECT_EQ(get16(got[0], kFirstVlanId), vlan);
            EXPECT_EQ(get32(got[0], kEntryCount), 1u);
            for (size_t i = 36; i < 92; ++i) {
                // The id fills two bytes, so both are left out of the zero check.
                if (i != kFirstVlanId && i != kFirstVlanId + 1) {
                    EXPECT_EQ(got[0][i], 0) << "entry byte " << i - 36;
                }
            }
        }
    }
}

TEST_F(VlanDrvTest, NoReplyBufferRefusesAnsweredCommandsOnly) {
    host::alloc_fail_all(true);
    for (const CommandCase &c : kCommands) {
        SCOPED_TRACE("command " + std::to_string(c.command));
        // A command that sends no reply keeps its usual result, since it needs no buffer; one that
        // should answer turns from 0 to -1. On the channel the result stays 0 either way.
        const int want = c.reply == Reply::None ? c.result : -1;
        EXPECT_EQ(VLAN_DRV_Process_Command(request(c.command).data()), want);
        EXPECT_EQ(deliver(request(c.command)).result, 0);
        EXPECT_TRUE(replies().empty());
    }
    host::alloc_fail_all(false);
    // One failure, then the next request is answered again.
    host::alloc_fail_next(1);
    // The first call uses up the single failure and the second succeeds, so exactly one reply is
    // left to collect.
    EXPECT_EQ(VLAN_DRV_Process_Command(request(1).data()), -1);
    EXPECT_EQ(VLAN_DRV_Process_Command(request(1).data()), 0);
    EXPECT_EQ(replies().size(), 1u);
}

TEST_F(VlanDrvTest, DirectCallIgnoresMessageType) {
    Bytes req = make_request(257, 1, port_);
    EXPECT_EQ(VLAN_DRV_Process_Command(req.data()), 0);
    std::vector<Bytes> got = replies();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], expected_reply(req, Reply::Query));
}

TEST_F(VlanDrvTest, BannerIsOneLinePerCall) {
    const std::string banner = "KELVOR VERSION V1.01, SVN VERSION:r322[2015-09-28,15:35:49]";
    EXPECT_EQ(VLAN_DRV_Init(), 0);
    EXPECT_EQ(host::log_lines(), std::vector<std::string>{banner});
    EXPECT_EQ(VLAN_DRV_Init(), 0);
    // log_lines() keeps earlier lines, unlike replies(), so the second call shows two banners.
    // Initialising again is allowed and logs again.
    EXPECT_EQ(host::log_lines(), (std::vector<std::string>{banner, banner}));
}

// The banner's version, whose text is fixed, is the package's: the newest
// entry of debian/changelog, "kelvor (VERSION) ...".
TEST_F(VlanDrvTest, BannerVersionIsThePackages) {
    const std::string here = __FILE__;
    // The source path is cut at its last "tests/vlan_drv/" to reach the root of the tree. The test
    // therefore needs the path it was compiled with to be readable from where it runs.
    const std::string changelog =
        here.substr(0, here.rfind("tests/vlan_drv/")) + "debian/changelog";
    std::ifstream f(changelog);
    std::string first;
    ASSERT_TRUE(std::getline(f, first)) << "cannot read " << changelog;
    // For "kelvor (1.01) ...", open is 6 and close is 12, so the version is the 4 characters from
    // index 8.
    const size_t open = first.find(" ("), close = first.find(") ");
    // Must pass before the substr below: with either mark missing, the positions would be npos and
    // the arithmetic on them meaningless.
    ASSERT_TRUE(first.compare(0, open, "kelvor") == 0 && close != std::string::npos) << first;
    const std::string version = first.substr(open + 2, close - open - 2);
    EXPECT_EQ(VLAN_DRV_Init(), 0);
    ASSERT_EQ(host::log_lines().size(), 1u);
    // rfind with position 0 matches only at the start of the line. The comma ends the version, so
    // that 1.0 does not pass against a banner that says 1.01.
    EXPECT_EQ(host::log_lines()[0].rfind("KELVOR VERSION V" + version + ", ", 0), 0u)
        << host::log_lines()[0] << " against " << changelog << ": " << first;
}

} // namespace
} // namespace kelvor::test
