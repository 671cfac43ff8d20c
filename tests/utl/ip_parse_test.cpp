// Dotted-quad and URL parsing. Every text is handed over in a heap copy of
// exactly strlen + 1 bytes, so the sanitizer build catches a read past the NUL.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/support/guarded.h"
#include "utl/ip.h"

namespace {

using kelvor::test::exact_copy;

constexpr uint32_t ip(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return a << 24 | b << 16 | c << 8 | d;
}

TEST(IpParse, DottedQuad) {
    struct Case {
        std::string text;
        uint32_t value;
    } const cases[] = {
        {"192.168.1.1", ip(192, 168, 1, 1)},
        {"255.255.255.255", ip(255, 255, 255, 255)},
        {"255.255.255.0", ip(255, 255, 255, 0)},
        {"001.002.003.004", ip(1, 2, 3, 4)},
        {"1.2.3.04", ip(1, 2, 3, 4)},
        {"010.0.0.9", ip(10, 0, 0, 9)}, // decimal, not octal
        {"0.0.0.1", 1},
        {"0.0.0.0", 0},
        {"0001.2.3.4", 0},
        {"1.2.3.0004", 0},
        {"256.1.1.1", 0},
        {"1.1.1.256", 0},
        {"1.2.3", 0},
        {"1", 0},
        {"1.2.3.4.", 0},
        {"1.2.3.4.5", 0},
        {"1..2.3", 0},
        {".1.2.3", 0},
        {"1.2.3.", 0},
        {"...", 0},
        {" 1.2.3.4", 0},
        {"1.2.3.4 ", 0},
        {"+1.2.3.4", 0},
        {"-1.2.3.4", 0},
        {"10.0.0.1x", 0},
        {"1.2.3.4/24", 0},
        {"0x7f.0.0.1", 0},
        {"1.2.\xB3.4", 0}, // bytes above 0x7F are no digits
        {"", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("text \"" + c.text + "\"");
        auto text = exact_copy(c.text);
        EXPECT_EQ(UTL_IP_GetIPFromStr(text.get()), c.value);
        EXPECT_EQ(UTL_IP_GetIPMaskFromStr(text.get()), c.value);
    }
    EXPECT_EQ(UTL_IP_GetIPFromStr(nullptr), 0u);
    EXPECT_EQ(UTL_IP_GetIPMaskFromStr(nullptr), 0u);
}

TEST(IpParse, MaskTextIsNotCheckedForContiguity) {
    auto text = exact_copy("255.0.255.0");
    EXPECT_EQ(UTL_IP_GetIPMaskFromStr(text.get()), ip(255, 0, 255, 0));
}

// Every row runs with a port output (which starts out as a value that no
// row expects) and with a null one, which must give the same result.
TEST(IpParse, Url) {
    const std::string path40(40, 'p');
    struct Case {
        std::string url;
        uint32_t value;
        uint16_t port;
    } const cases[] = {
        {"http://192.168.1.1", ip(192, 168, 1, 1), 80},
        {"HTTP://192.168.1.1/", ip(192, 168, 1, 1), 80},
        {"hTtPs://10.0.0.1/index", ip(10, 0, 0, 1), 443},
        {"https://10.0.0.1/index", ip(10, 0, 0, 1), 443},
        {"https://10.0.0.1:8443/x", ip(10, 0, 0, 1), 8443},
        {"http://10.0.0.1:00080", ip(10, 0, 0, 1), 80},
        {"http://10.0.0.1:1", ip(10, 0, 0, 1), 1},
        {"http://10.0.0.1:65535", ip(10, 0, 0, 1), 65535},
        {"http://10.0.0.1:65536", ip(10, 0, 0, 1), 0},
        {"http://10.0.0.1:99999", ip(10, 0, 0, 1), 0},
        {"http://10.0.0.1:123456", ip(10, 0, 0, 1), 0},
        {"http://10.0.0.1:000080", ip(10, 0, 0, 1), 0},
        {"http://10.0.0.1:0/", ip(10, 0, 0, 1), 0},
        {"http://10.0.0.1:/", ip(10, 0, 0, 1), 0},
        {"http://10.0.0.1:", ip(10, 0, 0, 1), 0},
        {"http://10.0.0.1:8a", ip(10, 0, 0, 1), 0},
        {"http://10.0.0.1:+80", ip(10, 0, 0, 1), 0},
        {"http://10.0.0.1:80?x", ip(10, 0, 0, 1), 0},
        {"http://1.2.3.4:8080:9090", ip(1, 2, 3, 4), 0},
        {"http://10.0.0.1/a:b", ip(10, 0, 0, 1), 80},
        {"http://10.0.0.1?x", 0, 80},
        {"http://10.0.0.1#x", 0, 80},
        {"http://a.b.c.d/", 0, 80},
        {"http://0.0.0.0:80", 0, 80},
        {"http://", 0, 80},
        {"https://", 0, 443},
        {"http:///x", 0, 80},
        {"http://:8080/", 0, 8080},
        {"http://[::1]:80/", 0, 0}, // the first ":" cuts the host to "["
        {"http:/10.0.0.1", 0, 0},
        {"ftp://10.0.0.1/", 0, 0},
        {" http://10.0.0.1/", 0, 0},
        {"http", 0, 0},
        {"https:/", 0, 0},
        {"", 0, 0},
        {"http://192.168.100.200:8080/" + path40, ip(192, 168, 100, 200), 8080},
        // Only 31 characters after the scheme are looked at: a ":" beyond
        // them is never seen, so the default port stands.
        {"http://" + std::string(31, '1') + ":8080", 0, 80},
        {"http://" + std::string(30, '1') + ":8080", 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("url \"" + c.url + "\"");
        auto url = exact_copy(c.url);
        uint16_t port = 0xBEEF;
        EXPECT_EQ(UTL_IP_GetIPFromURL(url.get(), &port), c.value);
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(UTL_IP_GetIPFromURL(url.get(), nullptr), c.value);
    }
}

TEST(IpParse, UrlIsNotModified) {
    const std::string text = "https://10.0.0.1:8443/a:b/c";
    auto url = exact_copy(text);
    uint16_t port;
    UTL_IP_GetIPFromURL(url.get(), &port);
    EXPECT_EQ(std::string(url.get()), text);
}

} // namespace
