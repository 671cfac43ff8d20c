// Compares the kelvorctl --json batch output of two runs, for example the
// simulator's and the kernel's: the same requests, the same number of
// replies to each, every reply's sender_pid (channel/header.h) equal to that
// run's own port id, every other byte and decoded field identical, the same
// callback result (on netlink, read from the service's acknowledgement) and
// the same reason for no reply. The port ids themselves are left out, and so
// is the "sim" object, which only the simulator has.
//
//   compare_batch A.json B.json [A.norm B.norm]
// prints what differs; exit 0 when nothing does. The normalised files, when
// named, are written for a diff.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "channel/header.h"

using nlohmann::json;

namespace {

// Where sender_pid is in a reply's hex text, two digits a byte.
constexpr size_t kSenderAt = 2 * offsetof(kelvor::MsgHeader, sender_pid);
constexpr size_t kSenderDigits = 2 * sizeof(kelvor::MsgHeader::sender_pid);

std::string le32_hex(uint32_t v) {
    char s[9];
    std::snprintf(s, sizeof s, "%02x%02x%02x%02x", v & 255, v >> 8 & 255, v >> 16 & 255,
                  v >> 24 & 255);
    return s;
}

// Reads one run; each line normalised, or an error text.
bool normalise(const char *path, std::vector<std::string> *out, std::string *error) {
    std::ifstream f(path);
    if (!f) {
        *error = std::string(path) + ": cannot open";
        return false;
    }
    std::string text;
    for (size_t n = 1; std::getline(f, text); ++n) {
        const std::string where = std::string(path) + " line " + std::to_string(n);
        json j = json::parse(text, nullptr, false);
        if (!j.is_object() || !j.contains("port_id") || !j["port_id"].is_number_unsigned() ||
            !j.contains("replies") || !j["replies"].is_array()) {
            *error = where + ": not a kelvorctl --json request line";
            return false;
        }
        const uint32_t port = j["port_id"].get<uint32_t>();
        const std::string own = le32_hex(port);
        for (auto &r : j["replies"]) {
            if (!r.is_object() || !r.contains("hex") || !r["hex"].is_string()) {
                *error = where + ": a reply has no hex string";
                return false;
            }
            std::string hex = r["hex"].get<std::string>();
            if (hex.size() >= kSenderAt + kSenderDigits) {
                if (hex.compare(kSenderAt, kSenderDigits, own) != 0) {
                    *error = where + ": a reply's sender_pid is " +
                             hex.substr(kSenderAt, kSenderDigits) + ", not this run's port id " +
                             own;
                    return false;
                }
                hex.replace(kSenderAt, kSenderDigits, std::string(kSenderDigits, 'p'));
            }
            r["hex"] = hex;
            // The decoded header says the same as the bytes.
            if (r.contains("header")) {
                json &sender = r["header"]["sender_pid"];
                if (!sender.is_number_unsigned() || sender.get<uint32_t>() != port) {
                    *error = where + ": a reply's decoded sender_pid is " + sender.dump() +
                             ", not this run's port id " + std::to_string(port);
                    return false;
                }
                sender = "p";
            }
        }
        j.erase("port_id");
        j.erase("sim");
        out->push_back(j.dump());
    }
    return true;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: compare_batch A.json B.json [A.norm B.norm]\n");
        return 2;
    }
    std::vector<std::string> a, b;
    std::string error;
    if (!normalise(argv[1], &a, &error) || !normalise(argv[2], &b, &error)) {
        std::printf("%s\n", error.c_str());
        return 1;
    }
    if (a.empty()) {
        std::printf("%s: no requests\n", argv[1]);
        return 1;
    }
    if (argc == 5) {
        std::ofstream fa(argv[3]), fb(argv[4]);
        for (const auto &s : a)
            fa << s << '\n';
        for (const auto &s : b)
            fb << s << '\n';
    }
    int differ = 0;
    for (size_t i = 0; i < a.size() || i < b.size(); ++i) {
        const std::string sa = i < a.size() ? a[i] : "(none)";
        const std::string sb = i < b.size() ? b[i] : "(none)";
        if (sa != sb) {
            std::printf("request %zu differs:\n  %s: %s\n  %s: %s\n", i + 1, argv[1], sa.c_str(),
                        argv[2], sb.c_str());
            ++differ;
        }
    }
    if (differ != 0)
        return 1;
    std::printf("%zu requests, the same results and replies\n", a.size());
    return 0;
}
