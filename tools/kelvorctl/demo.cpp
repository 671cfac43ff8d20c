// kelvorctl demo: a guided walk through kelvor in the simulator, for someone
// who has never seen it. Each step says what it shows, names the kelvorctl
// command that does the same on its own, and checks that kelvor behaved as
// the step says; the demo fails (exit 1) at the first step that did not.
#include <algorithm>
#include <cstring>
#include <iostream>
#include <iterator>
#include <memory>

#include "platform/host/host.h"
#include "tools/kelvorctl/args.h"
#include "tools/kelvorctl/commands.h"
#include "tools/kelvorctl/message.h"
#include "tools/kelvorctl/output.h"
#include "tools/kelvorctl/transport.h"

namespace kelvorctl {
namespace {

using kelvor::kAckReplySize;
using kelvor::kMsgHeaderSize;
using kelvor::kQueryReplySize;

// Where a query's reply carries the VLAN id: its one entry's vlan_id.
constexpr size_t kReplyVlanId = kMsgHeaderSize + offsetof(kelvor::VlanEntry, vlan_id);
// The short message of its step: the start of a query, less than a header.
constexpr size_t kShortMessage = 20;
static_assert(kShortMessage < kMsgHeaderSize, "");
// The titles and texts below spell these sizes out as plain numbers, so a change to the message
// layout stops the build here instead of leaving the walk-through with stale figures. The 92 is
// the 36-byte header plus one 56-byte entry.
static_assert(kQueryReplySize == 92 && kAckReplySize == 36 && kMsgHeaderSize == 36 &&
                  kShortMessage == 20,
              "the steps' text names these sizes");

const char kIntro[] = "kelvorctl demo: kelvor in the in-process simulator\n"
                      "\n"
                      "kelvor is a Linux kernel module for a 24-port switch. User space sends it\n"
                      "Command messages on virtual netlink channel 110 (a 36-byte header, then\n"
                      "56-byte VLAN entries) and kelvor answers the VLAN commands. Here kelvor's\n"
                      "own code runs in this process, on a stand-in for the kernel and for the\n"
                      "tamsu netlink service; nothing on this machine is touched.\n";

const char kOutro[] = "\nEvery step behaved as described. Next: 'kelvorctl --help', or\n"
                      "'kelvorctl --json batch FILE' to replay messages, one hex line each.\n";

class Demo {
  public:
    // Only the module parameters and the trace flag are taken over; cmd_demo has already turned
    // down the globals that make no sense here.
    explicit Demo(const Globals &g) : params_(g.params) { style_.trace = g.trace; }

    // Runs every step in turn; throws Refused at the first that did not
    // behave as described.
    void run();

    // kelvor loaded in the simulator, and the log it printed meanwhile.
    bool load() {
        SimOptions opts;
        opts.params = params_;
        std::string error;
        // t_ is null until this succeeds, so load() has to run before anything that goes through
        // t() or send().
        t_ = SimTransport::open(opts, &error);
        // A simulator that does not open is put down to --param, the one option set here that
        // comes from the user, and ends as a usage error, not as a failed step.
        if (t_ == nullptr)
            throw Usage("--param: " + error);
        return kelvor::host::log_lines().empty();
    }

    // Precondition: load() has returned. The pointer is not checked here; the order of kSteps,
    // with load_step first, guarantees it.
    SimTransport &t() { return *t_; }

    // The line of the kelvorctl command that does what the step does.
    void command(const std::string &line) { std::cout << "\n   $ kelvorctl " << line << "\n\n"; }

    // Sends msg and prints what came of it.
    Outcome send(const std::string &label, const Bytes &msg, bool trace = false) {
        Outcome o;
        std::string error;
        // False means that the exchange itself failed, which ends the demo at this step. A refusal
        // by kelvor still comes back in the Outcome, and the step that asked for it judges it.
        if (!t_->request(msg, &o, &error))
            expect(false, error);
        // Works on a copy, so that a step that asks for a trace, as query_step does, does not turn
        // it on for the steps after it.
        Style s = style_;
        s.trace = s.trace || trace;
        print_request(s, label, msg, *t_, o);
        return o;
    }

    void expect(bool ok, const std::string &what) const {
        if (!ok)
            throw Refused("demo step " + std::to_string(step_) + ": " + what);
    }

  private:
    std::vector<std::string> params_;
    std::unique_ptr<SimTransport> t_;
    Style style_;
    // Stays 0 until run() raises it ahead of each step, so expect() reports the same 1-based
    // number as the printed heading.
    size_t step_ = 0;
};

// Builds a message with a single VLAN entry. Callers pass their own endpoint's port id as port,
// since replies come back to it; commands that need no VLAN pass 0.
Bytes request(uint16_t command, uint16_t vlan, uint32_t port) {
    Request r;
    r.command = command;
    r.filled.resize(1);
    r.filled[0].vlan_id = vlan;
    return build(r, port);
}

void load_step(Demo &d) {
    std::cout << "\n";
    // Loading comes before the port_id() call below, which needs the open transport. The verdict
    // is kept and checked last, so the fields are on screen even when the step fails.
    const bool quiet = d.load();
    field("loaded", quiet ? "kelvor, which printed nothing" : "kelvor, which printed a log line",
          10, "   ");
    field("endpoint", "port id " + std::to_string(d.t().port_id()), 10, "   ");
    d.expect(quiet, "loading prints nothing");
}

void banner_step(Demo &d) {
    d.command("banner");
    std::vector<std::string> log;
    const int result = d.t().banner(&log);
    // Uses a default Style, not the demo's own, so --trace does not reach this step.
    print_banner(Style{}, result, log);
    d.expect(result == 0 && log.size() == 1, "the banner is one log line and result 0");
}

void query_step(Demo &d) {
    d.command("--trace query 100");
    const Outcome o = d.send("query VLAN 100", request(1, 100, d.t().port_id()), true);
    // The size is compared before get16() runs, so the VLAN id is read only from a reply known to
    // be 92 bytes long.
    d.expect(o.replies.size() == 1 && o.replies[0].size() == kQueryReplySize &&
                 get16(o.replies[0], kReplyVlanId) == uint16_t{100},
             "the query is answered with " + std::to_string(kQueryReplySize) +
                 " bytes carrying VLAN 100");
}

void set_step(Demo &d) {
    d.command("set 10 --ports 1-4,7");
    const PortList ports = read_portlist("1-4,7");
    // Checked before the bitmap is copied, so a list that did not parse never ends up in a
    // message.
    d.expect(ports.result == 0, "the port list 1-4,7 reads");
    Request s;
    s.command = 3;
    s.filled.resize(1);
    s.filled[0].vlan_id = 10;
    std::copy(std::begin(ports.bitmap), std::end(ports.bitmap), s.filled[0].port_set_a);
    const Outcome o = d.send("set VLAN 10 ports 1-4,7", build(s, d.t().port_id()));
    // An acknowledgement is a bare header, 36 bytes, which tells it from the 92-byte answer to a
    // query.
    d.expect(o.replies.size() == 1 && o.replies[0].size() == kAckReplySize,
             "command 3 is acknowledged with " + std::to_string(kAckReplySize) + " bytes");
}

void silent_step(Demo &d) {
    d.command("send 7");
    const Outcome o = d.send("send command 7", request(7, 0, d.t().port_id()));
    d.expect(o.replies.empty() && o.processor == 0, "command 7 is accepted silently");
}

void refused_step(Demo &d) {
    d.command("send 14");
    const Outcome o = d.send("send command 14", request(14, 0, d.t().port_id()));
    // Each condition rules out another outcome: processor -1 tells this from the silent step,
    // where it is 0, and result 0 tells it from the short message, where the channel callback
    // itself returns -1.
    d.expect(o.replies.empty() && o.result == 0 && o.processor == -1,
             "command 14 is refused with no reply");
}

void short_step(Demo &d) {
    const Bytes whole = request(1, 100, d.t().port_id());
    // The cut ends just before bytes 20-23, the sender's port id. The raw command shown to the
    // user therefore has no such field to overwrite and sends the same 20 bytes as this step.
    const Bytes part(whole.begin(), whole.begin() + kShortMessage);
    d.command("raw " + to_hex(part));
    const Outcome o = d.send("raw", part);
    d.expect(o.replies.empty() && o.result == -1 && !o.processor,
             "a " + std::to_string(kShortMessage) + "-byte message is refused by the channel");
}

void unload_step(Demo &d) {
    std::cout << "\n";
    // Ends the life of the loaded module, so this has to stay the last step that uses the
    // transport.
    const SimTransport::Unloaded u = d.t().unload();
    field("channel 110", u.channel_registered ? "still registered" : "unregistered", 12, "");
    field("allocations", std::to_string(u.allocs) + ", frees " + std::to_string(u.frees), 12, "");
    d.expect(!u.channel_registered && u.allocs == u.frees,
             "channel 110 is unregistered and every allocation freed");
}

// A step: its title, what it shows (lines), and what it does and checks.
struct Step {
    const char *title;
    // Every line, the last included, must end in '\n': Demo::run() looks for one to find where
    // each line stops.
    const char *text;
    void (*run)(Demo &d);
};

// The order matters: load_step opens the transport that the others use, and unload_step takes the
// module away. Headings are numbered by position, so a step put in between renumbers those after
// it.
constexpr Step kSteps[] = {
    {"Load kelvor",
     "The loader runs kelvor's init, which registers channel 110. A user\n"
     "endpoint is opened on the service; replies come back to its port id.\n",
     load_step},
    {"The version banner",
     "VLAN_DRV_Init is exported for other kernel modules. It prints kelvor's\n"
     "one log line, the banner; nothing else in kelvor ever logs.\n",
     banner_step},
    {"Query VLAN 100",
     "A query (command 1) carries one VLAN entry naming the VLAN asked about.\n"
     "kelvor keeps no VLAN table: it answers with 92 bytes, the request's header\n"
     "and one entry that carries only that VLAN id. The trace shows the road of\n"
     "the request: the channel lock is held for all of it, until the reply has\n"
     "been sent and its buffer freed.\n",
     query_step},
    {"Configure VLAN 10 with ports 1-4 and 7",
     "Command 3 carries VLAN entries with two port sets (bitmaps of ports 1-24,\n"
     "read here from the port list '1-4,7'). kelvor checks entry_count, applies\n"
     "nothing (there is no switch here) and acknowledges with the 36-byte header.\n",
     set_step},
    {"A silent command",
     "Commands 7 to 12 are accepted without any reply. Only the simulator can\n"
     "tell this apart from a refusal: it shows the channel callback's result\n"
     "and that of the command processor.\n",
     silent_step},
    {"A refused command",
     "Commands 0 and 14 and above are refused. The channel discards the\n"
     "processor's -1 and returns 0, so a requester learns of a refusal only\n"
     "by getting no reply.\n",
     refused_step},
    {"A short message",
     "The service tells kelvor how many bytes it received. A message shorter\n"
     "than the 36-byte header is refused by the channel (callback -1) before\n"
     "a byte past its end is read. Here: the first 20 bytes of a query.\n",
     short_step},
    {"Unload kelvor",
     "The loader runs kelvor's exit, which unregisters channel 110. Every reply\n"
     "buffer was freed right after its send.\n",
     unload_step},
};

void Demo::run() {
    for (const Step &s : kSteps) {
        std::cout << "\n" << ++step_ << ". " << s.title << "\n";
        // Prints the text line by line with a three-space indent. After the last '\n', end + 1
        // lands on the terminating null, which ends the loop.
        for (const char *line = s.text; *line != '\0';) {
            const char *end = std::strchr(line, '\n');
            std::cout << "   ";
            std::cout.write(line, end - line) << "\n";
            line = end + 1;
        }
        // A failed expect() throws out of here, so no later step runs.
        s.run(*this);
    }
}

} // namespace

int cmd_demo(const Globals &g) {
    // The steps check callback results, allocation counts and log lines, which they get from
    // SimTransport.
    if (g.kind != TransportKind::Sim)
        throw Usage("demo: runs in the simulator only (--transport sim)");
    // With --fail-alloc no reply could be built, and the query step's check would fail.
    if (g.json || g.fail_alloc)
        throw Usage("demo: is meant to be read; --json and --fail-alloc do not apply");
    std::cout << kIntro;
    Demo d(g);
    // Throws when a step fails, so the closing text is printed only after all of them passed.
    d.run();
    std::cout << kOutro;
    return kExitOk;
}

} // namespace kelvorctl
