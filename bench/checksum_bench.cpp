// Internet checksum: kelvor's UTL_IP_CalcIpChksum against the plain
// byte-pair loop (two bytes a step into a 32-bit sum, one fold at the end)
// and against the limit, a read of the same bytes as 64-bit words summed.
// Names: checksum/<bytes>/<kelvor|bytepair|read64>.
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/common.h"
#include "utl/ip.h"

namespace {

using kelvor::bench::expect;

__attribute__((noinline)) uint32_t bytepair_sum(uint32_t initial, const uint8_t *d, uint32_t n) {
    uint32_t sum = initial & 0xFFFF;
    uint32_t i = 0;
    for (; i + 1 < n; i += 2)
        sum += d[i] * 256u + d[i + 1];
    if (n & 1)
        sum += d[n - 1] * 256u;
    while (sum > 0xFFFF)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return sum;
}

__attribute__((noinline)) uint64_t read64_sum(const uint8_t *d, uint32_t n) {
    uint64_t s = 0;
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, d + i, 8);
        s += w;
    }
    for (; i < n; ++i)
        s += d[i];
    return s;
}

// One buffer, 64-byte aligned, random bytes; every size sums its start.
const uint8_t *data() {
    static const auto *buf = [] {
        auto *p = static_cast<uint8_t *>(::operator new (65536 + 64, std::align_val_t{64}));
        std::mt19937 rng(1071);
        for (size_t i = 0; i < 65536 + 64; ++i)
            p[i] = static_cast<uint8_t>(rng());
        return p;
    }();
    return buf;
}

template <typename F>
void run(benchmark::State &state, uint32_t n, F f) {
    const uint8_t *d = data();
    for (auto _ : state) {
        benchmark::DoNotOptimize(d);
        auto r = f(d, n);
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
}

void register_all() {
    const uint32_t sizes[] = {20, 64, 576, 1500, 9000, 65535};
    for (uint32_t n : sizes) {
        const std::string row = "checksum/" + std::to_string(n) + "/";
        for (uint32_t off = 0; off < 4; ++off)
            expect(UTL_IP_CalcIpChksum(0x1234, data() + off, n) ==
                       bytepair_sum(0x1234, data() + off, n),
                   "kelvor checksum against the byte-pair loop");
        benchmark::RegisterBenchmark((row + "kelvor").c_str(), [n](benchmark::State &s) {
            run(s, n,
                [](const uint8_t *d, uint32_t len) { return UTL_IP_CalcIpChksum(0, d, len); });
        });
        benchmark::RegisterBenchmark((row + "bytepair").c_str(), [n](benchmark::State &s) {
            run(s, n, [](const uint8_t *d, uint32_t len) { return bytepair_sum(0, d, len); });
        });
        benchmark::RegisterBenchmark((row + "read64").c_str(), [n](benchmark::State &s) {
            run(s, n, [](const uint8_t *d, uint32_t len) { return read64_sum(d, len); });
        });
    }
}

} // namespace

KELVOR_BENCH_MAIN(register_all)
