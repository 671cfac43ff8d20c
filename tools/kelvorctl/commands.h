// kelvorctl's commands. Each checks all of its arguments before it opens a
// transport or prints anything, and returns the exit status (Exit); the
// errors that end a command are thrown, each with its status.
#ifndef KELVOR_TOOLS_KELVORCTL_COMMANDS_H
#define KELVOR_TOOLS_KELVORCTL_COMMANDS_H

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvorctl {

// One meaning each, as kelvorctl(1) lists them.
enum Exit {
    kExitOk = 0,          // answered, or accepted (also silently, as defined)
    kExitRefused = 1,     // refused by the channel, by kelvor or by the kernel
    kExitUsage = 2,       // a bad argument or input line
    kExitNoReply = 3,     // no reply where one was expected
    kExitUnreachable = 4, // kelvor or the tamsu service not there
    kExitIo = 5,          // a read or write failed
};

// A bad argument: the one line to print, without the "kelvorctl: " prefix.
struct Usage : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// A request refused (a parameter write not allowed).
struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// No kelvor, no tamsu service to talk to.
struct Unreachable : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// A read or a write that failed.
struct IoError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class TransportKind { Sim, Netlink };

// The options before (or after) the command.
struct Globals {
    std::string transport = "sim";
    TransportKind kind = TransportKind::Sim; // transport, as parsed
    std::vector<std::string> params;
    bool fail_alloc = false;
    bool trace = false;
    bool json = false;
    bool pretty = false;
    bool force = false; // batch: go on after a failed line
    std::string timeout = "1";
};

struct QueryArgs {
    std::string vlan;
    std::string command = "1";
};
// VLAN ids and port lists as given, and the order they came in: 'v' a VLAN
// id, 'a' a --ports, 'b' a --ports-b.
struct SetArgs {
    std::vector<std::string> vlans;
    std::vector<std::string> ports;
    std::vector<std::string> ports_b;
    std::vector<char> order;
};
struct SendArgs {
    std::string command;
    std::string msg_type = "256";
    std::string entries = "1";
    std::optional<std::string> entry_count;
    std::string reply_word_a = "0";
    std::optional<std::string> msg_len;
    std::optional<std::string> vlan;
};
struct ParamArgs {
    std::string name;
    std::optional<std::string> value;
    std::optional<std::string> as;
};
struct CsumArgs {
    std::optional<std::string> hex;
    std::optional<std::string> file;
};

int cmd_query(const Globals &g, const QueryArgs &a);
int cmd_set(const Globals &g, const SetArgs &a);
int cmd_send(const Globals &g, const SendArgs &a);
int cmd_raw(const Globals &g, const std::string &hex, bool keep_sender);
int cmd_batch(const Globals &g, const std::string &file, bool keep_sender);
int cmd_banner(const Globals &g);
int cmd_param(const Globals &g, const ParamArgs &a);
int cmd_portlist(const Globals &g, const std::string &list);
int cmd_vlanlist(const Globals &g, const std::string &list);
int cmd_ip(const Globals &g, const std::string &text);
int cmd_url(const Globals &g, const std::string &url);
int cmd_csum(const Globals &g, const CsumArgs &a);
int cmd_demo(const Globals &g);
int cmd_version(const Globals &g);

} // namespace kelvorctl

#endif
