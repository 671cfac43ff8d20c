// Where kelvorctl's requests go: kelvor loaded in this process on the host
// platform (sim), or kelvor in the running kernel through tamsu (netlink).
// Both take the same messages and give the replies as the bytes received.
#ifndef KELVOR_TOOLS_KELVORCTL_TRANSPORT_H
#define KELVOR_TOOLS_KELVORCTL_TRANSPORT_H

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/kelvorctl/hex.h"

namespace kelvorctl {

// What became of one request.
struct Outcome {
    std::vector<Bytes> replies; // in the order received
    // The receive callback's result: 0, or -1 when it refused the message
    // (on netlink, as the service's acknowledgement tells it).
    std::optional<int> result;
    // The rest is seen only in the simulator.
    std::optional<int> processor;   // VLAN_DRV_Process_Command's, when it was called
    bool alloc_failed = false;      // a reply allocation failed
    std::vector<std::string> trace; // "event: detail", the road of the request
    std::vector<std::string> log;   // module log lines printed meanwhile
};

class Transport {
  public:
    virtual ~Transport() = default;
    virtual bool is_sim() const = 0;
    // This endpoint's port id: where kelvor sends the replies.
    virtual uint32_t port_id() const = 0;
    // Sends msg on channel 110 and collects the replies. False with *error
    // set when the message could not be sent at all.
    virtual bool request(const Bytes &msg, Outcome *out, std::string *error) = 0;
};

// kelvor in this process. The loader refuses unknown parameters and malformed
// values; every reply allocation fails when fail_alloc is set.
struct SimOptions {
    std::vector<std::string> params; // "name=value"
    bool fail_alloc = false;
    // Record each request's road (Outcome::trace); off, the host layer
    // builds no trace text, which would cost more than the request.
    bool trace = true;
};

class SimTransport : public Transport {
  public:
    // Null with *error set when kelvor does not load.
    static std::unique_ptr<SimTransport> open(const SimOptions &opts, std::string *error);
    ~SimTransport() override;

    bool is_sim() const override { return true; }
    uint32_t port_id() const override { return port_; }
    bool request(const Bytes &msg, Outcome *out, std::string *error) override;
    // Reads (value null) or writes and reads back a module parameter through
    // the loader's parameter files; 0, or a negative errno with *error set.
    int param(const std::string &name, const std::string *value, std::string *read,
              std::string *error);

    // Who writes or reads the parameter file: "owner", "group" or "other".
    void set_param_user(const std::string &who) { who_ = who; }
    // Calls VLAN_DRV_Init; its result, the log lines it printed.
    int banner(std::vector<std::string> *log);
    // Runs kelvor's exit; whether channel 110 is still registered after it,
    // and the allocation and free counts of the whole run.
    struct Unloaded {
        bool channel_registered;
        uint64_t allocs;
        uint64_t frees;
    };
    Unloaded unload();

  private:
    SimTransport() = default;
    uint32_t port_ = 0;
    bool loaded_ = false;
    std::string who_ = "owner";
};

// kelvor in the running kernel. Null with *error set when there is no tamsu
// service to talk to. A request waits timeout_ms for its first reply.
std::unique_ptr<Transport> open_netlink(int timeout_ms, std::string *error);

// The same as SimTransport::param, on the running kernel's parameter files
// (/sys/module/kelvor/parameters); the kernel checks who may read or write.
int netlink_param(const std::string &name, const std::string *value, std::string *read,
                  std::string *error);

} // namespace kelvorctl

#endif
