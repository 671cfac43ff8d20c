// Command path on the host service: a query (command 1), acknowledgements
// (command 4) and configurations (command 3) of 1 to 1000 entries and of the
// largest message, sent through kelvor on channel 110 and the reply
// received, against a baseline on another channel whose callback only copies
// the header into a zeroed 92-byte buffer and hands it to the same service
// (92 bytes back for a query, 36 for the others). The ratio is kelvor's
// overhead. Silent commands and ignored messages are timed too;
// allocs_per_msg counts kelvor's reply allocations.
// Names: command/<row>/<kelvor|baseline>.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/common.h"
#include "core/module.h"
#include "platform/host/host.h"
#include "platform/host/loader.h"
#include "platform/host/service.h"
#include "platform/platform.h"

namespace {

using kelvor::bench::expect;
namespace vnl = kelvor::host::vnl;

constexpr int kKelvorChannel = 110;
constexpr int kBaselineChannel = 111;

// A request of size bytes (36 + 56 per entry, or more) with entries entries.
std::vector<uint8_t> request(uint16_t type, uint16_t command, uint32_t sender, uint32_t entries,
                             size_t size) {
    std::vector<uint8_t> m(size, 0);
    auto put16 = [&](size_t off, uint16_t v) { std::memcpy(&m[off], &v, 2); };
    auto put32 = [&](size_t off, uint32_t v) { std::memcpy(&m[off], &v, 4); };
    put32(0, 0xA1A2A3A4);
    put16(4, type);
    put16(6, command);
    put32(8, 0xB1B2B3B4);
    put32(12, static_cast<uint32_t>(m.size()));
    put32(16, entries);
    put32(20, sender);
    put16(42, 100); // first entry's vlan_id
    return m;
}

int baseline_rcv(void *msg) {
    uint8_t buf[92] = {};
    std::memcpy(buf, msg, 36);
    uint16_t command;
    uint32_t pid;
    std::memcpy(&command, buf + 6, 2);
    std::memcpy(&pid, buf + 20, 4);
    virtual_netlink_send(pid, buf, command == 1 || command == 2 ? 92 : 36);
    return 0;
}

uint32_t port;

bool setup() {
    vnl::load();
    std::string error;
    if (kelvor::host::load_module(kelvor_module, {}, &error) != 0) {
        std::fprintf(stderr, "kelvor does not load: %s\n", error.c_str());
        return false;
    }
    if (virtual_netlink_regist(kBaselineChannel, baseline_rcv) != 0)
        return false;
    port = vnl::open_endpoint();
    return true;
}

// Sends req on channel, takes the reply if one comes; the reply's size.
size_t round_trip(int channel, const std::vector<uint8_t> &req, std::vector<uint8_t> *reply) {
    vnl::send(port, channel, req.data(), req.size());
    return vnl::recv(port, reply) ? reply->size() : 0;
}

void register_all() {
    if (!setup()) {
        expect(false, "command path set up");
        return;
    }
    struct Row {
        const char *name;
        uint16_t type, command;
        uint32_t entries;
        size_t size;  // request bytes
        size_t reply; // bytes kelvor answers with; 0: none
        bool baseline;
    };
    // The largest message one netlink attribute carries: 65531 bytes, 1169
    // whole entries and 31 bytes more.
    constexpr size_t kLargest = 65531;
    static const Row rows[] = {
        {"query (command 1), 1 entry", 256, 1, 1, 36 + 56, 92, true},
        {"acknowledgement (command 4), 1 entry", 256, 4, 1, 36 + 56, 36, true},
        {"configuration (command 3), 1 entry", 256, 3, 1, 36 + 56, 36, true},
        {"configuration (command 3), 10 entries", 256, 3, 10, 36 + 560, 36, true},
        {"configuration (command 3), 100 entries", 256, 3, 100, 36 + 5600, 36, true},
        {"configuration (command 3), 1000 entries", 256, 3, 1000, 36 + 56000, 36, true},
        {"configuration (command 3), 65531 bytes", 256, 3, (kLargest - 36) / 56, kLargest, 36,
         true},
        {"silent (command 7), 1 entry", 256, 7, 1, 36 + 56, 0, false},
        {"ignored (type 257), 1 entry", 257, 1, 1, 36 + 56, 0, false},
        {"refused (command 14), 1 entry", 256, 14, 1, 36 + 56, 0, false},
    };
    // What the stand-ins of the kernel services on kelvor's path cost on
    // their own (the baseline uses none of them): the channel lock, the
    // reply allocation and its free, the sender query.
    benchmark::RegisterBenchmark("command/host services: lock and unlock/kelvor",
                                 [](benchmark::State &s) {
                                     for (auto _ : s) {
                                         plat_lock_bh();
                                         plat_unlock_bh();
                                     }
                                 });
    benchmark::RegisterBenchmark("command/host services: 92-byte zeroed allocation and free/kelvor",
                                 [](benchmark::State &s) {
                                     for (auto _ : s)
                                         plat_free(plat_zalloc_atomic(92));
                                 });
    benchmark::RegisterBenchmark("command/host services: sender query/kelvor",
                                 [](benchmark::State &s) {
                                     uint8_t msg[36] = {};
                                     uint32_t len, pid;
                                     for (auto _ : s)
                                         benchmark::DoNotOptimize(plat_msg_info(msg, &len, &pid));
                                 });
    for (const Row &r : rows) {
        auto req = std::make_shared<std::vector<uint8_t>>(
            request(r.type, r.command, port, r.entries, r.size));
        std::vector<uint8_t> reply;
        kelvor::host::reset_alloc();
        expect(round_trip(kKelvorChannel, *req, &reply) == r.reply, "kelvor's reply size");
        expect(kelvor::host::alloc_count() == (r.reply ? 1u : 0u) &&
                   kelvor::host::free_count() == kelvor::host::alloc_count(),
               "one allocation for an answered command, none for the others");
        if (r.baseline)
            expect(round_trip(kBaselineChannel, *req, &reply) == r.reply, "baseline reply size");

        const std::string n = std::string("command/") + r.name + "/";
        benchmark::RegisterBenchmark((n + "kelvor").c_str(), [req](benchmark::State &s) {
            std::vector<uint8_t> out;
            const uint64_t before = kelvor::host::alloc_count();
            for (auto _ : s)
                benchmark::DoNotOptimize(round_trip(kKelvorChannel, *req, &out));
            s.counters["allocs_per_msg"] =
                static_cast<double>(kelvor::host::alloc_count() - before) /
                static_cast<double>(s.iterations());
        });
        if (r.baseline)
            benchmark::RegisterBenchmark((n + "baseline").c_str(), [req](benchmark::State &s) {
                std::vector<uint8_t> out;
                for (auto _ : s)
                    benchmark::DoNotOptimize(round_trip(kBaselineChannel, *req, &out));
            });
    }
}

} // namespace

KELVOR_BENCH_MAIN(register_all)
