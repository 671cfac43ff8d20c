// Channel 110: arbitrary bytes delivered as one message to kelvor on the host
// service, checked against the command table's plain model.
//
// Input: byte 0 steers, the rest is the message.
//   bits 0-1  sender_pid: 0 as given, 1 the real sender, 2 another endpoint,
//             3 a port id nobody holds
//   bit 2     a service without the message query (kelvor trusts the header;
//             the message is then padded to the 44 bytes it may read)
//   bit 3     the reply allocation fails
//   bit 4     msg_type forced to 256
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/module.h"
#include "platform/host/host.h"
#include "platform/host/loader.h"
#include "platform/host/service.h"
#include "tests/load/channel_model.h"

using namespace kelvor;

namespace {

uint32_t sender_port, other_port;

[[noreturn]] void fail(const std::string &what) {
    std::fprintf(stderr, "channel_fuzz: %s\n", what.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    host::vnl::load();
    std::string error;
    if (host::load_module(kelvor_module, {}, &error) != 0)
        fail("load: " + error);
    sender_port = host::vnl::open_endpoint();
    other_port = host::vnl::open_endpoint();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    const uint8_t ctl = data[0];
    std::vector<uint8_t> msg(data + 1, data + size);
    const bool attested = (ctl & 4) == 0;
    const bool alloc_ok = (ctl & 8) == 0;
    if (!attested && msg.size() < 44)
        msg.resize(44, 0);
    if (msg.size() >= 24 && (ctl & 3) != 0) {
        const uint32_t pid = (ctl & 3) == 1   ? sender_port
                             : (ctl & 3) == 2 ? other_port
                                              : other_port + 1000;
        model::wr32(msg.data() + 20, pid);
    }
    if (msg.size() >= 6 && (ctl & 16) != 0) {
        msg[4] = 0x00;
        msg[5] = 0x01;
    }
    const model::Outcome want =
        model::channel(msg.data(), msg.size(), sender_port, attested, alloc_ok);

    host::vnl::set_query_available(attested);
    if (!alloc_ok)
        host::alloc_fail_all(true);
    // The service delivers an exact-size heap copy: a read past its end is
    // caught by AddressSanitizer.
    const host::vnl::Delivery d =
        host::vnl::send(sender_port, 110, msg.empty() ? nullptr : msg.data(), msg.size());
    host::alloc_fail_all(false);
    host::vnl::set_query_available(true);

    if (!d.delivered)
        fail("not delivered: kelvor lost its channel");
    if (d.result != want.result)
        fail("result " + std::to_string(d.result) + ", expected " + std::to_string(want.result));
    std::vector<uint8_t> got;
    size_t replies = 0;
    for (uint32_t port : {sender_port, other_port}) {
        while (host::vnl::recv(port, &got)) {
            ++replies;
            if (!want.reply || port != want.to)
                fail("a reply where the table gives none, to port " + std::to_string(port));
            if (got.size() != 36 && got.size() != 92)
                fail("reply of " + std::to_string(got.size()) + " bytes");
            if (got != want.bytes)
                fail("reply bytes differ from the table's");
        }
    }
    const bool reachable = want.to == sender_port || want.to == other_port;
    if (want.reply && reachable && replies != 1)
        fail(std::to_string(replies) + " replies, expected one");
    if (host::alloc_count() != host::free_count())
        fail("allocations " + std::to_string(host::alloc_count()) + ", frees " +
             std::to_string(host::free_count()));
    if (host::lock_held())
        fail("lock held after the callback");
    return 0;
}
