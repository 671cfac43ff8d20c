// kelvor in the running kernel, through the user-space side of tamsu. The
// kernel shows neither the callback's result nor the module's log; a request
// that gets no reply within the timeout has "no reply".
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "channel/header.h"
#include "tools/kelvorctl/transport.h"
#include "tools/tamsu_client/tamsu_client.h"

namespace kelvorctl {

#if KELVORCTL_HAVE_TAMSU_CLIENT

namespace {

namespace tamsu = kelvor::tamsu;

// The endpoint as tamsu::open hands it out (its deleter is the client's).
using ClientPtr = decltype(tamsu::open(nullptr));

class NetlinkTransport : public Transport {
  public:
    NetlinkTransport(ClientPtr c, int timeout_ms)
        : client_(std::move(c)), timeout_ms_(timeout_ms) {}
    ~NetlinkTransport() override { tamsu::close(std::move(client_)); }

    bool is_sim() const override { return false; }
    uint32_t port_id() const override { return tamsu::port_id(*client_); }

    bool request(const Bytes &msg, Outcome *out, std::string *error) override {
        *out = Outcome{};
        if (tamsu::send(*client_, kelvor::kNlChannel, msg.data(), msg.size(), error) != 0)
            return false;
        // kelvor answers a message at once with at most one reply; whatever
        // else is already queued is taken too, without waiting.
        int wait = timeout_ms_;
        for (;;) {
            Bytes reply;
            const int rc = tamsu::recv(*client_, &reply, wait, error);
            if (rc < 0)
                return false;
            if (rc == 0)
                return true;
            out->replies.push_back(std::move(reply));
            wait = 0;
        }
    }

  private:
    ClientPtr client_;
    int timeout_ms_;
};

} // namespace

std::unique_ptr<Transport> open_netlink(int timeout_ms, std::string *error) {
    ClientPtr c = tamsu::open(error);
    if (c == nullptr)
        return nullptr;
    return std::make_unique<NetlinkTransport>(std::move(c), timeout_ms);
}

#else

// The build found no tamsu client that it could call (see CMakeLists.txt).
std::unique_ptr<Transport> open_netlink(int, std::string *error) {
    *error = "no tamsu Virtual netlink service client in this build of kelvorctl";
    return nullptr;
}

#endif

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
