// Load and concurrency on channel 110: many senders at once with mixed
// commands and sizes, and kelvor unloaded while senders are still sending.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "core/module.h"
#include "platform/host/host.h"
#include "platform/host/loader.h"
#include "tests/load/channel_model.h"
#include "tests/support/kelvor_fixture.h"

// Emulated MIPS (qemu-user) runs many times slower: a smaller load there.
#if defined(__mips__)
#define KELVOR_LOAD_SLOW 1
#endif

namespace kelvor::test {
namespace {

constexpr int kThreads = 8;
#ifdef KELVOR_LOAD_SLOW
constexpr uint32_t kMessagesPerThread = 20000;
#else
constexpr uint32_t kMessagesPerThread = 100000;
#endif
constexpr uint32_t kSeed = 20240909;

// One random request from endpoint own: mostly VLAN commands of the right
// size, but also short and overlong ones, every command number class, a zero
// or odd length word, entry_count 0 and -1, other types, and sender_pid
// naming another endpoint. opaque_a carries seq so that a reply shows which
// request it answers.
Bytes random_message(std::mt19937 &rng, uint32_t seq, uint32_t own, uint32_t other) {
    auto pct = [&] { return rng() % 100; };
    const size_t entries = rng() % 4;
    size_t size = 36 + 56 * entries;
    const uint32_t sz = pct();
    if (sz < 15)
        size = rng() % 44; // short, maybe below the header
    else if (sz < 30)
        size += 1 + rng() % 60; // overlong, odd sizes
    Bytes b(std::max<size_t>(size, 44));
    for (auto &x : b)
        x = static_cast<uint8_t>(rng());
    put32(b, kOpaqueA, seq);
    const uint32_t ty = pct();
    put16(b, kMsgType,
          ty < 85   ? 256
          : ty < 90 ? 257
          : ty < 95 ? static_cast<uint16_t>(rng() % 2 ? 255 : 258)
                    : static_cast<uint16_t>(rng()));
    const uint32_t cm = pct();
    put16(b, kCommand,
          cm < 80   ? static_cast<uint16_t>(rng() % 14)
          : cm < 90 ? static_cast<uint16_t>(14 + rng() % 8)
                    : static_cast<uint16_t>(rng() % 2 ? 65535 : rng()));
    const uint32_t ml = pct();
    put32(b, kMsgLen, ml < 90 ? static_cast<uint32_t>(size) : ml < 95 ? 0 : rng());
    const uint32_t ec = pct();
    put32(b, kEntryCount, ec < 85 ? static_cast<uint32_t>(entries) : ec < 95 ? 0 : 0xFFFFFFFF);
    put32(b, kSenderPid, pct() < 90 ? own : other);
    b.resize(size);
    return b;
}

std::string hex(const Bytes &b) {
    std::string s;
    char buf[4];
    for (uint8_t x : b) {
        std::snprintf(buf, sizeof buf, "%02x", x);
        s += buf;
    }
    return s;
}

struct Tally {
    uint64_t sent = 0, refused = 0, replies = 0;
    std::string failure; // the first one, with what reproduces it
};

class LoadTest : public KelvorTest {};

// Every thread sends its own random stream from its own endpoint and drains
// its inbox now and then: each answered request's reply must come back
// exactly as the table says, in sending order, with nothing missing, nothing
// twice and nothing that belongs to another endpoint.
TEST_F(LoadTest, ManySendersMixedCommands) {
    uint32_t ports[kThreads];
    for (auto &p : ports)
        p = host::vnl::open_endpoint();
    Tally tally[kThreads];

    auto sender = [&](int t) {
        const uint32_t own = ports[t];
        const uint32_t other = ports[(t + 1) % kThreads];
        std::mt19937 rng(kSeed + t);
        std::vector<Bytes> expected; // replies not yet read, oldest first
        size_t next_expected = 0;
        Tally &ty = tally[t];
        auto fail = [&](uint32_t i, const std::string &what) {
            if (ty.failure.empty())
                ty.failure = "seed " + std::to_string(kSeed + t) + ", thread " + std::to_string(t) +
                             ", message " + std::to_string(i) + ": " + what;
        };
        auto drain = [&](uint32_t i) {
            Bytes got;
            while (host::vnl::recv(own, &got)) {
                if (next_expected == expected.size()) {
                    fail(i, "unexpected reply " + hex(got));
                    continue;
                }
                if (got != expected[next_expected])
                    fail(i, "reply " + hex(got) + ", expected " + hex(expected[next_expected]));
                ++next_expected;
            }
            if (next_expected == expected.size()) {
                expected.clear();
                next_expected = 0;
            }
        };
        uint32_t drain_at = 1 + rng() % 64;
        for (uint32_t i = 0; i < kMessagesPerThread; ++i) {
            const Bytes msg = random_message(rng, (uint32_t(t) << 24) | i, own, other);
            model::Outcome want = model::channel(msg.data(), msg.size(), own, true, true);
            const auto d = host::vnl::send(own, 110, msg.data(), msg.size());
            ++ty.sent;
            if (!d.delivered || d.result != want.result)
                fail(i, "result " + std::to_string(d.result) + " for " + hex(msg));
            if (want.result != 0)
                ++ty.refused;
            if (want.reply) {
                if (want.to != own)
                    fail(i, "model sends a reply elsewhere");
                expected.push_back(std::move(want.bytes));
                ++ty.replies;
            }
            if (--drain_at == 0) {
                drain(i);
                drain_at = 1 + rng() % 64;
            }
        }
        drain(kMessagesPerThread);
        if (next_expected != expected.size())
            fail(kMessagesPerThread,
                 std::to_string(expected.size() - next_expected) + " replies missing");
    };

    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(sender, t);
    for (auto &th : threads)
        th.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    uint64_t sent = 0, refused = 0, replies = 0;
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(tally[t].failure, "");
        EXPECT_EQ(host::vnl::pending(ports[t]), 0u);
        sent += tally[t].sent;
        refused += tally[t].refused;
        replies += tally[t].replies;
    }
    EXPECT_EQ(host::alloc_count(), replies) << "one reply buffer per reply, none otherwise";
    EXPECT_EQ(host::alloc_count(), host::free_count());
    EXPECT_FALSE(host::lock_held());
    std::printf("[ load     ] %d threads, %llu messages, %llu refused, %llu replies, %.2f s\n",
                kThreads, static_cast<unsigned long long>(sent),
                static_cast<unsigned long long>(refused), static_cast<unsigned long long>(replies),
                seconds);
}

// Unloading kelvor while eight senders keep sending: after unload_module
// (and so virtual_netlink_unregist) has returned no callback may run, nor
// may one still be running; every delivered request got its whole reply,
// and every buffer was freed. Repeated over several load/unload cycles.
TEST_F(LoadTest, UnloadWhileSending) {
    constexpr int kCycles = 20;
    constexpr uint64_t kDeliveredBeforeUnload = 2000; // over all senders, per cycle
    constexpr uint32_t kSendsAfterUnload = 50;        // per sender, per cycle
    constexpr uint32_t kMaxSends = 200000;            // per sender, per cycle

    uint32_t ports[kThreads];
    for (auto &p : ports)
        p = host::vnl::open_endpoint();

    // The callback's first and last steps are taking and releasing the lock.
    std::atomic<int> in_callback{0};
    std::atomic<bool> unloaded{false};
    std::atomic<uint64_t> late_callbacks{0};
    host::set_trace([&](const std::string &event, const std::string &) {
        if (event == "lock taken") {
            ++in_callback;
            if (unloaded)
                ++late_callbacks;
        } else if (event == "lock released") {
            --in_callback;
        }
    });

    for (int cycle = 0; cycle < kCycles; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        if (cycle != 0) {
            std::string error;
            ASSERT_EQ(host::load_module(kelvor_module, {}, &error), 0) << error;
        }
        unloaded = false;
        std::atomic<uint64_t> delivered{0}, late_deliveries{0};
        std::atomic<int> gave_up{0};
        std::string failure[kThreads];

        auto sender = [&](int t) {
            const uint32_t own = ports[t];
            std::vector<Bytes> expected;
            uint32_t after = 0;
            // Capped, so that an unload that never ends fails the test instead
            // of growing the inboxes without bound.
            for (uint32_t i = 0; after < kSendsAfterUnload && i < kMaxSends; ++i) {
                const bool was_unloaded = unloaded;
                if (was_unloaded)
                    ++after;
                static constexpr uint16_t kCommands[] = {1, 4, 7, 3, 0, 13};
                Bytes msg = make_request(256, kCommands[i % 6], own);
                put32(msg, kOpaqueA, i);
                const auto d = host::vnl::send(own, 110, msg.data(), msg.size());
                if (!d.delivered)
                    continue;
                ++delivered;
                if (was_unloaded)
                    ++late_deliveries;
                model::Outcome want = model::channel(msg.data(), msg.size(), own, true, true);
                if (want.reply)
                    expected.push_back(std::move(want.bytes));
            }
            if (after < kSendsAfterUnload)
                ++gave_up;
            Bytes got;
            size_t n = 0;
            while (host::vnl::recv(own, &got)) {
                if (n >= expected.size() || got != expected[n])
                    failure[t] = "reply " + std::to_string(n) + " differs: " + hex(got);
                ++n;
            }
            if (n != expected.size())
                failure[t] = std::to_string(n) + " replies for " + std::to_string(expected.size()) +
                             " answered requests";
        };

        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back(sender, t);
        while (delivered < kDeliveredBeforeUnload)
            std::this_thread::yield();
        ASSERT_EQ(host::unload_module(kelvor_module), 0);
        EXPECT_EQ(in_callback.load(), 0) << "a callback still running after unregist returned";
        unloaded = true;
        EXPECT_FALSE(host::vnl::registered(110));
        for (auto &th : threads)
            th.join();
        EXPECT_EQ(gave_up.load(), 0) << "unload returned only once senders stopped sending";

        EXPECT_EQ(late_deliveries.load(), 0u);
        for (int t = 0; t < kThreads; ++t)
            EXPECT_EQ(failure[t], "") << "sender " << t;
        EXPECT_EQ(host::alloc_count(), host::free_count());
        EXPECT_FALSE(host::lock_held());
    }
    EXPECT_EQ(late_callbacks.load(), 0u);
    host::set_trace(nullptr);
}

} // namespace
} // namespace kelvor::test
