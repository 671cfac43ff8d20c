// kelvorctl's commands. Each checks all of its arguments before it opens a
// transport or prints anything, and returns the exit status: 0 done, 1 a
// refused request or no reply, 2 a usage error (thrown as Usage).
#ifndef KELVOR_TOOLS_KELVORCTL_COMMANDS_H
#define KELVOR_TOOLS_KELVORCTL_COMMANDS_H

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvorctl {

enum Exit { kExitOk = 0, kExitRefused = 1, kExitUsage = 2 };

// A bad argument: the one line to print, without the "kelvorctl: " prefix.
struct Usage : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// A request that cannot be made (no service, a refused parameter write).
struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The options before (or after) the command.
struct Globals {
    std::string transport = "sim";
    std::vector<std::string> params;
    bool fail_alloc = false;
    bool trace = false;
    bool json = false;
    std::string timeout = "1";
};

struct QueryArgs {
    std::string vlan;
    std::string command = "1";
};
struct SetArgs {
    std::string vlan;
    std::string ports;
    std::optional<std::string> ports_b;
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

} // namespace kelvorctl

#endif
