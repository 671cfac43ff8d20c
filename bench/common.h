// Shared by the benchmark programs: a check that kelvor and its peers agree
// on the data a benchmark times (a disagreement makes the program fail, so
// the smoke tests catch it), the clock measured beside them, and the main
// function.
#ifndef KELVOR_BENCH_COMMON_H
#define KELVOR_BENCH_COMMON_H

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/inputs.h"

namespace kelvor::bench {

inline int &mismatches() {
    static int n = 0;
    return n;
}

inline void expect(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "mismatch: %s\n", what);
        ++mismatches();
    }
}

// Times f, its result kept so that the call is not optimised away.
template <typename F>
void timed(benchmark::State &state, F f) {
    for (auto _ : state) {
        auto r = f();
        benchmark::DoNotOptimize(r);
    }
}

// The clock as the benchmarks see it: 1000 dependent adds (one cycle each)
// per iteration, timed among the other benchmarks, so that bytes per cycle
// divide by the measured clock and not by a nominal one. Name:
// clock/1000 dependent adds/cycles.
inline void register_clock() {
#if defined(__x86_64__) || defined(__aarch64__)
    benchmark::RegisterBenchmark("clock/1000 dependent adds/cycles", [](benchmark::State &s) {
        for (auto _ : s) {
            unsigned long x = 0;
#if defined(__x86_64__)
            asm volatile(".rept 1000\n\tadd $1, %0\n\t.endr" : "+r"(x));
#else
            asm volatile(".rept 1000\n\tadd %0, %0, #1\n\t.endr" : "+r"(x));
#endif
            benchmark::DoNotOptimize(x);
        }
    });
#endif
}

// What each input is, in the JSON output's context for the report:
// "input/<area>/<name>" keys.
inline void describe_inputs() {
    for (const SetShape &s : kSetShapes)
        benchmark::AddCustomContext(std::string("input/bitmap/") + set_prefix(s) + s.name, s.what);
    for (const TextSet &t : kTextSets)
        benchmark::AddCustomContext(std::string("input/text/") + t.name, t.what);
}

} // namespace kelvor::bench

// Benchmarks are registered by register_fn from main, after every static
// object of the libraries is constructed.
#define KELVOR_BENCH_MAIN(register_fn)                                                             \
    int main(int argc, char **argv) {                                                              \
        register_fn();                                                                             \
        kelvor::bench::register_clock();                                                           \
        kelvor::bench::describe_inputs();                                                          \
        benchmark::Initialize(&argc, argv);                                                        \
        if (benchmark::ReportUnrecognizedArguments(argc, argv))                                    \
            return 2;                                                                              \
        benchmark::RunSpecifiedBenchmarks();                                                       \
        benchmark::Shutdown();                                                                     \
        return kelvor::bench::mismatches() != 0 ? 1 : 0;                                           \
    }

#endif
