// kelvorctl: drive kelvor from a shell or a script, in the in-process
// simulator or in a running kernel.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <functional>
#include <iostream>

#include "tools/kelvorctl/commands.h"
#include "tools/kelvorctl/message.h"
#include "tools/kelvorctl/output.h"

using namespace kelvorctl;

namespace {

const char kFooter[] =
    R"(Exit status: 0 done (a request was answered), 1 a request was refused or got
no reply, 2 a usage error (the message names the argument). Errors are one line
on stderr; nothing is printed on stdout for a refused argument.

With --json each request prints one line:
  {"port_id":N,"result":R,"replies":["hex",...]}
port_id is this endpoint's, result the receive callback's (0, or -1 when it
refused the message), replies the bytes received, in hex; batch adds "line",
--trace adds "trace".

Messages are hex: pairs of digits, blanks allowed between groups of pairs, at
most 65531 bytes. raw and batch set bytes 20-23 (sender_pid) of a message that
has them to this endpoint's port id, unless --keep-sender is given.

Run 'kelvorctl demo' for a guided walk through kelvor.)";

} // namespace

int main(int argc, char **argv) {
    // Into a file or a pipe, output goes out at flush_stdout(), which can
    // then say why a write failed.
    static char out_buf[1 << 20];
    if (!isatty(STDOUT_FILENO))
        std::setvbuf(stdout, out_buf, _IOFBF, sizeof out_buf);
    CLI::App app{"kelvorctl: send VLAN commands to kelvor and decode its replies, in the\n"
                 "in-process simulator (default) or in a running kernel; check port lists,\n"
                 "VLAN lists, addresses and checksums with kelvor's utility library.",
                 "kelvorctl"};
    app.footer(kFooter);
    app.fallthrough();
    app.require_subcommand(1);
    app.set_help_all_flag("--help-all", "Print this help and that of every command");

    Globals g;
    app.add_option("--transport", g.transport,
                   "sim (default): kelvor loaded in this process; netlink: kelvor in the "
                   "running kernel")
        ->type_name("sim|netlink");
    app.add_option("--param", g.params, "sim: load kelvor with this parameter; repeatable")
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false);
    app.add_flag("--fail-alloc", g.fail_alloc,
                 "sim: every reply allocation fails, to see the refusals");
    app.add_flag("--trace", g.trace,
                 "sim: print the road of each request, from delivered to lock released");
    app.add_option("--timeout", g.timeout,
                   "netlink: wait this long for a reply (default 1; or e.g. 0.5, 250ms)")
        ->type_name("SECONDS");
    app.add_flag("--json", g.json, "print one JSON object per request, or per command");

    std::vector<std::pair<CLI::App *, std::function<int()>>> commands;
    auto add = [&](const char *name, const char *help, std::function<int()> run) {
        CLI::App *sub = app.add_subcommand(name, help);
        sub->fallthrough();
        sub->footer("The options of kelvorctl itself (--transport, --json, --trace, ...) may\n"
                    "stand before or after the command: see kelvorctl --help.");
        commands.emplace_back(sub, std::move(run));
        return sub;
    };

    QueryArgs query;
    CLI::App *c = add("query", "Ask kelvor about a VLAN (command 1 or 2); the reply carries its id",
                      [&] { return cmd_query(g, query); });
    c->add_option("VLAN", query.vlan, "VLAN id asked about, 0-65535")->type_name("ID")->required();
    c->add_option("--command", query.command, "query command number, 1 or 2 (default 1)")
        ->type_name("1|2");

    SetArgs set;
    c = add("set", "Configure a VLAN (command 3, one entry with two port sets)",
            [&] { return cmd_set(g, set); });
    c->add_option("VLAN", set.vlan, "VLAN id of the entry, 0-65535")->type_name("ID")->required();
    c->add_option("--ports", set.ports, "ports of port_set_a, a port list such as 1-4,7 (1-24)")
        ->type_name("LIST")
        ->required();
    c->add_option("--ports-b", set.ports_b, "ports of port_set_b, a port list (default none)")
        ->type_name("LIST");

    SendArgs send;
    c = add("send", "Send any command number, in a message shaped by the options",
            [&] { return cmd_send(g, send); });
    c->add_option("COMMAND", send.command, "command number, 0-65535")->type_name("N")->required();
    c->add_option("--entries", send.entries,
                  "zero-filled 56-byte VLAN entries after the header (default 1, at most " +
                      std::to_string(kMaxEntries) + ")")
        ->type_name("N");
    c->add_option("--entry-count", send.entry_count,
                  "the header's entry_count, signed (default: --entries)")
        ->type_name("N");
    c->add_option("--reply-word-a", send.reply_word_a,
                  "the header's reply_word_a, e.g. 7 or 0x7 (default 0)")
        ->type_name("X");
    c->add_option("--msg-len", send.msg_len, "the header's msg_len (default: the message's size)")
        ->type_name("N");
    c->add_option("--msg-type", send.msg_type, "the header's msg_type (default 256)")
        ->type_name("T");
    c->add_option("--vlan", send.vlan, "vlan_id of the first entry (default 0)")->type_name("ID");

    std::string raw_hex;
    bool keep_sender = false;
    c = add("raw", "Send exactly these bytes, given in hex",
            [&] { return cmd_raw(g, raw_hex, keep_sender); });
    c->add_option("HEX", raw_hex, "the message in hex, at most 65531 bytes")
        ->type_name("HEX")
        ->required();
    c->add_flag("--keep-sender", keep_sender,
                "leave bytes 20-23 (sender_pid) as given instead of this endpoint's port id");

    std::string batch_file;
    c = add("batch", "Send one hex message per line, in turn, for scripts and replay",
            [&] { return cmd_batch(g, batch_file, keep_sender); });
    c->add_option("FILE", batch_file, "file of hex messages, one per line; - for stdin")
        ->type_name("FILE|-")
        ->required();
    c->add_flag("--keep-sender", keep_sender,
                "leave bytes 20-23 (sender_pid) as given instead of this endpoint's port id");

    add("banner", "sim: call VLAN_DRV_Init and show the log line it prints",
        [&] { return cmd_banner(g); });

    ParamArgs param;
    c = add("param", "Read a module parameter, or write it and read it back",
            [&] { return cmd_param(g, param); });
    c->add_option("NAME", param.name, "parameter name, e.g. kelvor_debug")
        ->type_name("NAME")
        ->required();
    c->add_option("VALUE", param.value, "an int to write (the kernel's rules: 0x.. hex, 0.. octal)")
        ->type_name("INT");
    c->add_option("--as", param.as,
                  "sim: open the parameter file as its owner (default), group or other; the "
                  "file's mode is 0640")
        ->type_name("owner|group|other");

    std::string list;
    c = add("portlist", "Parse a port list with UTL_BITMAP_Parse_Portlist and show the result",
            [&] { return cmd_portlist(g, list); });
    c->add_option("LIST", list, "a port list such as 1-4,7 (ports 1-24)")
        ->type_name("LIST")
        ->required();
    c = add("vlanlist", "Parse a VLAN list with UTL_BITMAP_Parse_Vlanlist and show the result",
            [&] { return cmd_vlanlist(g, list); });
    c->add_option("LIST", list, "a VLAN list such as 1-3,10,100-200")
        ->type_name("LIST")
        ->required();

    std::string ip;
    c = add("ip", "Parse a dotted quad (and a mask) and apply the address checks",
            [&] { return cmd_ip(g, ip); });
    c->add_option("ADDR", ip, "an address such as 192.168.1.10, or ADDR/MASK with a dotted mask")
        ->type_name("ADDR[/MASK]")
        ->required();

    std::string url;
    c = add("url", "Parse an http:// or https:// URL into host and port",
            [&] { return cmd_url(g, url); });
    c->add_option("URL", url, "e.g. https://10.0.0.1:8443/x")->type_name("URL")->required();

    CsumArgs csum;
    c = add("csum", "Internet checksum (RFC 1071) of bytes given in hex or read from a file",
            [&] { return cmd_csum(g, csum); });
    c->add_option("HEX", csum.hex, "the bytes in hex")->type_name("HEX");
    c->add_option("--file", csum.file, "read the bytes from this file instead")->type_name("F");

    add("demo", "A guided walk through kelvor in the simulator", [&] { return cmd_demo(g); });

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        const std::vector<std::string> rest = app.remaining();
        if (app.get_subcommands().empty() && !rest.empty())
            error_line("'" + rest.front() + "' is not a command (see kelvorctl --help)");
        else
            error_line(std::string(e.what()) + " (see kelvorctl --help)");
        return kExitUsage;
    }

    try {
        for (auto &[sub, run] : commands) {
            if (sub->parsed()) {
                const int status = run();
                flush_stdout();
                return status;
            }
        }
        error_line("no command given (see kelvorctl --help)");
        return kExitUsage;
    } catch (const Usage &e) {
        error_line(e.what());
        return kExitUsage;
    } catch (const Refused &e) {
        error_line(e.what());
        return kExitRefused;
    } catch (const std::exception &e) {
        error_line(std::string("internal error: ") + e.what());
        return kExitRefused;
    }
}
