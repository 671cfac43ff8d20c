// kelvor in the running kernel, through the user-space side of tamsu. The
// service's acknowledgement tells whether the channel callback took the
// message (result 0) or refused it (-1, as EBADMSG); the kernel shows
// neither the processor's result nor the module's log.
#include <kelvor/kelvor.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/linux/tamsu/tamsu_genl.h"
#include "tools/kelvorctl/transport.h"

namespace kelvorctl {

namespace {

void collect(const void *msg, size_t len, void *data) {
    const auto *bytes = static_cast<const uint8_t *>(msg);
    static_cast<std::vector<Bytes> *>(data)->emplace_back(bytes, bytes + len);
}

const char kFamilyAbsent[] = "no tamsu Virtual netlink service in the running kernel "
                             "(generic netlink family \"" TAMSU_GENL_NAME "\" absent)";
const char kNoPermission[] = "permission denied: the tamsu service takes requests only from a "
                             "process with CAP_NET_ADMIN";

// A request the service refused, in words.
std::string refusal(int error, const char *message) {
    const std::string why = std::strerror(-error) + std::string(message[0] ? ": " : "") + message;
    switch (-error) {
    case EPERM:
        return kNoPermission;
    case ENOENT:
        return kFamilyAbsent;
    case ECONNREFUSED:
        return "no module listens on Virtual netlink channel " + std::to_string(KELVOR_NL_CHANNEL);
    case EINVAL:
    case ERANGE:
    case EMSGSIZE:
        return "the tamsu service refused the request as malformed (" + why + ")";
    default:
        return "the tamsu service refused the request: " + why;
    }
}

// An exchange that failed before the service said anything.
std::string failure(int err) {
    if (err == -ETIMEDOUT)
        return "the tamsu service did not acknowledge the request";
    return std::string("talking to the tamsu service failed: ") + std::strerror(-err);
}

class NetlinkTransport : public Transport {
  public:
    NetlinkTransport(kelvor_handle *k, int timeout_ms) : k_(k), timeout_ms_(timeout_ms) {}
    ~NetlinkTransport() override { kelvor_close(k_); }

    bool is_sim() const override { return false; }
    uint32_t port_id() const override { return kelvor_port_id(k_); }

    bool request(const Bytes &msg, Outcome *out, std::string *error) override {
        *out = Outcome{};
        kelvor_outcome o;
        const int rc =
            kelvor_request(k_, msg.data(), msg.size(), timeout_ms_, collect, &out->replies, &o);
        if (rc < 0) {
            out->replies.clear();
            *error = o.refused ? refusal(rc, o.message) : failure(rc);
            return false;
        }
        out->result = o.result;
        return true;
    }

  private:
    kelvor_handle *k_;
    int timeout_ms_;
};

} // namespace

std::unique_ptr<Transport> open_netlink(int timeout_ms, std::string *error) {
    kelvor_handle *k = nullptr;
    const int rc = kelvor_open(KELVOR_TRANSPORT_NETLINK, &k);
    if (rc == -ENOENT) {
        *error = kFamilyAbsent;
        return nullptr;
    }
    if (rc < 0) {
        *error = std::string("generic netlink unavailable: ") + std::strerror(-rc);
        return nullptr;
    }
    auto t = std::make_unique<NetlinkTransport>(k, timeout_ms);
    // An empty request reaches no channel: the service refuses it as
    // malformed, or, before looking at it, for want of CAP_NET_ADMIN.
    kelvor_ack ack;
    const int sent = kelvor_tamsu_request(k, nullptr, nullptr, 0, nullptr, nullptr, &ack);
    if (sent < 0 || ack.error == -EPERM) {
        *error = sent < 0 ? failure(sent) : kNoPermission;
        return nullptr;
    }
    return t;
}

int netlink_param(const std::string &name, const std::string *value, std::string *read,
                  std::string *error) {
    if (name.empty() || name.find('/') != std::string::npos || name[0] == '.') {
        *error = "kelvor: no parameter '" + name + "'";
        return -ENOENT;
    }
    struct stat st;
    if (stat("/sys/module/kelvor", &st) != 0) {
        *error = "kelvor is not loaded in the running kernel (no /sys/module/kelvor)";
        return -ENODEV;
    }
    const std::string path = "/sys/module/kelvor/parameters/" + name;
    errno = 0;
    if (value != nullptr) {
        std::ofstream f(path);
        if (f)
            f << *value << '\n';
        f.flush();
        if (!f) {
            *error = path + ": cannot write: " + std::strerror(errno);
            return errno != 0 ? -errno : -EIO;
        }
    }
    errno = 0;
    std::ifstream f(path);
    if (!f || !std::getline(f, *read)) {
        *error = path + ": cannot read: " + std::strerror(errno);
        return errno != 0 ? -errno : -EIO;
    }
    return 0;
}

} // namespace kelvorctl
