// Addresses and text: UTL_IP_GetIPFromStr against glibc's inet_pton,
// kelvor::strncasecmp against glibc's strncasecmp, and UTL_IP_GetIPFromURL
// over a table of URLs (no peer: its figure is the time per URL).
// Names: addr/<row>/<kelvor|glibc>.
#include <arpa/inet.h>
#include <strings.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/common.h"
#include "utl/ip.h"
#include "utl/string.h"

namespace {

using kelvor::bench::expect;

template <typename F>
void timed(benchmark::State &state, F f) {
    for (auto _ : state) {
        auto r = f();
        benchmark::DoNotOptimize(r);
    }
}

// Text pointers laundered, so that neither side is folded at compile time.
const char *hide(const char *p) {
    benchmark::DoNotOptimize(p);
    return p;
}

__attribute__((noinline)) int glibc_pton(const char *text) {
    in_addr a;
    return inet_pton(AF_INET, text, &a) == 1 ? static_cast<int>(ntohl(a.s_addr)) : 0;
}

void register_dotted() {
    struct Row {
        const char *name, *text;
    };
    static const Row rows[] = {
        {"192.168.1.1", "192.168.1.1"},         {"10.0.0.1", "10.0.0.1"},
        {"255.255.255.255", "255.255.255.255"}, {"refused 256.1.1.1", "256.1.1.1"},
        {"refused 1.2.3.4.5", "1.2.3.4.5"},
    };
    for (const Row &r : rows) {
        expect(static_cast<int>(UTL_IP_GetIPFromStr(r.text)) == glibc_pton(r.text),
               "dotted quads agree");
        const std::string n = std::string("addr/dotted quad ") + r.name + "/";
        const char *t = r.text;
        benchmark::RegisterBenchmark((n + "kelvor").c_str(), [t](benchmark::State &s) {
            timed(s, [&] { return UTL_IP_GetIPFromStr(hide(t)); });
        });
        benchmark::RegisterBenchmark((n + "glibc").c_str(), [t](benchmark::State &s) {
            timed(s, [&] { return glibc_pton(hide(t)); });
        });
    }
}

int sign(int v) {
    return (v > 0) - (v < 0);
}

void register_strncasecmp() {
    struct Row {
        const char *name, *a, *b;
        uint32_t n;
    };
    static const Row rows[] = {
        {"scheme HTTP:// n=7", "HTTP://10.0.0.1/", "http://", 7},
        {"scheme https vs http:// n=7", "https://10.0.0.1/", "http://", 7},
        {"scheme ftp vs http:// n=7", "ftp://10.0.0.1/", "http://", 7},
        {"32 bytes, cases differ, n=32", "VLAN-Interface-0100-Management-A",
         "vlan-interface-0100-management-a", 32},
    };
    for (const Row &r : rows) {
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
