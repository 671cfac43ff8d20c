// Addresses and text: UTL_IP_GetIPFromStr against glibc's inet_pton over
// the dotted quads of bench/inputs.h taken in turn, kelvor::strncasecmp
// against glibc's strncasecmp, and UTL_IP_GetIPFromURL over a table of URLs
// (no peer: its figure is the time per URL).
// Names: addr/<row>/<kelvor|glibc>.
#include <arpa/inet.h>
#include <strings.h>

#include <cstdint>
#include <deque>
#include <iterator>
#include <string>
#include <vector>

#include "bench/common.h"
#include "bench/inputs.h"
#include "utl/ip.h"
#include "utl/string.h"

namespace {

using kelvor::bench::expect;
using kelvor::bench::timed;

// Text pointers laundered, so that neither side is folded at compile time.
const char *hide(const char *p) {
    benchmark::DoNotOptimize(p);
    return p;
}

__attribute__((noinline)) int glibc_pton(const char *text) {
    in_addr a;
    return inet_pton(AF_INET, text, &a) == 1 ? static_cast<int>(ntohl(a.s_addr)) : 0;
}

// The dotted quads of bench/inputs.h.
std::vector<std::string> dotted_texts(bool spoilt) {
    // The static buffer is overwritten by the next call, so the texts are copied into strings
    // before returning. Each row is read as a C string and must end in a NUL within kDottedChars.
    static char texts[kelvor::bench::kDottedTexts][kelvor::bench::kDottedChars];
    kelvor::bench::make_dotted(spoilt, texts);
    return std::vector<std::string>(std::begin(texts), std::end(texts));
}

void register_dotted() {
    for (bool spoilt : {false, true}) {
        // The benchmarks run after this function has returned, so their texts must outlive it. A
        // deque does not move its elements when it grows at the end, so the pointer taken for the
        // first set stays valid once the second is added.
        static std::deque<std::vector<std::string>> keep;
        const std::vector<std::string> *texts = &keep.emplace_back(dotted_texts(spoilt));
        bool agree = true;
        // Refused texts are compared too: both sides must give 0 for them.
        for (const std::string &t : *texts)
            agree &= static_cast<int>(UTL_IP_GetIPFromStr(t.c_str())) == glibc_pton(t.c_str());
        expect(agree, "dotted quads agree");
        const std::string n = "addr/dotted quad, " + std::to_string(kelvor::bench::kDottedTexts) +
                              (spoilt ? " texts, a quarter refused/" : " addresses/");
        benchmark::RegisterBenchmark((n + "kelvor").c_str(), [texts](benchmark::State &s) {
            size_t i = 0;
            timed(s, [&] {
                // Advanced before use, so the first text timed is index 1 and index 0 comes after
                // the wrap. The comparison avoids a division inside the timed loop, and the glibc
                // loop below steps the same way, so both carry equal overhead.
                i = i + 1 == texts->size() ? 0 : i + 1;
                return UTL_IP_GetIPFromStr(hide((*texts)[i].c_str()));
            });
        });
        benchmark::RegisterBenchmark((n + "glibc").c_str(), [texts](benchmark::State &s) {
            size_t i = 0;
            timed(s, [&] {
                i = i + 1 == texts->size() ? 0 : i + 1;
                return glibc_pton(hide((*texts)[i].c_str()));
            });
        });
    }
}

// Reduces a comparison result to -1, 0 or 1, so -32 becomes 0 - 1 = -1. The C library promises
// only the sign of strncasecmp, so the raw values may differ while both sides are right.
int sign(int v) {
    return (v > 0) - (v < 0);
}

void register_strncasecmp() {
    using Row = kelvor::bench::Compare;
    // Iterates by reference because the lambdas keep the row's address: it must point into the
    // table itself, not at a loop copy that is gone when they run.
    for (const Row &r : kelvor::bench::kCompares) {
        expect(sign(kelvor::strncasecmp(r.a, r.b, r.n)) == sign(::strncasecmp(r.a, r.b, r.n)),
               "comparisons agree");
        const std::string n = std::string("addr/strncasecmp ") + r.name + "/";
        const Row *row = &r;
        benchmark::RegisterBenchmark((n + "kelvor").c_str(), [row](benchmark::State &s) {
            timed(s, [&] { return kelvor::strncasecmp(hide(row->a), hide(row->b), row->n); });
        });
        benchmark::RegisterBenchmark((n + "glibc").c_str(), [row](benchmark::State &s) {
            timed(s, [&] { return ::strncasecmp(hide(row->a), hide(row->b), row->n); });
        });
    }
}

void register_url() {
    // Static because the benchmark's lambda captures nothing and runs after this function has
    // returned.
    static const std::vector<std::string> urls = {
        "http://192.168.1.1",
        "HTTP://192.168.1.1/",
        "https://10.0.0.1/index",
        "https://10.0.0.1:8443/x",
        "http://10.0.0.1:00080",
        "http://10.0.0.1:65535",
        "http://10.0.0.1:65536",
        "http://10.0.0.1:99999",
        "http://10.0.0.1:123456",
        "http://10.0.0.1:000080",
        "http://10.0.0.1:0/",
        "http://10.0.0.1:/",
        "http://10.0.0.1:8a",
        "http://10.0.0.1:+80",
        "http://10.0.0.1:80?x",
        "http://1.2.3.4:8080:9090",
        "http://10.0.0.1/a:b",
        "http://10.0.0.1?x",
        "http://a.b.c.d/",
        "http://0.0.0.0:80",
        "http://",
        "http://:8080/",
        "http:/10.0.0.1",
        "ftp://10.0.0.1/",
        "http://192.168.100.200:8080/" + std::string(40, 'p'),
    };
    uint16_t port = 0;
    expect(UTL_IP_GetIPFromURL(urls[3].c_str(), &port) == 0x0A000001u && port == 8443,
           "a URL with a port");
    benchmark::RegisterBenchmark("addr/URL table, per URL/kelvor", [](benchmark::State &s) {
        for (auto _ : s) {
            uint32_t acc = 0;
            for (const std::string &u : urls) {
                uint16_t p;
                acc += UTL_IP_GetIPFromURL(hide(u.c_str()), &p) + p;
            }
            benchmark::DoNotOptimize(acc);
        }
        // One iteration covers the whole table, so the time per URL comes from the item rate: with
        // 25 URLs, 1000 iterations count as 25000 items.
        s.SetItemsProcessed(static_cast<int64_t>(s.iterations()) * urls.size());
    });
}

void register_all() {
    register_dotted();
    register_strncasecmp();
    register_url();
}

} // namespace

KELVOR_BENCH_MAIN(register_all)
