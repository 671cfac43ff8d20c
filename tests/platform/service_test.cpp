// The in-process Virtual netlink service that stands in for tamsu.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "platform/host/service.h"
#include "platform/linux/tamsu/tamsu_genl.h"
#include "platform/platform.h"
#include "platform/virtual_netlink.h"

namespace kelvor::host::vnl {
namespace {

// The callbacks get only the message pointer, so they report to the tests through these globals.
// They are atomic because a callback may run on a sender's thread while the test thread reads
// them.
std::atomic<int> calls;
// A handshake with blocking_rcv: it raises in_callback on entry, spins until the test sets
// leave_callback, and raises callback_done just before returning.
std::atomic<bool> in_callback, leave_callback, callback_done;

// Returns 7 rather than 0, so a matching result from send shows that the callback's own value was
// passed back.
int counting_rcv(void *) {
    ++calls;
    return 7;
}

int blocking_rcv(void *) {
    in_callback = true;
    while (!leave_callback)
        std::this_thread::yield();
    callback_done = true;
    return 0;
}

class ServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        load();
        calls = 0;
    }
    void TearDown() override { unload(); }
};

TEST_F(ServiceTest, ChannelsAndEndpoints) {
    EXPECT_EQ(virtual_netlink_regist(5, counting_rcv), 0);
    EXPECT_EQ(virtual_netlink_regist(5, counting_rcv), -EBUSY) << "a channel has one owner";
    const uint32_t a = open_endpoint(), b = open_endpoint();
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    const uint8_t msg[3] = {1, 2, 3};
    EXPECT_EQ(send(a, 5, msg, 3).result, 7);
    EXPECT_FALSE(send(a, 6, msg, 3).delivered) << "nobody on channel 6";
    EXPECT_EQ(calls, 1);

    uint8_t one = 9, two[2] = {4, 5};
    EXPECT_EQ(virtual_netlink_send(b, &one, 1), 0);
    EXPECT_EQ(virtual_netlink_send(b, two, 2), 0);
    // Both ids are nonzero, so the sum plus 1000 matches neither open endpoint.
    EXPECT_EQ(virtual_netlink_send(b + a + 1000, &one, 1), -ECONNREFUSED) << "unknown port id";
    EXPECT_EQ(virtual_netlink_send(0, &one, 1), -EINVAL) << "port id 0, the kernel's socket";
    std::vector<uint8_t> big(TAMSU_MSG_MAX + 1);
    EXPECT_EQ(virtual_netlink_send(b, big.data(), TAMSU_MSG_MAX + 1), -EINVAL) << "too long";
    std::vector<uint8_t> got;
    ASSERT_TRUE(recv(b, &got));
    EXPECT_EQ(got, std::vector<uint8_t>{9});
    ASSERT_TRUE(recv(b, &got));
    EXPECT_EQ(got, (std::vector<uint8_t>{4, 5}));
    EXPECT_FALSE(recv(b, &got));
    EXPECT_EQ(pending(a), 0u);

    EXPECT_EQ(virtual_netlink_unregist(5), 0);
    EXPECT_EQ(virtual_netlink_unregist(5), -ENOENT);
    // One below zero and the channel count itself: out of range gives EINVAL, where an unowned
    // channel in range gave ENOENT above.
    for (const int channel : {-1, TAMSU_CHANNELS}) {
        EXPECT_EQ(virtual_netlink_regist(channel, counting_rcv), -EINVAL) << channel;
        EXPECT_EQ(virtual_netlink_unregist(channel), -EINVAL) << channel;
    }
    EXPECT_EQ(virtual_netlink_regist(7, nullptr), -EINVAL);
    EXPECT_FALSE(send(a, 5, msg, 3).delivered);
    // Still 1: neither the send to channel 6 nor the one after unregist ran the callback.
    EXPECT_EQ(calls, 1);
}

TEST_F(ServiceTest, QueryAnswersOnlyForTheMessageBeingDelivered) {
    static std::atomic<uint32_t> seen_len, seen_sender;
    static std::atomic<int> other_msg;
    // Captures nothing, so that it converts to a plain function pointer; hence the static results
    // above.
    auto rcv = [](void *msg) {
        uint32_t len = 0, sender = 0;
        if (plat_msg_info(msg, &len, &sender) != 0)
            return -1;
        seen_len = len;
        seen_sender = sender;
        uint8_t elsewhere = 0;
        // Asks about an address that is not the delivered message. len and sender are stored first
        // because this call is handed the same variables.
        other_msg = plat_msg_info(&elsewhere, &len, &sender);
        return 0;
    };
    ASSERT_EQ(virtual_netlink_regist(9, rcv), 0);
    const uint32_t a = open_endpoint();
    const uint8_t msg[40] = {};
    EXPECT_EQ(send(a, 9, msg, sizeof msg).result, 0);
    EXPECT_EQ(seen_len, 40u);
    EXPECT_EQ(seen_sender, a);
    EXPECT_EQ(other_msg, -1);
    uint32_t len, sender;
    EXPECT_EQ(plat_msg_info(msg, &len, &sender), -1) << "nothing is being delivered";
    set_query_available(false);
    EXPECT_EQ(send(a, 9, msg, sizeof msg).result, -1);
}

TEST_F(ServiceTest, UnregisterWaitsForTheCallbackInFlight) {
    in_callback = leave_callback = callback_done = false;
    ASSERT_EQ(virtual_netlink_regist(3, blocking_rcv), 0);
    const uint32_t a = open_endpoint();
    const uint8_t msg[1] = {0};
    std::thread sender([&] { send(a, 3, msg, 1); });
    // The remover may start only once the callback is running; otherwise unregist could finish
    // with nothing to wait for.
    while (!in_callback)
        std::this_thread::yield();
    std::atomic<bool> unregistered{false};
    std::thread remover([&] {
        virtual_netlink_unregist(3);
        unregistered = true;
        EXPECT_TRUE(callback_done) << "unregist returned while the callback ran";
    });
    // Gives an unregist that does not wait time to show itself; one that waits passes however the
    // threads are scheduled.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(unregistered);
    // Must come before the joins: the sender cannot finish while blocking_rcv spins.
    leave_callback = true;
    sender.join();
    remover.join();
    EXPECT_TRUE(unregistered);
    EXPECT_FALSE(send(a, 3, msg, 1).delivered);
}

} // namespace
} // namespace kelvor::host::vnl
