// kelvorctl: drive kelvor from a shell or a script, in the in-process
// simulator or in a running kernel.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "tools/kelvorctl/args.h"
#include "tools/kelvorctl/commands.h"
#include "tools/kelvorctl/message.h"
#include "tools/kelvorctl/output.h"

using namespace kelvorctl;

namespace {

// The statuses listed here are those that run(), parse() and help_written() return as kExit
// constants; a change to one has to be made in both places.
const char kFooter[] =
    R"(Exit status: 0 answered or accepted (also a command kelvor accepts silently),
1 refused, 2 a usage error, 3 no reply where one was expected, 4 kelvor or the
tamsu service not reachable, 5 a read or write error. Errors are one line on
stderr. With -j each request prints one JSON object (see kelvorctl(1)).

Messages are hex: pairs of digits, blanks allowed between groups of pairs, at
most 65531 bytes. raw and batch set bytes 20-23 (sender_pid) of a message that
has them to this endpoint's port id, unless --keep-sender is given.

'kelvorctl help COMMAND' shows a command's options; kelvorctl(1) has them all.
Run 'kelvorctl demo' for a guided walk through kelvor.)";

// The parsed command line: the global options, each command's arguments, and
// what runs when a command is given.
struct Cli {
    CLI::App app{"kelvorctl: send VLAN commands to kelvor and decode its replies, in the\n"
                 "in-process simulator (default) or in a running kernel; check port lists,\n"
                 "VLAN lists, addresses and checksums with kelvor's utility library.",
                 "kelvorctl"};
    // Kept in the order of registration, and searched by run(), failed_command(), command_names()
    // and the help command. The callbacks and CLI11's options hold references into this Cli, so it
    // must stay in one place from registration until the command has run.
    std::vector<std::pair<CLI::App *, std::function<int()>>> commands;
    Globals g;
    QueryArgs query;
    SetArgs set;
    SendArgs send;
    std::string raw_hex;
    // Shared by raw and batch, as list below is shared by portlist and vlanlist. At most one
    // command is accepted per run, so they cannot overwrite each other.
    bool keep_sender = false;
    std::string batch_file;
    std::string help_command;
    bool version = false;
    ParamArgs param;
    std::string list;
    std::string ip;
    std::string url;
    CsumArgs csum;

    // A command, and what it runs when given.
    CLI::App *add(const char *name, const char *help, std::function<int()> run) {
        CLI::App *sub = app.add_subcommand(name, help);
        // Lets an option the command does not know be looked up in the main app, so that --json
        // works after the command's name as well as before it.
        sub->fallthrough();
        sub->footer("The options of kelvorctl itself (--transport, --json, --trace, ...) may\n"
                    "stand before or after the command: see kelvorctl --help.");
        // Recorded along with its callback, since run() starts only what is in this list; a
        // subcommand added to the app directly would parse and then do nothing.
        commands.emplace_back(sub, std::move(run));
        return sub;
    }
};

void add_globals(Cli &c) {
    c.app.footer(kFooter);
    c.app.fallthrough();
    // The minimum is 0 so that --version works alone and a missing command gets run()'s own
    // message. The maximum is 1 so that in "help query" the second word is not taken for another
    // command but goes to help as its argument.
    c.app.require_subcommand(0, 1);
    c.app.set_help_all_flag("--help-all", "Print this help and that of every command");
    Globals &g = c.g;
    // Stored as plain text and turned into g.kind by run(), which also refuses any other word with
    // a message of its own.
    c.app
        .add_option("--transport", g.transport,
                    "sim (default): kelvor loaded in this process; netlink: kelvor in the "
                    "running kernel")
        ->type_name("sim|netlink");
    // Each --param takes a single value. Without the last call an option that fills a list may
    // also take the plain words after it, which are meant for the command.
    c.app.add_option("--param", g.params, "sim: load kelvor with this parameter; repeatable")
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false);
    c.app.add_flag("--fail-alloc", g.fail_alloc,
                   "sim: every reply allocation fails, to see the refusals");
    c.app.add_flag("--trace", g.trace,
                   "sim: print the road of each request, from delivered to lock released");
    c.app
        .add_option("--timeout", g.timeout,
                    "netlink: wait this long for a reply (default 1; or e.g. 0.5, 250ms)")
        ->type_name("SECONDS");
    c.app.add_flag("-j,--json", g.json, "print one JSON object per request, or per command");
    c.app.add_flag("-p,--pretty", g.pretty, "with --json: indent the JSON, one field a line");
    // An ordinary flag that only sets a field. run() looks at it when no command was given, so
    // with a command present the command runs instead.
    c.app.add_flag("-V,--version", c.version,
                   "print kelvorctl's version and, on netlink, the loaded module's");
}

void add_query(Cli &c) {
    CLI::App *s =
        c.add("query", "Ask kelvor about a VLAN (command 1 or 2); the reply carries its id",
              [&c] { return cmd_query(c.g, c.query); });
    s->add_option("VLAN", c.query.vlan, "VLAN id asked about, 0-65535")
        ->type_name("ID")
        ->required();
    s->add_option("--command", c.query.command, "query command number, 1 or 2 (default 1)")
        ->type_name("1|2");
}

void add_set(Cli &c) {
    CLI::App *s = c.add("set",
                        "Configure VLANs (command 3): each VLAN id with its --ports and "
                        "--ports-b, one entry each",
                        [&c] {
                            // Which of VLAN, --ports and --ports-b came in which order.
                            CLI::App *sub = c.app.get_subcommand("set");
                            // CLI11 puts the values in three separate lists, which lose how they
                            // were mixed on the command line. For "set 10 --ports 1-4 20 --ports
                            // 5-8 --ports-b 24" the lists are {10, 20}, {1-4, 5-8} and {24}, and
                            // order becomes v, a, v, a, b, which shows that the second and third
                            // port lists follow VLAN 20. Global options are recorded by the main
                            // app and not here, so whatever is neither VLAN nor --ports is
                            // --ports-b.
                            for (const CLI::Option *o : sub->parse_order())
                                c.set.order.push_back(o->get_name() == "VLAN"      ? 'v'
                                                      : o->get_name() == "--ports" ? 'a'
                                                                                   : 'b');
                            return cmd_set(c.g, c.set);
                        });
    s->add_option("VLAN", c.set.vlans, "VLAN id of an entry, 0-65535; the options after it are its")
        ->type_name("ID")
        ->required();
    // One list per --ports, so that in "10 --ports 1-4 20" the 20 is read as the next VLAN and not
    // as a second port list.
    s->add_option("--ports", c.set.ports, "ports of port_set_a, a port list such as 1-4,7 (1-24)")
        ->type_name("LIST")
        ->allow_extra_args(false);
    s->add_option("--ports-b", c.set.ports_b, "ports of port_set_b, a port list (default none)")
        ->type_name("LIST")
        ->allow_extra_args(false);
    // Takes the place of the footer set by Cli::add(), so it has to repeat those two lines after
    // the example.
    s->footer("Example: kelvorctl set 10 --ports 1-4 20 --ports 5-8 --ports-b 24\n"
              "The options of kelvorctl itself (--transport, --json, --trace, ...) may\n"
              "stand before or after the command: see kelvorctl --help.");
}

void add_send(Cli &c) {
    SendArgs &a = c.send;
    CLI::App *s = c.add("send", "Send any command number, in a message shaped by the options",
                        [&c] { return cmd_send(c.g, c.send); });
    s->add_option("COMMAND", a.command, "command number, 0-65535")->type_name("N")->required();
    // This decides how many entries really follow the header, while --entry-count changes only
    // what the header says. With --entries 1 --entry-count 5 the header announces five entries and
    // one is sent.
    s->add_option("--entries", a.entries,
                  "zero-filled 56-byte VLAN entries after the header (default 1, at most " +
                      std::to_string(kMaxEntries) + ")")
        ->type_name("N");
    s->add_option("--entry-count", a.entry_count,
                  "the header's entry_count, signed (default: --entries)")
        ->type_name("N");
    s->add_option("--reply-word-a", a.reply_word_a,
                  "the header's reply_word_a, e.g. 7 or 0x7 (default 0)")
        ->type_name("X");
    s->add_option("--msg-len", a.msg_len, "the header's msg_len (default: the message's size)")
        ->type_name("N");
    s->add_option("--msg-type", a.msg_type, "the header's msg_type (default 256)")->type_name("T");
    s->add_option("--vlan", a.vlan, "vlan_id of the first entry (default 0)")->type_name("ID");
}

// The one definition of the flag for both raw and batch, so its name and help text cannot drift
// apart. keep is written during parsing and must still exist then.
void add_keep_sender(CLI::App *s, bool *keep) {
    s->add_flag("--keep-sender", *keep,
                "leave bytes 20-23 (sender_pid) as given instead of this endpoint's port id");
}

void add_raw(Cli &c) {
    CLI::App *s = c.add("raw", "Send exactly these bytes, given in hex",
                        [&c] { return cmd_raw(c.g, c.raw_hex, c.keep_sender); });
    s->add_option("HEX", c.raw_hex, "the message in hex, at most 65531 bytes; - for stdin")
        ->type_name("HEX|-")
        ->required();
    add_keep_sender(s, &c.keep_sender);
}

void add_batch(Cli &c) {
    CLI::App *s = c.add("batch",
                        "Send one hex message per line, in turn; blank lines and # comments are "
                        "skipped, and the first line that fails ends it",
                        [&c] { return cmd_batch(c.g, c.batch_file, c.keep_sender); });
    // Stored in the globals like the options of the main app, but offered by batch alone, so other
    // commands reject it as an option of batch.
    s->add_flag("--force", c.g.force, "go on after a line that fails; the status is the first's");
    s->add_option("FILE", c.batch_file, "file of hex messages, one per line; - for stdin")
        ->type_name("FILE|-")
        ->required();
    add_keep_sender(s, &c.keep_sender);
}

void add_banner(Cli &c) {
    c.add("banner", "sim: call VLAN_DRV_Init and show the log line it prints",
          [&c] { return cmd_banner(c.g); });
}

void add_param(Cli &c) {
    CLI::App *s = c.add("param", "Read a module parameter, or write it and read it back",
                        [&c] { return cmd_param(c.g, c.param); });
    s->add_option("NAME", c.param.name, "parameter name, e.g. kelvor_debug")
        ->type_name("NAME")
        ->required();
    s->add_option("VALUE", c.param.value,
                  "an int to write: decimal, or hex after 0x (no leading zero)")
        ->type_name("INT");
    s->add_option("--as", c.param.as,
                  "sim: open the parameter file as its owner (default), group or other; the "
                  "file's mode is 0640")
        ->type_name("owner|group|other");
}

void add_lists(Cli &c) {
    // Registers two commands; s is used again for the second once the first is complete.
    CLI::App *s =
        c.add("portlist", "Parse a port list with UTL_BITMAP_Parse_Portlist and show the result",
              [&c] { return cmd_portlist(c.g, c.list); });
    s->add_option("LIST", c.list, "a port list such as 1-4,7 (ports 1-24)")
        ->type_name("LIST")
        ->required();
    s = c.add("vlanlist", "Parse a VLAN list with UTL_BITMAP_Parse_Vlanlist and show the result",
              [&c] { return cmd_vlanlist(c.g, c.list); });
    s->add_option("LIST", c.list, "a VLAN list such as 1-3,10,100-200")
        ->type_name("LIST")
        ->required();
}

void add_ip(Cli &c) {
    CLI::App *s = c.add("ip", "Parse a dotted quad (and a mask) and apply the address checks",
                        [&c] { return cmd_ip(c.g, c.ip); });
    s->add_option("ADDR", c.ip, "an address such as 192.168.1.10, or ADDR/MASK with a dotted mask")
        ->type_name("ADDR[/MASK]")
        ->required();
}

void add_url(Cli &c) {
    CLI::App *s = c.add("url", "Parse an http:// or https:// URL into host and port",
                        [&c] { return cmd_url(c.g, c.url); });
    s->add_option("URL", c.url, "e.g. https://10.0.0.1:8443/x")->type_name("URL")->required();
}

void add_csum(Cli &c) {
    CLI::App *s =
        c.add("csum", "Internet checksum (RFC 1071) of bytes given in hex or read from a file",
              [&c] { return cmd_csum(c.g, c.csum); });
    // Neither source of bytes is marked as required, because either one will do. What was given
    // reaches cmd_csum in one CsumArgs.
    s->add_option("HEX", c.csum.hex, "the bytes in hex")->type_name("HEX");
    s->add_option("--file", c.csum.file, "read the bytes from this file instead; - for stdin")
        ->type_name("F");
}

void add_demo(Cli &c) {
    c.add("demo", "A guided walk through kelvor in the simulator", [&c] { return cmd_demo(c.g); });
}

// Declared ahead because the help command's callback uses it, while its definition further down
// needs distance() first.
std::string did_you_mean(const std::string &typed, const std::vector<std::string> &names);

std::vector<std::string> command_names(const Cli &c) {
    std::vector<std::string> names;
    for (const auto &[cmd, run] : c.commands)
        names.push_back(cmd->get_name());
    return names;
}

void add_help(Cli &c) {
    // Runs like any other command, so run() flushes its output and reports its errors. The --help
    // flag takes another road: CLI11 stops parsing, and parse() prints the text.
    CLI::App *s = c.add("help", "Show the help of kelvorctl, or of one command", [&c] {
        if (c.help_command.empty()) {
            std::cout << c.app.help();
            return int{kExitOk};
        }
        CLI::App *sub = nullptr;
        // Searches the list itself, because CLI11's get_subcommand() throws for an unknown name,
        // and that would surface as an internal error and not as a usage error with a suggestion.
        for (auto &[cmd, run] : c.commands)
            if (cmd->get_name() == c.help_command)
                sub = cmd;
        if (sub == nullptr)
            throw Usage("help: " + echoed(c.help_command) + " is not a command" +
                        did_you_mean(c.help_command, command_names(c)) + " (see kelvorctl --help)");
        std::cout << sub->help();
        return int{kExitOk};
    });
    s->add_option("COMMAND", c.help_command, "the command")->type_name("COMMAND");
}

// The commands in the order --help lists them.
constexpr void (*kRegistrars[])(Cli &) = {
    add_query, add_set, add_send, add_raw,  add_batch, add_banner, add_param,
    add_lists, add_ip,  add_url,  add_csum, add_demo,  add_help,
};

// The help's status once it is written out: an I/O error when it could not be.
int help_written(int status) {
    // By now the text may still sit in the stdout buffer, so a full disk or a closed pipe first
    // shows at this flush. The status then becomes the I/O error, whatever was passed in.
    try {
        flush_stdout();
    } catch (const IoError &e) {
        error_line(e.what());
        return kExitIo;
    }
    return status;
}

// The edit distance of a and b, a swap of two neighbours counting one.
size_t distance(const std::string &a, const std::string &b) {
    // d[i][j] is the distance between the first i characters of a and the first j of b. Row 0 and
    // column 0 are the cost of building a prefix from nothing, so an empty string is as far away
    // as the other one is long.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            // The cheapest of dropping a character, adding one, or replacing one, where a
            // replacement costs nothing if the two are equal.
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                                d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            // Two neighbours that changed places cost one edit instead of two: "qurey" and "query"
            // agree up to "qu", then "re" against "er" is a single swap, so the distance is 1. The
            // guard on i and j keeps the indexes two back within range.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// "; did you mean 'x'?" for the nearest of names, within an edit per three
// characters typed (so "-x" is not taken for "-h").
std::string did_you_mean(const std::string &typed, const std::vector<std::string> &names) {
    // The upper bound also limits the size of the table that distance() builds for each name,
    // however long the typed word is.
    if (typed.size() < 3 || typed.size() > 64) // no name is that long
        return "";
    const std::string *best = nullptr;
    // Starts one above the number of edits allowed, and the comparison below is strict. Five
    // characters allow 5 / 3 = 1 edit, six allow 2. Among equally near names the first one wins.
    size_t best_d = typed.size() / 3 + 1;
    for (const std::string &n : names) {
        const size_t d = distance(typed, n);
        if (d < best_d)
            best = &n, best_d = d;
    }
    return best != nullptr ? "; did you mean '" + *best + "'?" : "";
}

std::vector<std::string> option_names(const CLI::App &app) {
    std::vector<std::string> names;
    for (const CLI::Option *o : app.get_options()) {
        // CLI11 keeps names without their dashes; they are put back so that the result compares
        // directly with what was typed. A positional such as VLAN has neither kind of name and
        // adds nothing.
        for (const std::string &l : o->get_lnames())
            names.push_back("--" + l);
        for (const std::string &n : o->get_snames())
            names.push_back("-" + n);
    }
    return names;
}

// The command whose arguments were being read when parsing failed, if any.
CLI::App *failed_command(Cli &c) {
    // CLI11 counts a command as parsed once it starts on its arguments, so this finds it even if
    // one of them failed. No more than one can match, given the limit set in add_globals().
    for (auto &[sub, run] : c.commands)
        if (sub->parsed())
            return sub;
    return nullptr;
}

// A parse error in the tool's own words, not CLI11's.
std::string parse_error(Cli &c, const CLI::ParseError &e) {
    CLI::App *sub = failed_command(c);
    const std::string where = sub != nullptr ? sub->get_name() + ": " : "";
    const std::string see = sub != nullptr ? " (see kelvorctl help " + sub->get_name() + ")"
                                           : " (see kelvorctl --help)";
    // Words nobody wanted may be held by the command or, through fallthrough, by the main app, so
    // the app's list is tried when the command's is empty.
    std::vector<std::string> rest = sub != nullptr ? sub->remaining() : c.app.remaining();
    if (rest.empty())
        rest = c.app.remaining();
    const std::string what = e.what();
    if (dynamic_cast<const CLI::ExtrasError *>(&e) != nullptr && !rest.empty()) {
        const std::string &arg = rest.front();
        // A lone "-" is not an option: raw, batch and csum use it for stdin.
        if (arg.size() > 1 && arg[0] == '-') {
            std::vector<std::string> names = option_names(c.app);
            if (sub != nullptr) {
                const std::vector<std::string> own = option_names(*sub);
                names.insert(names.end(), own.begin(), own.end());
            }
            // Cuts off an attached value, so "--prots=1-4" is looked up as "--prots"; without a
            // '=' the whole word stays.
            const std::string name = arg.substr(0, arg.find('='));
            // An option of other commands: say which.
            std::vector<std::string> of;
            for (auto &[cmd, run] : c.commands) {
                const std::vector<std::string> theirs = option_names(*cmd);
                // Leaves out the help options, which every command has and which would otherwise
                // name them all. "query 100 --ports 1-4" ends up here and is told that --ports
                // belongs to set.
                if (cmd != sub && name != "-h" && name != "--help" &&
                    std::find(theirs.begin(), theirs.end(), name) != theirs.end())
                    of.push_back(cmd->get_name());
            }
            if (!of.empty()) {
                // Joins the names as prose: "raw and batch" for two, with commas before the last
                // pair for more.
                std::string list = of[0];
                for (size_t i = 1; i < of.size(); ++i)
                    list += (i + 1 == of.size() ? " and " : ", ") + of[i];
                return where + echoed(name) + " is an option of " + list + " (see kelvorctl help " +
                       of[0] + ")";
            }
            return where + "no option " + echoed(name) + did_you_mean(name, names) + see;
        }
        // No command was recognised, so the first leftover word is taken for a mistyped one:
        // "qurey 100" is answered with a hint at query.
        if (sub == nullptr)
            return echoed(arg) + " is not a command" + did_you_mean(arg, command_names(c)) + see;
        return where + "unexpected argument " + echoed(arg) + see;
    }
    // "--command: 1 required 1|2 missing", "--command: At Most 1 required
    // but received 2", "VLAN is required".
    const size_t colon = what.find(':');
    // The option's name is taken from CLI11's message, in the forms quoted above. Should the
    // wording not match, the code still gives a usable answer: the text as CLI11 wrote it here, or
    // "an argument" for a missing required one.
    if (dynamic_cast<const CLI::ArgumentMismatch *>(&e) != nullptr && colon != std::string::npos) {
        const std::string opt = what.substr(0, colon);
        if (what.find("At Most") != std::string::npos)
            return where + opt + " given more than once" + see;
        return where + opt + " needs a value" + see;
    }
    if (dynamic_cast<const CLI::RequiredError *>(&e) != nullptr) {
        const size_t is = what.find(" is required");
        const std::string name = is != std::string::npos ? what.substr(0, is) : "an argument";
        return where + name + " is required" + see;
    }
    return where + what + see;
}

// Parses the command line; a status to exit with when that is all there is
// to do (help, or a usage error).
std::optional<int> parse(Cli &c, int argc, char **argv) {
    // The two help requests are caught first because CLI11 derives them from ParseError; the other
    // way round, --help would be reported as a usage error. For them exit() prints the text and
    // gives the status, which help_written() then confirms by flushing.
    try {
        c.app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return help_written(c.app.exit(e));
    } catch (const CLI::CallForAllHelp &e) {
        return help_written(c.app.exit(e));
    } catch (const CLI::ParseError &e) {
        error_line(parse_error(c, e));
        return kExitUsage;
    }
    return std::nullopt;
}

// Runs the command given; its exit status.
int run(Cli &c) {
    try {
        // Settled before any command runs, since commands such as cmd_demo decide by g.kind.
        if (c.g.transport == "sim")
            c.g.kind = TransportKind::Sim;
        else if (c.g.transport == "netlink")
            c.g.kind = TransportKind::Netlink;
        else
            throw Usage("--transport '" + c.g.transport + "': must be sim or netlink");
        // Stands for "no command has run", which works because the statuses commands return are 0
        // or more. The two checks below rely on it to fall back to --version and then to the usage
        // error.
        int status = -1;
        for (auto &[sub, command] : c.commands)
            if (sub->parsed())
                status = command();
        if (status < 0 && c.version)
            status = cmd_version(c.g);
        if (status < 0)
            throw Usage("no command given (see kelvorctl --help)");
        // Has to happen inside the try and before the return: output held in the buffer may fail
        // only now, and the IoError it throws turns a status of 0 into the I/O one.
        flush_stdout();
        return status;
    } catch (const Usage &e) {
        error_line(e.what());
        return kExitUsage;
    } catch (const Refused &e) {
        error_line(e.what());
        return kExitRefused;
    } catch (const Unreachable &e) {
        error_line(e.what());
        return kExitUnreachable;
    } catch (const IoError &e) {
        error_line(e.what());
        return kExitIo;
    } catch (const std::exception &e) {
        error_line(std::string("internal error: ") + e.what());
        return kExitIo;
    }
}

} // namespace

int main(int argc, char **argv) {
    // Into a file or a pipe, output goes out at flush_stdout(), which can
    // then say why a write failed.
    static char out_buf[1 << 20];
    // Must come before the first output, as setvbuf() requires. The buffer is static because
    // stdout goes on using it while the program exits, after main's locals are gone. A terminal
    // keeps its usual buffering, so lines show up as they are printed.
    if (!isatty(STDOUT_FILENO))
        std::setvbuf(stdout, out_buf, _IOFBF, sizeof out_buf);
    Cli c;
    add_globals(c);
    // Each registrar only declares options and stores a callback; no command does any work until
    // run().
    for (const auto add : kRegistrars)
        add(c);
    // "HEX HEX REQUIRED" says the name twice, and in CLI11's words.
    c.app.get_formatter()->label("REQUIRED", "(required)");
    // Needs all commands registered. A positional whose type repeats its name, such as LIST of
    // portlist, loses the type and prints once, while VLAN of query keeps its ID.
    for (auto &[sub, run] : c.commands)
        for (CLI::Option *o : sub->get_options())
            if (o->get_positional() && o->get_type_name() == o->get_name())
                o->type_name("");
    // A value means the work ended with parsing: help was printed or the arguments were wrong.
    // Only an empty result goes on to run().
    if (const std::optional<int> status = parse(c, argc, argv))
        return *status;
    return run(c);
}
