/*
 * Keeps the set of loaded modules by name and puts each module's int parameters through the checks
 * made at load time and on later reads and writes. Loading checks the name, the dependency and all
 * the arguments before it changes a parameter, then records the module and runs its init. Reads
 * and writes work only on a recorded module and share one lookup and permission check. A single
 * mutex covers the set and the values as these functions use them.
 */
#include "platform/host/loader.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <set>

#include "platform/host/service.h"

namespace kelvor::host {
namespace {

// Not recursive, and held while a module's init or exit runs: neither may call back into the
// functions below that take it.
std::mutex loader_mutex;
std::set<std::string> loaded_modules;

// The whole depends string is looked up as one name. "tamsu" is never looked for in the set; the
// service itself is asked.
bool dependency_loaded(const std::string &name) {
    if (name == "tamsu")
        return vnl::loaded();
    return loaded_modules.count(name) != 0;
}

const plat_param_int *find_param(const plat_module &m, const std::string &name) {
    for (uint32_t i = 0; i < m.param_count; ++i) {
        if (name == m.params[i].name)
            return &m.params[i];
    }
    return nullptr;
}

// The kernel's int parameter rule: base 0 (0x.. hex, 0.. octal), an
// optional sign, one trailing newline, the value within int. strtoll would
// skip any leading blank (isspace's six); the kernel skips none.
int parse_int(const std::string &text, int *out) {
    std::string t = text;
    if (!t.empty() && t.back() == '\n')
        t.pop_back();
    if (t.empty() || std::isspace(static_cast<unsigned char>(t[0])))
        return -EINVAL;
    // strtoll sets errno only on failure, so a stale ERANGE would refuse a good value.
    errno = 0;
    char *end = nullptr;
    const long long v = std::strtoll(t.c_str(), &end, 0);
    // Also refuses text with no digits ("-") and a digit outside the base: "08" is octal, so
    // parsing stops at the 8. Tested before the range, so an oversized number with junk after it
    // gives -EINVAL.
    if (*end != '\0')
        return -EINVAL;
    if (errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return -ERANGE;
    *out = static_cast<int>(v);
    return 0;
}

// Mode 0644: the owner's digit is 6, and 6 & 2 allows a write; the group's is 4, and 4 & 2 is 0,
// so the write is refused.
bool allowed(uint32_t mode, Who who, bool write) {
    const uint32_t shift = who == Who::Owner ? 6 : who == Who::Group ? 3 : 0;
    return (mode >> shift) & (write ? 2u : 4u);
}

// The caller holds loader_mutex. *error is written only on failure.
int param_access(const plat_module &m, const std::string &name, Who who, bool write,
                 std::string *error, const plat_param_int **param) {
    if (loaded_modules.count(m.name) == 0) {
        *error = std::string(m.name) + ": module not loaded";
        return -ENOENT;
    }
    *param = find_param(m, name);
    if (*param == nullptr) {
        *error = std::string(m.name) + ": no parameter '" + name + "'";
        return -ENOENT;
    }
    if (!allowed((*param)->mode, who, write)) {
        *error = std::string(m.name) + ": " + name + ": permission denied";
        return -EACCES;
    }
    return 0;
}

} // namespace

int load_module(const plat_module &m, const std::vector<std::string> &params, std::string *error) {
    std::lock_guard<std::mutex> g(loader_mutex);
    if (loaded_modules.count(m.name) != 0) {
        *error = std::string(m.name) + ": already loaded";
        return -EEXIST;
    }
    if (m.depends != nullptr && *m.depends != '\0' && !dependency_loaded(m.depends)) {
        *error = std::string(m.name) + ": unknown symbols: module " + m.depends + " is not loaded";
        return -ENOENT;
    }
    // Parsed values wait here until every argument has passed, so a bad one leaves the parameters
    // as they were.
    std::vector<std::pair<const plat_param_int *, int>> values;
    for (const std::string &p : params) {
        const size_t eq = p.find('=');
        const std::string name = p.substr(0, eq);
        const plat_param_int *param = find_param(m, name);
        if (param == nullptr) {
            *error = std::string(m.name) + ": unknown parameter '" + name + "'";
            return -ENOENT;
        }
        int v = 0;
        // "name" without "=" is refused, as is "name=", whose text is empty.
        const int rc = eq == std::string::npos ? -EINVAL : parse_int(p.substr(eq + 1), &v);
        if (rc != 0) {
            *error =
                std::string(m.name) + ": '" + p + "' is not a valid int value for '" + name + "'";
            return rc;
        }
        values.emplace_back(param, v);
    }
    // Defaults first, so a reload does not inherit values from the previous load. Arguments follow
    // in order: of "x=1" and "x=2", the 2 stays.
    for (uint32_t i = 0; i < m.param_count; ++i)
        *m.params[i].value = m.params[i].initial;
    for (const auto &[param, v] : values)
        *param->value = v;
    loaded_modules.insert(m.name);
    return m.init != nullptr ? m.init() : 0;
}

int unload_module(const plat_module &m) {
    std::lock_guard<std::mutex> g(loader_mutex);
    // A second unload stops here, so exit runs once per load.
    if (loaded_modules.erase(m.name) == 0)
        return -ENOENT;
    if (m.exit != nullptr)
        m.exit();
    return 0;
}

bool module_loaded(const plat_module &m) {
    std::lock_guard<std::mutex> g(loader_mutex);
    return loaded_modules.count(m.name) != 0;
}

int param_read(const plat_module &m, const std::string &name, Who who, std::string *value,
               std::string *error) {
    std::lock_guard<std::mutex> g(loader_mutex);
    const plat_param_int *param = nullptr;
    const int rc = param_access(m, name, who, false, error, &param);
    if (rc == 0)
        *value = std::to_string(*param->value);
    return rc;
}

// Permission is settled before the text is parsed: a caller without write access gets -EACCES even
// for a malformed number. The old value stays on any failure.
int param_write(const plat_module &m, const std::string &name, const std::string &text, Who who,
                std::string *error) {
    std::lock_guard<std::mutex> g(loader_mutex);
    const plat_param_int *param = nullptr;
    int rc = param_access(m, name, who, true, error, &param);
    if (rc != 0)
        return rc;
    int v = 0;
    rc = parse_int(text, &v);
    if (rc != 0) {
        *error =
            std::string(m.name) + ": '" + text + "' is not a valid int value for '" + name + "'";
        return rc;
    }
    *param->value = v;
    return 0;
}

} // namespace kelvor::host
