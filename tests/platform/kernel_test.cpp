// The host stand-ins for the kernel's heap and the channel's lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/host/host.h"
#include "platform/platform.h"

namespace kelvor::host {
namespace {

class HeapTest : public ::testing::Test {
  protected:
    void SetUp() override { reset_alloc(); }
    void TearDown() override {
        EXPECT_EQ(alloc_count(), free_count());
        reset_alloc();
    }
};

// Zero and the sizes kelvor allocates, beside larger ones.
constexpr size_t kSizes[] = {0, 1, 36, 92, 111, 112, 113, 200, 4096};

// Each allocation is zero-filled and aligned, also when its memory comes back
// from an earlier block that the caller filled.
TEST_F(HeapTest, ZeroFilledAlignedAndReused) {
    for (int round = 0; round < 3; ++round) {
        std::vector<std::pair<uint8_t *, size_t>> live;
        for (int copy = 0; copy < 3; ++copy) {
            for (size_t size : kSizes) {
                SCOPED_TRACE("round " + std::to_string(round) + " size " + std::to_string(size));
                auto *p = static_cast<uint8_t *>(plat_zalloc_atomic(size));
                ASSERT_NE(p, nullptr);
                EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t), 0u);
                for (size_t i = 0; i < size; ++i)
                    ASSERT_EQ(p[i], 0) << "byte " << i;
                std::memset(p, 0xA5, size);
                live.emplace_back(p, size);
            }
        }
        for (auto &[p, size] : live)
            plat_free(p);
    }
    EXPECT_EQ(alloc_count(), 3 * 3 * std::size(kSizes));
    plat_free(nullptr);
    EXPECT_EQ(free_count(), alloc_count()) << "a free of null is not counted";
}

// Blocks allocated on one thread and freed on another, and allocated again
// there (the sanitizer builds check for leaks and races).
TEST_F(HeapTest, FreedOnAnotherThread) {
    constexpr int kThreads = 4, kBlocks = 200;
    std::vector<std::vector<void *>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&made, t] {
            for (int i = 0; i < kBlocks; ++i)
                made[t].push_back(plat_zalloc_atomic(i % 2 ? 92 : 36));
        });
    for (auto &th : threads)
        th.join();
    threads.clear();
    std::atomic<int> dirty{0};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&made, &dirty, t] {
            for (void *p : made[(t + 1) % kThreads]) {
                ASSERT_NE(p, nullptr);
                std::memset(p, 0xFF, 36);
                plat_free(p);
                auto *q = static_cast<uint8_t *>(plat_zalloc_atomic(92));
                for (int i = 0; i < 92; ++i)
                    dirty += q[i] != 0;
                plat_free(q);
            }
        });
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(dirty, 0);
    EXPECT_EQ(alloc_count(), 2u * kThreads * kBlocks);
}

// libc's allocator and AddressSanitizer's check each free; ThreadSanitizer's
// does not.
#if !defined(__SANITIZE_THREAD__)
TEST_F(HeapTest, DoubleFreeStopsTheProgram) {
    EXPECT_DEATH(
        {
            void *p = plat_zalloc_atomic(92);
            plat_free(p);
            plat_free(p);
        },
        "double.free"); // libc's and AddressSanitizer's words
}
#endif

#if defined(__SANITIZE_ADDRESS__)
// A block is addressable for the size asked for only, also after a free.
TEST_F(HeapTest, ReadPastAReusedBlockIsCaught) {
    plat_free(plat_zalloc_atomic(92));
    EXPECT_DEATH(
        {
            auto *p = static_cast<volatile uint8_t *>(plat_zalloc_atomic(36));
            (void)p[36];
        },
        "AddressSanitizer");
}
#endif

TEST(LockTest, HolderExcludesOthers) {
    plat_lock_init();
    EXPECT_FALSE(lock_held());
    plat_lock_bh();
    EXPECT_TRUE(lock_held());
    std::atomic<bool> taken{false};
    std::thread other([&] {
        plat_lock_bh();
        taken = true;
        plat_unlock_bh();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(taken) << "taken while held";
    plat_unlock_bh();
    other.join();
    EXPECT_TRUE(taken);
    EXPECT_FALSE(lock_held());
}

// Threads that outnumber the cores: a plain counter under the lock loses no
// increment (and the race detector build sees no race).
TEST(LockTest, ContendedCounter) {
    constexpr int kThreads = 6, kRounds = 20000;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&counter] {
            for (int i = 0; i < kRounds; ++i) {
                plat_lock_bh();
                ++counter;
                plat_unlock_bh();
            }
        });
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(counter, long{kThreads} * kRounds);
    EXPECT_FALSE(lock_held());
}

} // namespace
} // namespace kelvor::host
