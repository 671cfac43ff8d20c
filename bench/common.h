// Shared by the benchmark programs: a check that kelvor and its peers agree
// on the data a benchmark times (a disagreement makes the program fail, so
// the smoke tests catch it), and the main function.
#ifndef KELVOR_BENCH_COMMON_H
#define KELVOR_BENCH_COMMON_H

#include <benchmark/benchmark.h>

#include <cstdio>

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

} // namespace kelvor::bench

// Benchmarks are registered by register_fn from main, after every static
// object of the libraries is constructed.
#define KELVOR_BENCH_MAIN(register_fn)                                                             \
    int main(int argc, char **argv) {                                                              \
        register_fn();                                                                             \
        benchmark::Initialize(&argc, argv);                                                        \
        if (benchmark::ReportUnrecognizedArguments(argc, argv))                                    \
            return 2;                                                                              \
        benchmark::RunSpecifiedBenchmarks();                                                       \
        benchmark::Shutdown();                                                                     \
        return kelvor::bench::mismatches() != 0 ? 1 : 0;                                           \
    }

#endif
