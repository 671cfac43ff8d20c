// The simulator: kelvor on the host platform, in this process, with one
// endpoint on the in-process Virtual netlink service. One endpoint per run,
// so the port id, and with it every output, is the same from run to run.

#include "channel/header.h"
#include "core/module.h"
#include "platform/host/host.h"
#include "platform/host/loader.h"
#include "platform/host/service.h"
#include "tools/kelvorctl/sim_dispatch.h"
#include "tools/kelvorctl/transport.h"
#include "vlan_drv/vlan_drv.h"

namespace kelvorctl {

namespace host = kelvor::host;

namespace {

// The events of the current request; the service and the module trace from
// the thread that sends, under the host layer's trace lock.
std::vector<std::string> *trace_sink;
// Set by on_trace and cleared before each send; request copies it to the Outcome, where it
// explains a refusal.
bool trace_alloc_failed;

void on_trace(const std::string &event, const std::string &detail) {
    // Recognised by the exact event text, and noted even when no sink is set. If the wording
    // changes where the event is raised, alloc_failed stays false.
    if (event == "reply allocation failed")
        trace_alloc_failed = true;
    if (trace_sink != nullptr)
        trace_sink->push_back(detail.empty() ? event : event + ": " + detail);
}

// Any other word, the empty one included, means the owner.
host::Who who_of(const std::string &who) {
    if (who == "group")
        return host::Who::Group;
    if (who == "other")
        return host::Who::Other;
    return host::Who::Owner;
}

} // namespace

std::unique_ptr<SimTransport> SimTransport::open(const SimOptions &opts, std::string *error) {
    std::unique_ptr<SimTransport> t(new SimTransport());
    host::reset_alloc();
    host::log_clear();
    host::vnl::load();
    if (host::load_module(kelvor_module, opts.params, error) != 0) {
        host::vnl::unload();
        return nullptr;
    }
    t->loaded_ = true;
    t->port_ = host::vnl::open_endpoint();
    host::alloc_fail_all(opts.fail_alloc);
    // An allocation that failed is seen in the trace.
    if (opts.trace || opts.fail_alloc)
        host::set_trace(on_trace);
    return t;
}

// The module is unloaded here only if unload was not called before.
SimTransport::~SimTransport() {
    if (loaded_)
        unload();
    host::set_trace(nullptr);
    host::vnl::unload();
}

bool SimTransport::request(const Bytes &msg, Outcome *out, std::string *error) {
    *out = Outcome{};
    if (!loaded_) {
        *error = "kelvor is not loaded";
        return false;
    }
    const size_t log_before = host::log_lines().size();
    trace_sink = &out->trace;
    trace_alloc_failed = false;
    sim_processor_reset();
    const host::vnl::Delivery d =
        host::vnl::send(port_, kelvor::kNlChannel, msg.data(), msg.size());
    trace_sink = nullptr;
    if (!d.delivered) {
        *error = "no receive callback on channel 110";
        return false;
    }
    out->result = d.result;
    out->processor = sim_processor_result();
    out->alloc_failed = trace_alloc_failed;
    Bytes reply;
    while (host::vnl::recv(port_, &reply))
        out->replies.push_back(std::move(reply));
    const std::vector<std::string> log = host::log_lines();
    out->log.assign(log.begin() + static_cast<long>(log_before), log.end());
    return true;
}

int SimTransport::param(const std::string &name, const std::string *value, std::string *read,
                        std::string *error) {
    // A write comes first and the value is then read back, so *read shows what the module holds
    // afterwards. A failed write returns its code and leaves *read alone.
    const host::Who who = who_of(who_);
    if (value != nullptr) {
        const int rc = host::param_write(kelvor_module, name, *value, who, error);
        if (rc != 0)
            return rc;
    }
    return host::param_read(kelvor_module, name, who, read, error);
}

// Calls the init function directly and hands back only the lines logged during this call.
int SimTransport::banner(std::vector<std::string> *log) {
    const size_t before = host::log_lines().size();
    const int result = VLAN_DRV_Init();
    const std::vector<std::string> lines = host::log_lines();
    log->assign(lines.begin() + static_cast<long>(before), lines.end());
    return result;
}

// Clearing loaded_ makes later requests fail and keeps the destructor from unloading again. The
// counts are taken after the module is gone, so they include what it frees on its way out.
SimTransport::Unloaded SimTransport::unload() {
    host::vnl::close_endpoint(port_);
    host::unload_module(kelvor_module);
    loaded_ = false;
    return {host::vnl::registered(kelvor::kNlChannel), host::alloc_count(), host::free_count()};
}

} // namespace kelvorctl
