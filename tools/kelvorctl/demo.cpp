// kelvorctl demo: a guided walk through kelvor in the simulator, for someone
// who has never seen it. Each step says what it shows, names the kelvorctl
// command that does the same on its own, and checks that kelvor behaved as
// the step says; the demo fails (exit 1) at the first step that did not.
#include <algorithm>
#include <iostream>
#include <memory>

#include "platform/host/host.h"
#include "tools/kelvorctl/args.h"
#include "tools/kelvorctl/commands.h"
#include "tools/kelvorctl/message.h"
#include "tools/kelvorctl/output.h"
#include "tools/kelvorctl/transport.h"

namespace kelvorctl {
namespace {

class Demo {
  public:
    Demo(const Globals &g, SimTransport &t) : t_(t) { style_.trace = g.trace; }

    void step(const std::string &title, std::initializer_list<const char *> text) {
        std::cout << "\n" << ++n_ << ". " << title << "\n";
        for (const char *line : text)
            std::cout << "   " << line << "\n";
    }

    void command(const std::string &line) { std::cout << "\n   $ kelvorctl " << line << "\n\n"; }

    // Sends msg and prints what came of it.
    Outcome send(const std::string &label, const Bytes &msg, bool trace = false) {
        Outcome o;
        std::string error;
        if (!t_.request(msg, &o, &error))
            fail(error);
        Style s = style_;
        s.trace = s.trace || trace;
        print_request(s, label, msg, t_, o);
        return o;
    }

    void expect(bool ok, const std::string &what) {
        if (!ok)
            fail(what);
    }

    [[noreturn]] void fail(const std::string &what) {
        throw Refused("demo step " + std::to_string(n_) + ": " + what);
    }

    SimTransport &t_;
    Style style_;
    int n_ = 0;
};

} // namespace

int cmd_demo(const Globals &g) {
    if (g.transport != "sim")
        throw Usage("demo: runs in the simulator only (--transport sim)");
    if (g.json || g.fail_alloc)
        throw Usage("demo: is meant to be read; --json and --fail-alloc do not apply");
    SimOptions opts;
    opts.params = g.params;
    std::string error;

    std::cout << "kelvorctl demo: kelvor in the in-process simulator\n"
                 "\n"
                 "kelvor is a Linux kernel module for a 24-port switch. User space sends it\n"
                 "Command messages on virtual netlink channel 110 (a 36-byte header, then\n"
                 "56-byte VLAN entries) and kelvor answers the VLAN commands. Here kelvor's\n"
                 "own code runs in this process, on a stand-in for the kernel and for the\n"
                 "tamsu netlink service; nothing on this machine is touched.\n";

    std::cout << "\n1. Load kelvor\n"
                 "   The loader runs kelvor's init, which registers channel 110. A user\n"
                 "   endpoint is opened on the service; replies come back to its port id.\n\n";
    std::unique_ptr<SimTransport> t = SimTransport::open(opts, &error);
    if (t == nullptr)
        throw Usage("--param: " + error);
    const bool quiet = kelvor::host::log_lines().empty();
    field("loaded", quiet ? "kelvor, which printed nothing" : "kelvor, which printed a log line",
          10, "   ");
    field("endpoint", "port id " + std::to_string(t->port_id()), 10, "   ");
    Demo d(g, *t);
    d.n_ = 1;
    d.expect(quiet, "loading prints nothing");

    d.step("The version banner",
           {"VLAN_DRV_Init is exported for other kernel modules. It prints kelvor's",
            "one log line, the banner; nothing else in kelvor ever logs."});
    d.command("banner");
    std::vector<std::string> log;
    const int banner = t->banner(&log);
    field("VLAN_DRV_Init", "returned " + std::to_string(banner), 15, "");
    for (const std::string &l : log)
        field("log", l, 15, "");
    d.expect(banner == 0 && log.size() == 1, "the banner is one log line and result 0");

    d.step("Query VLAN 100",
           {"A query (command 1) carries one VLAN entry naming the VLAN asked about.",
            "kelvor keeps no VLAN table: it answers with 92 bytes, the request's header",
            "and one entry that carries only that VLAN id. The trace shows the road of",
            "the request: the channel lock is held for all of it, until the reply has",
            "been sent and its buffer freed."});
    d.command("--trace query 100");
    Request q;
    q.command = 1;
    q.vlan_id = 100;
    Outcome o = d.send("query VLAN 100", build(q, t->port_id()), true);
    d.expect(o.replies.size() == 1 && o.replies[0].size() == 92 &&
                 get16(o.replies[0], 42) == uint16_t{100},
             "the query is answered with 92 bytes carrying VLAN 100");

    d.step("Configure VLAN 10 with ports 1-4 and 7",
           {"Command 3 carries VLAN entries with two port sets (bitmaps of ports 1-24,",
            "read here from the port list '1-4,7'). kelvor checks entry_count, applies",
            "nothing (there is no switch here) and acknowledges with the 36-byte header."});
    d.command("set 10 --ports 1-4,7");
    Request s;
    s.command = 3;
    s.vlan_id = 10;
    const PortList ports = read_portlist("1-4,7");
    d.expect(ports.result == 0, "the port list 1-4,7 reads");
    std::copy(ports.bitmap, ports.bitmap + 3, s.port_set_a);
    o = d.send("set VLAN 10 ports 1-4,7", build(s, t->port_id()));
    d.expect(o.replies.size() == 1 && o.replies[0].size() == 36,
             "command 3 is acknowledged with 36 bytes");

    d.step("A silent command",
           {"Commands 7 to 12 are accepted without any reply. Only the simulator can",
            "tell this apart from a refusal: it shows the channel callback's result",
            "and that of the command processor."});
    d.command("send 7");
    Request silent;
    silent.command = 7;
    o = d.send("send command 7", build(silent, t->port_id()));
    d.expect(o.replies.empty() && o.processor == 0, "command 7 is accepted silently");

    d.step("A refused command",
           {"Commands 0 and 14 and above are refused. The channel discards the",
            "processor's -1 and returns 0, so a requester learns of a refusal only",
            "by getting no reply."});
    d.command("send 14");
    Request refused;
    refused.command = 14;
    o = d.send("send command 14", build(refused, t->port_id()));
    d.expect(o.replies.empty() && o.result == 0 && o.processor == -1,
             "command 14 is refused with no reply");

    d.step("A short message",
           {"The service tells kelvor how many bytes it received. A message shorter",
            "than the 36-byte header is refused by the channel (callback -1) before",
            "a byte past its end is read. Here: the first 20 bytes of a query."});
    const Bytes whole = build(q, t->port_id());
    const Bytes part(whole.begin(), whole.begin() + 20);
    d.command("raw " + to_hex(part));
    o = d.send("raw", part);
    d.expect(o.replies.empty() && o.result == -1 && !o.processor,
             "a 20-byte message is refused by the channel");

    d.step("Unload kelvor",
           {"The loader runs kelvor's exit, which unregisters channel 110. Every reply",
            "buffer was freed right after its send."});
    std::cout << "\n";
    const SimTransport::Unloaded u = t->unload();
    field("channel 110", u.channel_registered ? "still registered" : "unregistered", 12, "");
    field("allocations", std::to_string(u.allocs) + ", frees " + std::to_string(u.frees), 12, "");
    d.expect(!u.channel_registered && u.allocs == u.frees,
             "channel 110 is unregistered and every allocation freed");

    std::cout << "\nEvery step behaved as described. Next: 'kelvorctl --help', or\n"
                 "'kelvorctl --json batch FILE' to replay messages, one hex line each.\n";
    return kExitOk;
}

} // namespace kelvorctl
