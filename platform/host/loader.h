// A module loader in the kernel's place: load (parameters given as
// name=value texts, dependencies checked, then init), unload (exit), and the
// per-module parameter files with their permission bits.
#ifndef KELVOR_PLATFORM_HOST_LOADER_H
#define KELVOR_PLATFORM_HOST_LOADER_H

#include <string>
#include <vector>

#include "platform/module.h"

namespace kelvor::host {

// 0, or a negative errno with *error set to one line saying why. Every load
// starts each parameter from its initial value, as a kernel loads a fresh
// image, then applies params. A refused load runs no init and changes no
// parameter. The in-process service stands for the module "tamsu".
int load_module(const plat_module &m, const std::vector<std::string> &params, std::string *error);
// Runs exit. 0, or -ENOENT when the module is not loaded.
int unload_module(const plat_module &m);
bool module_loaded(const plat_module &m);

// Who opens a parameter file, against its mode's owner, group and other bits.
enum class Who { Owner, Group, Other };

// Reads a parameter as its file shows it (decimal, no newline).
int param_read(const plat_module &m, const std::string &name, Who who, std::string *value,
               std::string *error);
// Writes a parameter as its file takes it (an int, base prefixes allowed, one
// trailing newline allowed).
int param_write(const plat_module &m, const std::string &name, const std::string &text, Who who,
                std::string *error);

} // namespace kelvor::host

#endif
