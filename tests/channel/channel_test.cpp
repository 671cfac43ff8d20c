// Channel 110: dispatch by message type, what the service's message query
// lets kelvor refuse, registration, and one message at a time.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/module.h"
#include "platform/host/host.h"
#include "platform/host/loader.h"
#include "platform/platform.h"
#include "tests/support/kelvor_fixture.h"

namespace kelvor::test {
namespace {

class ChannelTest : public KelvorTest {};

TEST_F(ChannelTest, MessageTypes) {
    const struct {
        uint16_t type;
        int result;
        size_t replies;
    } cases[] = {{0, -1, 0}, {255, -1, 0}, {256, 0, 1}, {257, 0, 0}, {258, -1, 0}, {65535, -1, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE("msg_type " + std::to_string(c.type));
        const auto d = deliver(make_request(c.type, 1, port_));
        ASSERT_TRUE(d.delivered);
        EXPECT_EQ(d.result, c.result);
        EXPECT_EQ(replies().size(), c.replies);
        EXPECT_FALSE(host::lock_held());
    }
    EXPECT_EQ(host::alloc_count(), 1u) << "only type 256 reaches the processor";
}

TEST_F(ChannelTest, IgnoredTypeWhateverTheHeaderHolds) {
    Bytes msg = make_request(257, 1, port_ + 99); // wrong sender
    put32(msg, kMsgLen, 0);
    EXPECT_EQ(deliver(msg).result, 0);
    msg.resize(36);
    put16(msg, kCommand, 65535);
    EXPECT_EQ(deliver(msg).result, 0);
    EXPECT_TRUE(replies().empty());
    EXPECT_EQ(host::alloc_count(), 0u);
}

TEST_F(ChannelTest, ZeroLengthWordGivesNoReplyButResultZero) {
    Bytes msg = request(1);
    put32(msg, kMsgLen, 0);
    EXPECT_EQ(deliver(msg).result, 0);
    EXPECT_TRUE(replies().empty());
}

TEST_F(ChannelTest, ReplyKeepsRequestIdentityAndGoesToSender) {
    const uint32_t other = host::vnl::open_endpoint();
    const Bytes req = request(4);
    ASSERT_EQ(deliver(req).result, 0);
    std::vector<Bytes> got = replies();
    ASSERT_EQ(got.size(), 1u);
    for (size_t off : {kOpaqueA, kOpaqueB, kSenderPid})
        EXPECT_EQ(get32(got[0], off), get32(req, off)) << "offset " << off;
    EXPECT_EQ(get16(got[0], kMsgType), 256);
    EXPECT_EQ(get16(got[0], kCommand), 4);
    EXPECT_EQ(host::vnl::pending(other), 0u);
}

// Safe form: the service knows the received length, so a message too short
// for what kelvor reads of it is refused before any byte past its end is read.
TEST_F(ChannelTest, ShortMessagesAreRefused) {
    const struct {
        uint16_t type;
        uint16_t command;
        size_t len;
        int result;
        size_t replies;
    } cases[] = {
        {256, 4, 0, -1, 0},  {256, 4, 1, -1, 0},  {256, 4, 6, -1, 0}, {256, 4, 35, -1, 0},
        {257, 4, 35, -1, 0}, {256, 4, 36, 0, 1},  {256, 7, 36, 0, 0}, {256, 1, 36, -1, 0},
        {256, 1, 43, -1, 0}, {256, 2, 43, -1, 0}, {256, 1, 44, 0, 1}, {256, 3, 36, 0, 1},
        {257, 1, 36, 0, 0},  {256, 14, 36, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " command " + std::to_string(c.command) +
                     " length " + std::to_string(c.len));
        Bytes msg = make_request(c.type, c.command, port_);
        msg.resize(c.len); // the service hands kelvor an exact-size copy
        EXPECT_EQ(deliver(msg).result, c.result);
        EXPECT_EQ(replies().size(), c.replies);
    }
}

// Safe form: replies go to sender_pid, so a VLAN command naming another
// endpoint than the one that really sent it is refused.
TEST_F(ChannelTest, SenderMustBeWhoItSays) {
    const uint32_t victim = host::vnl::open_endpoint();
    for (uint16_t command : {1, 4, 7}) {
        SCOPED_TRACE("command " + std::to_string(command));
        EXPECT_EQ(deliver(make_request(256, command, victim)).result, -1);
    }
    EXPECT_EQ(host::vnl::pending(victim), 0u);
    EXPECT_EQ(deliver(make_request(257, 1, victim)).result, 0);
    EXPECT_EQ(host::alloc_count(), 0u);
}

// Against a service without the query kelvor trusts the header, as a direct
// caller is trusted.
TEST_F(ChannelTest, WithoutTheQueryTheHeaderIsTrusted) {
    host::vnl::set_query_available(false);
    const uint32_t other = host::vnl::open_endpoint();
    EXPECT_EQ(deliver(make_request(256, 4, other)).result, 0);
    EXPECT_EQ(host::vnl::pending(other), 1u);
    // A reply to a port id nobody holds is lost, and the buffer still freed.
    EXPECT_EQ(deliver(make_request(256, 4, 7)).result, 0);
}

TEST_F(ChannelTest, NoCallbackAfterUnload) {
    ASSERT_TRUE(host::vnl::registered(110));
    ASSERT_EQ(host::unload_module(kelvor_module), 0);
    EXPECT_FALSE(host::vnl::registered(110));
    EXPECT_FALSE(deliver(request(1)).delivered);
    EXPECT_TRUE(replies().empty());
}

// Two deliveries at once: the second is handled only after the first one's
// reply has been sent and freed and the lock released.
TEST_F(ChannelTest, MessagesAreHandledOneAtATime) {
    std::mutex m;
    std::condition_variable cv;
    bool first_in_send = false, release = false;
    std::vector<std::pair<std::thread::id, std::string>> road;
    host::set_trace([&](const std::string &event, const std::string &) {
        road.emplace_back(std::this_thread::get_id(), event); // trace calls are serialised
    });
    host::vnl::set_send_hook([&](uint32_t, const uint8_t *, int) {
        std::unique_lock<std::mutex> g(m);
        if (first_in_send)
            return;
        first_in_send = true;
        cv.notify_all();
        cv.wait(g, [&] { return release; });
    });

    std::thread a([&] { EXPECT_EQ(deliver(request(1)).result, 0); });
    {
        std::unique_lock<std::mutex> g(m);
        cv.wait(g, [&] { return first_in_send; });
    }
    std::thread b([&] { EXPECT_EQ(deliver(request(4)).result, 0); });
    // Give b every chance to overtake while a sits inside its send.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    {
        std::lock_guard<std::mutex> g(m);
        release = true;
    }
    cv.notify_all();
    a.join();
    b.join();
    host::set_trace(nullptr);
    host::vnl::set_send_hook(nullptr);

    const std::thread::id first = road.at(0).first; // a delivered first
    std::vector<std::string> a_road, b_road;
    size_t a_released = 0, b_locked = 0;
    for (size_t i = 0; i < road.size(); ++i) {
        (road[i].first == first ? a_road : b_road).push_back(road[i].second);
        if (road[i].first == first && road[i].second == "lock released")
            a_released = i;
        if (road[i].first != first && road[i].second == "lock taken")
            b_locked = i;
    }
    const std::vector<std::string> answered = {"delivered", "lock taken", "reply allocated",
                                               "sent",      "freed",      "lock released"};
    EXPECT_EQ(a_road, answered);
    EXPECT_EQ(b_road, answered);
    EXPECT_GT(b_locked, a_released);
    EXPECT_EQ(replies().size(), 2u);
}

TEST(ChannelRegistration, LoadSucceedsWhenTheChannelIsTakenAndLeavesItToItsOwner) {
    host::reset_alloc();
    host::vnl::load();
    auto other_owner = [](void *) { return 0; };
    ASSERT_EQ(virtual_netlink_regist(110, other_owner), 0);
    std::string error;
    ASSERT_EQ(host::load_module(kelvor_module, {}, &error), 0) << error;
    const uint32_t port = host::vnl::open_endpoint();
    Bytes req = make_request(256, 1, port);
    EXPECT_TRUE(host::vnl::send(port, 110, req.data(), req.size()).delivered);
    EXPECT_EQ(host::vnl::pending(port), 0u) << "the other owner got it";
    ASSERT_EQ(host::unload_module(kelvor_module), 0);
    EXPECT_TRUE(host::vnl::registered(110)) << "kelvor must not unregister what it never held";
    host::vnl::unload();
}

} // namespace
} // namespace kelvor::test
