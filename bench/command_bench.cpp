// Command path on the host service: the messages of bench/inputs.h sent
// through kelvor on channel 110 and the reply received, against the
// copy-and-send baseline (bench/command_peer.cpp) on another channel of the
// same service. The ratio is kelvor's overhead; allocs_per_msg counts
// kelvor's reply allocations. Names: command/<row>/<kelvor|baseline>.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/common.h"
#include "bench/inputs.h"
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

uint32_t port;

bool setup() {
    vnl::load();
    std::string error;
    if (kelvor::host::load_module(kelvor_module, {}, &error) != 0) {
        std::fprintf(stderr, "kelvor does not load: %s\n", error.c_str());
        return false;
    }
    if (virtual_netlink_regist(kBaselineChannel, kelvor::bench::bench_baseline_rcv) != 0)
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
    for (const kelvor::bench::CommandRow &r : kelvor::bench::kCommandRows) {
        auto req = std::make_shared<std::vector<uint8_t>>(r.size);
        kelvor::bench::make_request(r, port, req->data());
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
