// Internet checksum: kelvor's UTL_IP_CalcIpChksum against the plain
// byte-pair loop (two bytes a step into a 32-bit sum, one fold at the end),
// the add-with-carry peer (32-bit words, each carry folded back), and the
// read limit: the same bytes read with four independent SSE2 accumulators
// (and AVX2 where the CPU has it), which is as fast as a core can take bytes
// from its cache. The sizes and offsets in cache of bench/inputs.h, and
// 64 KiB blocks streamed from a buffer far larger than the last-level cache.
// Names: checksum/<bytes> offset <k>/<kelvor|bytepair|add-with-carry|
// sse2 read|avx2 read>, checksum/dram <bytes>/<...>.
#include <immintrin.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "bench/common.h"
#include "bench/inputs.h"
#include "bench/peers.h"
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

// The read limits: every byte loaded once, summed as 64-bit lanes into four
// accumulators so that no add waits for another.
__attribute__((noinline)) uint64_t read_sse2(const uint8_t *d, uint32_t n) {
    __m128i a0 = _mm_setzero_si128(), a1 = a0, a2 = a0, a3 = a0;
    uint32_t i = 0;
    for (; n - i >= 64; i += 64) {
        a0 = _mm_add_epi64(a0, _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + i)));
        a1 = _mm_add_epi64(a1, _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + i + 16)));
        a2 = _mm_add_epi64(a2, _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + i + 32)));
        a3 = _mm_add_epi64(a3, _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + i + 48)));
    }
    for (; n - i >= 16; i += 16)
        a0 = _mm_add_epi64(a0, _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + i)));
    const __m128i a = _mm_add_epi64(_mm_add_epi64(a0, a1), _mm_add_epi64(a2, a3));
    uint64_t s = static_cast<uint64_t>(_mm_cvtsi128_si64(a)) +
                 static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(a, a)));
    for (; i < n; ++i)
        s += d[i];
    return s;
}

__attribute__((noinline, target("avx2"))) uint64_t read_avx2(const uint8_t *d, uint32_t n) {
    __m256i a0 = _mm256_setzero_si256(), a1 = a0, a2 = a0, a3 = a0;
    uint32_t i = 0;
    for (; n - i >= 128; i += 128) {
        a0 = _mm256_add_epi64(a0, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(d + i)));
        a1 =
            _mm256_add_epi64(a1, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(d + i + 32)));
        a2 =
            _mm256_add_epi64(a2, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(d + i + 64)));
        a3 =
            _mm256_add_epi64(a3, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(d + i + 96)));
    }
    for (; n - i >= 32; i += 32)
        a0 = _mm256_add_epi64(a0, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(d + i)));
    const __m256i a = _mm256_add_epi64(_mm256_add_epi64(a0, a1), _mm256_add_epi64(a2, a3));
    uint64_t lanes[4];
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(lanes), a);
    uint64_t s = lanes[0] + lanes[1] + lanes[2] + lanes[3];
    for (; i < n; ++i)
        s += d[i];
    return s;
}

// The benchmarks' random bytes (bench/inputs.h), 64-byte aligned; n a
// multiple of 4.
uint8_t *random_buffer(size_t n) {
    auto *p = static_cast<uint8_t *>(::operator new (n, std::align_val_t{64}));
    kelvor::bench::random_bytes(p, n);
    return p;
}

// In cache: one buffer, every size sums its start.
const uint8_t *data() {
    static const uint8_t *buf = random_buffer(65536 + 64);
    return buf;
}

// Streamed: four times the last-level cache (at least 64 MiB), read in
// 64 KiB blocks one after another, so no block is in any cache when summed.
constexpr uint32_t kBlock = 65536;
size_t dram_bytes() {
    const long llc = sysconf(_SC_LEVEL3_CACHE_SIZE);
    const size_t want = llc > 0 ? 4 * static_cast<size_t>(llc) : 0;
    const size_t n = want > (size_t{64} << 20) ? want : (size_t{64} << 20);
    return n / kBlock * kBlock;
}
const uint8_t *dram() {
    static const uint8_t *buf = random_buffer(dram_bytes());
    return buf;
}

template <typename F>
void in_cache(benchmark::State &state, uint32_t n, uint32_t offset, F f) {
    const uint8_t *d = data() + offset;
    for (auto _ : state) {
        benchmark::DoNotOptimize(d);
        auto r = f(d, n);
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
}

template <typename F>
void streamed(benchmark::State &state, uint32_t n, F f) {
    const uint8_t *d = dram();
    const size_t blocks = dram_bytes() / kBlock;
    size_t b = 0;
    for (auto _ : state) {
        auto r = f(d + b * kBlock, n);
        benchmark::DoNotOptimize(r);
        b = b + 1 == blocks ? 0 : b + 1;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
}

using Sum = uint64_t (*)(const uint8_t *, uint32_t);
struct Peer {
    const char *name;
    Sum sum;
    bool all_offsets; // timed at every offset, not at 0 alone
};

uint64_t kelvor_sum(const uint8_t *d, uint32_t n) {
    return UTL_IP_CalcIpChksum(0, d, n);
}
uint64_t bytepair(const uint8_t *d, uint32_t n) {
    return bytepair_sum(0, d, n);
}
uint64_t add_with_carry(const uint8_t *d, uint32_t n) {
    return kelvor::bench::awc_checksum(0, d, n);
}

std::vector<Peer> peers() {
    std::vector<Peer> all = {{"kelvor", kelvor_sum, true},
                             {"bytepair", bytepair, true},
                             {"add-with-carry", add_with_carry, true},
                             {"sse2 read", read_sse2, false}};
    if (__builtin_cpu_supports("avx2"))
        all.push_back({"avx2 read", read_avx2, false});
    return all;
}

void register_all() {
    for (uint32_t n : kelvor::bench::kChecksumSizes) {
        for (uint32_t off = 0; off < 4; ++off) {
            const uint32_t want = bytepair_sum(0x1234, data() + off, n);
            expect(UTL_IP_CalcIpChksum(0x1234, data() + off, n) == want,
                   "kelvor checksum against the byte-pair loop");
            expect(kelvor::bench::awc_checksum(0x1234, data() + off, n) == want,
                   "add-with-carry checksum against the byte-pair loop");
        }
        for (uint32_t off : kelvor::bench::kChecksumOffsets) {
            const std::string row =
                "checksum/" + std::to_string(n) + " offset " + std::to_string(off) + "/";
            for (const Peer &p : peers()) {
                if (off != 0 && !p.all_offsets)
                    continue;
                Sum f = p.sum;
                benchmark::RegisterBenchmark(
                    (row + p.name).c_str(),
                    [n, off, f](benchmark::State &s) { in_cache(s, n, off, f); });
            }
        }
    }
    const uint32_t n = 65535;
    expect(UTL_IP_CalcIpChksum(0, dram() + kBlock, n) == bytepair_sum(0, dram() + kBlock, n),
           "kelvor checksum of a streamed block");
    for (const Peer &p : peers()) {
        Sum f = p.sum;
        benchmark::RegisterBenchmark(("checksum/dram " + std::to_string(n) + "/" + p.name).c_str(),
                                     [f](benchmark::State &s) { streamed(s, n, f); });
    }
}

} // namespace

KELVOR_BENCH_MAIN(register_all)
