// kelvor in the running kernel, through the user-space side of tamsu. The
// service's acknowledgement tells whether the channel callback took the
// message (result 0) or refused it (-1, as EBADMSG); the kernel shows
// neither the processor's result nor the module's log.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "channel/header.h"
#include "platform/linux/tamsu/tamsu_genl.h"
#include "tools/kelvorctl/transport.h"
#include "tools/tamsu_client/tamsu_client.h"

namespace kelvorctl {

namespace {

struct Delivery {
    uint32_t seq;
    Bytes bytes;
};

void collect(const uint8_t *msg, size_t len, uint32_t seq, void *data) {
    static_cast<std::vector<Delivery> *>(data)->push_back({seq, Bytes(msg, msg + len)});
}

// Moves the deliveries that answer request seq (or carry no request's
// number) to *replies; the others belong to some other request.
void take_replies(std::vector<Delivery> *got, uint32_t seq, std::vector<Bytes> *replies) {
    for (Delivery &d : *got)
        if (d.seq == 0 || d.seq == seq)
            replies->push_back(std::move(d.bytes));
    got->clear();
}

const char kFamilyAbsent[] = "no tamsu Virtual netlink service in the running kernel "
                             "(generic netlink family \"" TAMSU_GENL_NAME "\" absent)";
const char kNoPermission[] = "permission denied: the tamsu service takes requests only from a "
                             "process with CAP_NET_ADMIN";

// A request the service refused, in words.
std::string refusal(const tamsu_ack &ack) {
    const std::string why =
        std::strerror(-ack.error) + std::string(ack.message[0] ? ": " : "") + ack.message;
    switch (-ack.error) {
    case EPERM:
        return kNoPermission;
    case ENOENT:
        return kFamilyAbsent;
    case ECONNREFUSED:
        return "no module listens on Virtual netlink channel " + std::to_string(kelvor::kNlChannel);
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
    NetlinkTransport(tamsu_client *c, int timeout_ms) : client_(c), timeout_ms_(timeout_ms) {}
    ~NetlinkTransport() override { tamsu_close(client_); }

    bool is_sim() const override { return false; }
    uint32_t port_id() const override { return tamsu_port_id(client_); }

    bool request(const Bytes &msg, Outcome *out, std::string *error) override {
        *out = Outcome{};
        std::vector<Delivery> got;
        tamsu_ack ack;
        int rc =
            tamsu_send(client_, kelvor::kNlChannel, msg.data(), msg.size(), collect, &got, &ack);
        if (rc < 0) {
            *error = failure(rc);
            return false;
        }
        if (ack.error != 0 && ack.error != -EBADMSG) {
            *error = refusal(ack);
            return false;
        }
        out->result = ack.error == 0 ? 0 : -1;
        take_replies(&got, ack.seq, &out->replies);
        // kelvor answers during the delivery, ahead of the acknowledgement;
        // a module that answers later gets the timeout to do so.
        int wait = out->result == 0 && out->replies.empty() ? timeout_ms_ : 0;
        while ((rc = tamsu_recv(client_, wait, collect, &got)) > 0) {
            take_replies(&got, ack.seq, &out->replies);
            wait = 0;
        }
        if (rc != -ETIMEDOUT) {
            *error = failure(rc);
            return false;
        }
        return true;
    }

  private:
    tamsu_client *client_;
    int timeout_ms_;
};

} // namespace

std::unique_ptr<Transport> open_netlink(int timeout_ms, std::string *error) {
    tamsu_client *c = nullptr;
    const int rc = tamsu_open(&c);
    if (rc == -ENOENT) {
        *error = kFamilyAbsent;
        return nullptr;
    }
    if (rc < 0) {
        *error = std::string("generic netlink unavailable: ") + std::strerror(-rc);
        return nullptr;
    }
    auto t = std::make_unique<NetlinkTransport>(c, timeout_ms);
    // An empty request reaches no channel: the service refuses it as
    // malformed, or, before looking at it, for want of CAP_NET_ADMIN.
    tamsu_ack ack;
    const int sent = tamsu_request(c, TAMSU_CMD_SEND, nullptr, 0, nullptr, nullptr, &ack);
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
