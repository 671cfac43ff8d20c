// kelvorctl end to end: the built binary run as a user runs it, its stdout,
// stderr and exit status read back.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/kelvor_fixture.h"

#ifndef KELVORCTL
#error "KELVORCTL must name the kelvorctl binary"
#endif

extern char **environ;

namespace kelvor::test {
namespace {

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

std::string slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Where standard input comes from and standard output goes when not from
// and to the test: a path, or a pipe that nobody reads (with SIGPIPE
// ignored, as a shell script may have it).
struct Streams {
    std::string in;
    std::string out;
    bool out_unread_pipe = false;
};

// Runs kelvorctl with args (no shell, so any argument length works) and the
// given standard input.
Result kelvorctl(const std::vector<std::string> &args, const std::string &input = "",
                 const Streams &streams = {}) {
    char dir[] = "/tmp/kelvorctl_test.XXXXXX";
    if (mkdtemp(dir) == nullptr)
        return {};
    const std::string in = std::string(dir) + "/in", out = std::string(dir) + "/out",
                      err = std::string(dir) + "/err";
    std::ofstream(in, std::ios::binary) << input;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, streams.in.empty() ? in.c_str() : streams.in.c_str(),
                                     O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1,
                                     streams.out.empty() ? out.c_str() : streams.out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int unread[2] = {-1, -1};
    if (streams.out_unread_pipe && pipe(unread) == 0) {
        close(unread[0]);
        posix_spawn_file_actions_adddup2(&fa, unread[1], 1);
        signal(SIGPIPE, SIG_IGN); // the child inherits it
    }
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char *> argv{const_cast<char *>(KELVORCTL)};
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    Result r;
    pid_t pid;
    if (posix_spawn(&pid, KELVORCTL, &fa, nullptr, argv.data(), environ) == 0) {
        int st = 0;
        waitpid(pid, &st, 0);
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    posix_spawn_file_actions_destroy(&fa);
    if (unread[1] >= 0) {
        close(unread[1]);
        signal(SIGPIPE, SIG_DFL);
    }
    r.out = slurp(out);
    r.err = slurp(err);
    for (const std::string &f : {in, out, err})
        std::remove(f.c_str());
    rmdir(dir);
    return r;
}

std::string hex(const Bytes &b) {
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (uint8_t v : b)
        s += {d[v >> 4], d[v & 15]};
    return s;
}

// The port id the tool's endpoint has, from a --json request line.
uint32_t port_of(const std::string &json) {
    const size_t at = json.find("\"port_id\":");
    return at == std::string::npos ? 0 : static_cast<uint32_t>(std::stoul(json.substr(at + 10)));
}

// A query for vlan_id 0x2b2a whose other bytes are all non-zero, so that a
// reply which copies or keeps anything it should not shows it.
Bytes query_request() {
    return make_request(256, 1, 0);
}

// The 92-byte reply to query_request() sent from port.
Bytes query_reply(uint32_t port) {
    const Bytes q = query_request();
    Bytes r(92, 0);
    std::copy(q.begin(), q.begin() + 36, r.begin());
    put32(r, kMsgLen, 92);
    put32(r, kEntryCount, 1);
    put32(r, kSenderPid, port);
    put32(r, kReplyWordA, 0);
    put32(r, kReplyWordB, 4);
    put32(r, kReplyWordC, 0);
    put16(r, kFirstVlanId, get16(q, kFirstVlanId));
    return r;
}

using Json = nlohmann::json;

// The JSON objects of a --json output, one a line.
std::vector<Json> objects(const std::string &out) {
    std::vector<Json> v;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        v.push_back(Json::parse(line, nullptr, false));
    return v;
}

// The replies' bytes of one request object, in hex.
std::vector<std::string> replies_of(const Json &j) {
    std::vector<std::string> v;
    for (const Json &r : j.value("replies", Json::array()))
        v.push_back(r.value("hex", ""));
    return v;
}

// A command and the one line it prints with --json.
struct JsonCase {
    std::vector<std::string> args;
    std::string out;
};

// Each case exits 0 with exactly its line on stdout and nothing on stderr.
void expect_json(const std::vector<JsonCase> &cases) {
    for (const JsonCase &c : cases) {
        std::vector<std::string> args{"--json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = kelvorctl(args);
        EXPECT_EQ(r.status, 0) << c.args[0];
        EXPECT_EQ(r.out, c.out + "\n");
        EXPECT_EQ(r.err, "");
    }
}

TEST(KelvorctlDemo, WalksThroughEveryStepWithItsReply) {
    const Result r = kelvorctl({"demo"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Each step's outcome, in the order of the steps.
    const char *const steps[] = {
        "loaded    kelvor, which printed nothing",
        "KELVOR VERSION V1.01, SVN VERSION:r322[2015-09-28,15:35:49]",
        "dispatched: msg_type 256, command 1 -> VLAN_DRV_Process_Command",
        "reply 0\n  bytes             92\n",
        "vlan_id         100\n",
        "reply 0\n  bytes             36\n",
        "text              kelvor accepted it silently\n",
        "text              kelvor refused it: command 14 is not defined\n",
        "text              the channel refused it: a message shorter than the 36-byte header\n",
        "channel 110 unregistered",
        "Every step behaved as described.",
    };
    size_t at = 0;
    for (const char *s : steps) {
        const size_t found = r.out.find(s, at);
        ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << s << "\n" << r.out;
        at = found;
    }
}

TEST(KelvorctlRaw, QueryGetsExactlyTheNinetyTwoByteReply) {
    const std::string request = hex(query_request());
    // sender_pid (bytes 20-23) is 0 in the request: raw puts the endpoint's
    // port id there, unless told to keep it, and then the channel refuses.
    const Result r = kelvorctl({"--json", "raw", request});
    ASSERT_EQ(r.status, 0) << r.err;
    const uint32_t port = port_of(r.out);
    ASSERT_NE(port, 0u) << r.out;
    const std::vector<Json> j = objects(r.out);
    ASSERT_EQ(j.size(), 1u) << r.out;
    EXPECT_EQ(j[0]["callback_result"], 0);
    EXPECT_EQ(replies_of(j[0]), std::vector<std::string>{hex(query_reply(port))});
    const Json &reply = j[0]["replies"][0];
    EXPECT_EQ(reply["header"]["sender_pid"], port);
    EXPECT_EQ(reply["header"]["reply_word_b"], 4);
    EXPECT_EQ(reply["entries"][0]["vlan_id"], 0x2b2a);
    EXPECT_EQ(r.err, "");

    const Result kept = kelvorctl({"--json", "raw", request, "--keep-sender"});
    EXPECT_EQ(kept.status, 1);
    const std::vector<Json> k = objects(kept.out);
    ASSERT_EQ(k.size(), 1u) << kept.out;
    EXPECT_EQ(k[0]["callback_result"], -1);
    EXPECT_EQ(k[0]["replies"], Json::array());
    EXPECT_EQ(k[0]["no_reply"]["reason"], "channel_refused");
}

// Blank lines and comments are skipped; the first line that fails ends the
// batch, unless --force, and gives the exit status.
TEST(KelvorctlBatch, AnswersTheGoodLinesAndNamesTheBadOnes) {
    Bytes ack = make_request(256, 4, 0, 0);
    Bytes longest(65531, 0);
    std::copy(ack.begin(), ack.end(), longest.begin());
    const std::string batch = hex(query_request()) + "\n"   // 1: query
                              + "\n"                        // 2: empty
                              + "  # a comment\n"           // 3: a comment
                              + "00zz\n"                    // 4: not hex
                              + "000\n"                     // 5: odd digits
                              + hex(Bytes(65532, 1)) + "\n" // 6: too long
                              + hex(longest) + "\r\n"       // 7: the longest, acknowledged
                              + "0001 0203\n"               // 8: short, refused by kelvor
                              + hex(ack);                   // 9: no final newline
    const Result r = kelvorctl({"--json", "batch", "--force", "-"}, batch);
    EXPECT_EQ(r.status, 2) << "the first failed line, a malformed one, makes a usage error";
    const uint32_t port = port_of(r.out);
    Bytes ack_reply(ack.begin(), ack.begin() + 36);
    put32(ack_reply, kMsgLen, 36);
    put32(ack_reply, kEntryCount, 0);
    put32(ack_reply, kSenderPid, port);
    put32(ack_reply, kReplyWordB, 4);
    put32(ack_reply, kReplyWordC, 0);
    const struct {
        int line;
        int result;
        std::vector<std::string> replies;
    } want[] = {
        {1, 0, {hex(query_reply(port))}},
        {7, 0, {hex(ack_reply)}},
        {8, -1, {}},
        {9, 0, {hex(ack_reply)}},
    };
    const std::vector<Json> j = objects(r.out);
    ASSERT_EQ(j.size(), std::size(want)) << r.out;
    for (size_t i = 0; i < j.size(); ++i) {
        EXPECT_EQ(j[i]["line"], want[i].line);
        EXPECT_EQ(j[i]["callback_result"], want[i].result) << want[i].line;
        EXPECT_EQ(replies_of(j[i]), want[i].replies) << want[i].line;
    }
    EXPECT_EQ(r.err, "kelvorctl: stdin line 4: 'z' at column 3 is not a hex digit\n"
                     "kelvorctl: stdin line 5: odd number of hex digits (3) in the group at "
                     "column 1\n"
                     "kelvorctl: stdin line 6: 65532 bytes, more than the 65531 a message may "
                     "hold\n");

    const Result stop = kelvorctl({"--json", "batch", "-"}, batch);
    EXPECT_EQ(stop.status, 2);
    EXPECT_EQ(objects(stop.out).size(), 1u) << stop.out;
    EXPECT_EQ(stop.err, "kelvorctl: stdin line 4: 'z' at column 3 is not a hex digit\n");

    const Result refused = kelvorctl({"--json", "batch", "-"}, "0001 0203\n" + hex(ack));
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(objects(refused.out).size(), 1u) << refused.out;
    EXPECT_EQ(refused.err, "kelvorctl: stdin line 1: stopped here (--force goes on)\n");
}

TEST(KelvorctlErrors, BadArgumentsGetOneLineAndNoOutput) {
    const std::string too_long = hex(Bytes(65532, 0));
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"set", "10", "--ports", "1-30"}, 2, "kelvorctl: --ports '1-30': 30 is outside 1-24\n"},
        {{"set", "10", "--ports", "1,a"},
         2,
         "kelvorctl: --ports '1,a': 'a' at column 3 is not allowed in a port list\n"},
        {{"set", "10", "--ports", "1", "--ports-b", "3,,4"},
         2,
         "kelvorctl: --ports-b '3,,4': a number is missing before the ',' at column 3\n"},
        {{"set", "10", "--ports", ""}, 2, "kelvorctl: --ports '': the list is empty\n"},
        {{"raw", "24g0"}, 2, "kelvorctl: HEX: 'g' at column 3 is not a hex digit\n"},
        {{"raw", "24 000"},
         2,
         "kelvorctl: HEX: odd number of hex digits (3) in the group at column 4\n"},
        {{"raw", too_long},
         2,
         "kelvorctl: HEX: 65532 bytes, more than the 65531 a message may hold\n"},
        {{"query", "70000"}, 2, "kelvorctl: VLAN '70000': must be from 0 to 65535\n"},
        {{"send", "4", "--entries", "2000"},
         2,
         "kelvorctl: --entries '2000': must be from 0 to 1169\n"},
        {{"--transport", "netlink", "--fail-alloc", "query", "1"},
         2,
         "kelvorctl: --fail-alloc: only the sim transport can make allocations fail\n"},
        {{"--param", "kelvor_debug=x", "query", "1"},
         2,
         "kelvorctl: --param: kelvor: 'kelvor_debug=x' is not a valid int value for "
         "'kelvor_debug'\n"},
        {{"frobnicate"}, 2, "kelvorctl: 'frobnicate' is not a command (see kelvorctl --help)\n"},
        {{"set", "10", "--ports", "1", "--ports", "2"},
         2,
         "kelvorctl: VLAN 10: --ports given twice\n"},
        {{"set", "10", "--ports", "1", "20"}, 2, "kelvorctl: VLAN 20: --ports is required\n"},
        {{"--transport", "tcp", "query", "1"},
         2,
         "kelvorctl: --transport 'tcp': must be sim or netlink\n"},
        {{"param", "kelvor_debug", "1", "--as", "group"},
         1,
         "kelvorctl: param kelvor_debug: kelvor: kelvor_debug: permission denied\n"},
        // The tool's numbers are decimal: "010" is not 10 here and 8 there.
        {{"query", "010"},
         2,
         "kelvorctl: VLAN '010': a leading zero is refused: numbers are decimal (write 10), or "
         "hex after 0x\n"},
        {{"send", "-007"},
         2,
         "kelvorctl: COMMAND '-007': a leading zero is refused: numbers are decimal (write -7), "
         "or hex after 0x\n"},
        {{"param", "kelvor_debug", "010"},
         2,
         "kelvorctl: param kelvor_debug '010': a leading zero is refused, as the kernel would "
         "read the value as octal: write it in decimal, or in hex after 0x\n"},
        {{"--param", "kelvor_debug=-01", "query", "1"},
         2,
         "kelvorctl: --param 'kelvor_debug=-01': a leading zero is refused, as the kernel would "
         "read the value as octal: write it in decimal, or in hex after 0x\n"},
        // The kernel skips no blank before a parameter's number.
        {{"--param", "kelvor_debug=\f7", "query", "1"},
         2,
         "kelvorctl: --param: kelvor: 'kelvor_debug=\\x0c7' is not a valid int value for "
         "'kelvor_debug'\n"},
        {{"--param", "kelvor_debug=\n7", "query", "1"},
         2,
         "kelvorctl: --param: kelvor: 'kelvor_debug=\\x0a7' is not a valid int value for "
         "'kelvor_debug'\n"},
        // A typo gets the name it was near, and a command's error its help.
        {{"qeury", "5"},
         2,
         "kelvorctl: 'qeury' is not a command; did you mean 'query'? (see kelvorctl --help)\n"},
        {{"--jsn", "query", "5"},
         2,
         "kelvorctl: query: no option '--jsn'; did you mean '--json'? (see kelvorctl help "
         "query)\n"},
        {{"set", "5", "--port", "1"},
         2,
         "kelvorctl: set: no option '--port'; did you mean '--ports'? (see kelvorctl help set)\n"},
        {{"help", "sett"},
         2,
         "kelvorctl: help: 'sett' is not a command; did you mean 'set'? (see kelvorctl --help)\n"},
        {{"query", "5", "--keep-sender"},
         2,
         "kelvorctl: query: '--keep-sender' is an option of raw and batch (see kelvorctl help "
         "raw)\n"},
        {{"query", "5", "6"},
         2,
         "kelvorctl: query: unexpected argument '6' (see kelvorctl help query)\n"},
        // In the tool's words, not its argument parser's.
        {{"query"}, 2, "kelvorctl: query: VLAN is required (see kelvorctl help query)\n"},
        {{"--transport"}, 2, "kelvorctl: --transport needs a value (see kelvorctl --help)\n"},
        {{"query", "5", "--command", "1", "--command", "2"},
         2,
         "kelvorctl: query: --command given more than once (see kelvorctl help query)\n"},
        // Columns count characters, and a character is shown whole.
        {{"set", "1", "--ports", "1,\xc3\xa9-30"},
         2,
         "kelvorctl: --ports '1,\xc3\xa9-30': '\xc3\xa9' at column 3 is not allowed in a port "
         "list\n"},
        // A long bad list is named by its start and its length.
        {{"set", "1", "--ports", std::string(80000, 'x')},
         2,
         "kelvorctl: --ports '" + std::string(40, 'x') +
             "...' (80000 bytes): 'x' at column 1 is not allowed in a port list\n"},
    };
    for (const auto &c : cases) {
        const Result r = kelvorctl(c.args);
        const std::string what = c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : "");
        EXPECT_EQ(r.status, c.status) << what;
        EXPECT_EQ(r.err, c.err) << what;
        EXPECT_EQ(r.out, "") << what;
    }
}

// "-" reads stdin wherever the tool reads a file or hex; the help speaks
// the tool's words.
TEST(KelvorctlHabits, StdinAndHelp) {
    const struct {
        std::vector<std::string> args;
        std::string input;
        std::string want; // a line of the output
    } cases[] = {
        {{"-j", "raw", "-"},
         hex(query_request()).substr(0, 40) + "\n" + hex(query_request()).substr(40) + "\n",
         R"("entries":[{"vlan_id":11050,)"},
        {{"-j", "csum", "--file", "-"},
         "\x01\x02\x03",
         R"({"length":3,"sum":1026,"checksum":64509})"},
        {{"raw", "--help"},
         "",
         "  HEX HEX|- (required)        the message in hex, at most 65531 "
         "bytes; - for stdin\n"},
        {{"help", "param"},
         "",
         "  NAME (required)             parameter name, e.g. kelvor_debug\n"},
    };
    for (const auto &c : cases) {
        const Result r = kelvorctl(c.args, c.input);
        EXPECT_EQ(r.status, 0) << c.args[1] << r.err;
        EXPECT_NE(r.out.find(c.want), std::string::npos) << r.out;
    }
    const Result all = kelvorctl({"--help-all"});
    EXPECT_EQ(all.out.find("REQUIRED"), std::string::npos) << all.out;
    const Result bad = kelvorctl({"raw", "-"}, "01zz\n");
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err, "kelvorctl: HEX stdin: 'z' at column 3 is not a hex digit\n");
}

// Control characters and invalid UTF-8 in an argument reach neither the
// terminal nor a second line: they are shown as \xNN; valid UTF-8 stays.
TEST(KelvorctlErrors, ArgumentsAreShownEscapedOnOneLine) {
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"query", "1\n2"}, "kelvorctl: VLAN '1\\x0a2': not a number\n"},
        {{"query", "\x1b[2J"}, "kelvorctl: VLAN '\\x1b[2J': not a number\n"},
        {{"query", "\r\t\x7f"}, "kelvorctl: VLAN '\\x0d\\x09\\x7f': not a number\n"},
        {{"query", "\xc2\x9b"}, "kelvorctl: VLAN '\\xc2\\x9b': not a number\n"}, // C1 CSI
        {{"query", "\xff\xe2\x82"}, "kelvorctl: VLAN '\\xff\\xe2\\x82': not a number\n"},
        {{"query", "\xc3\xa4\xe2\x82\xac"},
         "kelvorctl: VLAN '\xc3\xa4\xe2\x82\xac': not a number\n"},
        {{"set", "10", "--ports", "1\n"},
         "kelvorctl: --ports '1\\x0a': '\\x0a' at column 2 is not allowed in a port list\n"},
        {{"frob\nx"}, "kelvorctl: 'frob\\x0ax' is not a command (see kelvorctl --help)\n"},
        {{"batch", "no\nsuch"},
         "kelvorctl: batch 'no\\x0asuch': cannot open: No such file or directory\n"},
    };
    for (const auto &c : cases) {
        const Result r = kelvorctl(c.args);
        EXPECT_EQ(r.status, 2) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "") << c.err;
    }
    // The text output echoes the list on one line too.
    const Result list = kelvorctl({"portlist", "1\n2"});
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.out.rfind("list                1\\x0a2\n", 0), 0u) << list.out;
}

// Text that goes into JSON and is not UTF-8 is replaced (U+FFFD), never an
// error.
TEST(KelvorctlErrors, InvalidUtf8GoesIntoJsonReplaced) {
    const std::string bad = "\xef\xbf\xbd";
    const std::vector<JsonCase> cases = {
        {{"portlist", "\xff"},
         R"({"list":")" + bad +
             R"(","result":2,"items":[],"bitmap":"000000","text":"",)"
             R"("problem":"'\\xff' at column 1 is not allowed in a port list"})"},
        {{"vlanlist", "1,\xc3"},
         R"({"list":"1,)" + bad + R"(","result":0,"items":[1],"bitmap":"80)" +
             std::string(1022, '0') + R"(","text":"1"})"},
        {{"ip", "\xfe\xff/1.2.3\x80"},
         R"({"address":")" + bad + bad +
             R"(","value":0,"dotted":"0.0.0.0","usable_host":false,"link_local":false,)"
             R"("mask":{"text":"1.2.3)" +
             bad + R"(","value":0,"contiguous":true,"length":0},"host_of_network":false})"},
        {{"url", "http://\xff"},
         R"({"url":"http://)" + bad + R"(","host":0,"host_text":"0.0.0.0","port":80})"},
    };
    expect_json(cases);
}

// A write to stdout that fails is an error of its own, and a batch stops at
// it: the malformed line 2 behind the first answer is never reached.
TEST(KelvorctlErrors, FailedWriteToStdoutIsAnError) {
    const std::string batch = hex(query_request()) + "\nzz\n" + hex(query_request()) + "\n";
    const std::string full = "kelvorctl: cannot write to stdout: No space left on device\n";
    const struct {
        std::vector<std::string> args;
        std::string input;
        Streams streams;
        std::string err;
    } cases[] = {
        {{"query", "1"}, "", {"", "/dev/full", false}, full},
        {{"--json", "portlist", "1-3"}, "", {"", "/dev/full", false}, full},
        {{"demo"}, "", {"", "/dev/full", false}, full},
        {{"--help"}, "", {"", "/dev/full", false}, full},
        {{"--help-all"}, "", {"", "/dev/full", false}, full},
        {{"query", "--help"}, "", {"", "/dev/full", false}, full},
        {{"--json", "batch", "-"}, batch, {"", "/dev/full", false}, full},
        {{"--json", "batch", "-"},
         batch,
         {"", "", true},
         "kelvorctl: cannot write to stdout: Broken pipe\n"},
        {{"batch", "-"}, batch, {"", "", true}, "kelvorctl: cannot write to stdout: Broken pipe\n"},
    };
    for (const auto &c : cases) {
        const Result r = kelvorctl(c.args, c.input, c.streams);
        EXPECT_EQ(r.status, 5) << c.args[0];
        EXPECT_EQ(r.err, c.err) << c.args[0];
    }
}

// An input that cannot be read is a bad argument, named with the reason,
// whether it is given by name or on stdin.
TEST(KelvorctlErrors, UnreadableInputIsNamedWithTheReason) {
    const struct {
        std::vector<std::string> args;
        Streams streams;
        std::string err;
    } cases[] = {
        {{"batch", "-"},
         {"/tmp", "", false},
         "kelvorctl: batch stdin: cannot read: Is a directory\n"},
        {{"batch", "/tmp"}, {}, "kelvorctl: batch '/tmp': cannot read: Is a directory\n"},
        {{"csum", "--file", "/tmp"}, {}, "kelvorctl: --file '/tmp': cannot read: Is a directory\n"},
        {{"batch", "/nonexistent"},
         {},
         "kelvorctl: batch '/nonexistent': cannot open: No such file or directory\n"},
    };
    for (const auto &c : cases) {
        const Result r = kelvorctl(c.args, "", c.streams);
        EXPECT_EQ(r.status, 2) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "") << c.err;
    }
}

TEST(KelvorctlErrors, NetlinkWithoutServiceSaysSoInOneLine) {
    const Result r = kelvorctl({"--transport", "netlink", "--json", "query", "100"});
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.rfind("kelvorctl: --transport netlink: ", 0), 0u) << r.err;
}

// A refused port list names what the parser refused: the character or the
// number, where it stands, and the number as the parser reads it.
TEST(KelvorctlErrors, PortListProblemIsWhatTheParserRefused) {
    const struct {
        std::string list;
        std::string problem;
    } cases[] = {
        {"1-3-5", "a second '-' in one item at column 4"},
        {"1 2x", "'x' at column 4 is not allowed in a port list"},
        {"10,12h", "'h' at column 6 is not allowed in a port list"}, // base 16, then refused
        {"1,,2", "a number is missing before the ',' at column 3"},
        {"1-", "a number is missing at the end"},
        {"- 5", "a number is missing before the '-' at column 1"}, // a sign, then no digit
        {"1,-25", "25 is outside 1-24"}, // an empty item before '-': the digits after it
        {"-030", "30 is outside 1-24"},  // read after a sign: base 10
        {"3,0", "0 is outside 1-24"},
        {"5000", "5000 is outside 1-24"},
        {"99999999999", "'99999999999' is outside 1-24"}, // past 32 bits
        {"031", "'031' reads as 25 (a leading 0 means octal), outside 1-24"},
        {"08", "'08' is outside 1-24 (a leading 0 means octal)"},
        {"19,1h", "'19' reads as 25, outside 1-24"},
    };
    for (const auto &c : cases) {
        const Result r = kelvorctl({"set", "1", "--ports", c.list});
        EXPECT_EQ(r.status, 2) << c.list;
        EXPECT_EQ(r.err, "kelvorctl: --ports '" + c.list + "': " + c.problem + "\n");
    }
}

// A reply due and not sent is status 3; a command answered by no reply by
// definition is a success.
TEST(KelvorctlFailAlloc, RequestsNeedingAReplyGetNoneWithResultZero) {
    const struct {
        std::vector<std::string> args;
        int status;
        std::string reason;
    } cases[] = {
        {{"query", "100"}, 3, "no_buffer"},
        {{"set", "10", "--ports", "1-4,7"}, 3, "no_buffer"},
        {{"send", "7"}, 0, "silent"},
        {{"send", "14"}, 1, "kelvor_refused"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args{"--fail-alloc", "--json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result j = kelvorctl(args);
        EXPECT_EQ(j.status, c.status) << c.args[0];
        const std::vector<Json> o = objects(j.out);
        ASSERT_EQ(o.size(), 1u) << j.out;
        EXPECT_EQ(o[0]["callback_result"], 0) << c.args[0];
        EXPECT_EQ(o[0]["replies"], Json::array()) << c.args[0];
        EXPECT_EQ(o[0]["no_reply"]["reason"], c.reason) << c.args[0];

        args.erase(args.begin() + 1);
        const Result t = kelvorctl(args);
        EXPECT_EQ(t.status, c.status) << c.args[0];
        EXPECT_NE(t.out.find("reason            " + c.reason + "\n"), std::string::npos) << t.out;
        EXPECT_EQ(t.err, "");
    }
}

// Several VLANs in one set: one entry each, with its own port sets.
TEST(KelvorctlSet, SeveralVlansGoInOneMessage) {
    const Result r = kelvorctl({"--json", "set", "10", "--ports", "1-4", "20", "--ports", "5-8",
                                "--ports-b", "24", "30", "--ports", "9,11"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<Json> j = objects(r.out);
    ASSERT_EQ(j.size(), 1u) << r.out;
    EXPECT_EQ(j[0]["request"]["bytes"], 36 + 3 * 56);
    EXPECT_EQ(j[0]["replies"][0]["header"]["command"], 3);
}

TEST(KelvorctlLibrary, CommandsPrintTheLibraryResults) {
    const std::vector<JsonCase> cases = {
        {{"portlist", "1-4,7"},
         R"({"list":"1-4,7","result":0,"items":[1,2,3,4,7],"bitmap":"f20000","text":"1-4,7"})"},
        {{"portlist", "1-30"},
         R"({"list":"1-30","result":1,"items":[],"bitmap":"000000","text":"",)"
         R"("problem":"30 is outside 1-24"})"},
        {{"portlist", "1,a"},
         R"({"list":"1,a","result":2,"items":[1],"bitmap":"800000","text":"1",)"
         R"("problem":"'a' at column 3 is not allowed in a port list"})"},
        {{"url", "https://10.0.0.1:8443/x"},
         R"({"url":"https://10.0.0.1:8443/x","host":167772161,"host_text":"10.0.0.1",)"
         R"("port":8443})"},
        {{"csum", "0001f203 f4f5f6f7"}, R"({"length":8,"sum":56818,"checksum":8717})"},
        {{"ip", "192.168.1.0/255.255.255.0"},
         R"({"address":"192.168.1.0","value":3232235776,"dotted":"192.168.1.0",)"
         R"("usable_host":true,"link_local":false,"mask":{"text":"255.255.255.0",)"
         R"("value":4294967040,"contiguous":true,"length":24},"host_of_network":false})"},
    };
    expect_json(cases);
    // A VLAN list's bitmap is 512 bytes: item 4096 is the last bit of the last.
    const Result v = kelvorctl({"--json", "vlanlist", "4095,4096"});
    EXPECT_NE(v.out.find(R"("result":0,"items":[4095,4096],"bitmap":")" + std::string(1020, '0') +
                         R"(0003","text":"4095-4096"})"),
              std::string::npos)
        << v.out;
}

} // namespace
} // namespace kelvor::test
