// What the kernel sees of the module: metadata, the parameter, load, unload.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/module.h"
#include "platform/host/host.h"
#include "platform/host/loader.h"
#include "platform/host/service.h"

namespace kelvor::test {
namespace {

using host::Who;

// Loads kelvor into the host's user-space loader and checks what a kernel would show of it: the
// record's metadata, the kelvor_debug parameter and its file, and the channel 110 registration.
// Each test starts with the service loaded and no module, then drives load, parameter access and
// unload through host calls that return 0 or a negative errno and fill an error text. The module
// record and kelvor_debug are globals shared by the tests in this process, so a test must not rely
// on the value an earlier one left.
class ModuleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        host::reset_alloc();
        host::log_clear();
        // The service comes up before any module load, since kelvor depends on tamsu and its load
        // is refused without it.
        host::vnl::load();
    }
    void TearDown() override {
        // Some tests have unloaded the module already or never got it loaded; where it is still
        // there, it goes before the service that holds its callback.
        if (host::module_loaded(kelvor_module))
            host::unload_module(kelvor_module);
        host::vnl::unload();
    }
    // Uses EXPECT because a gtest ASSERT returns void and cannot stand in a function that returns
    // a string; after a failed read the caller's own comparison still runs.
    std::string read(Who who = Who::Owner) {
        std::string v, error;
        EXPECT_EQ(host::param_read(kelvor_module, "kelvor_debug", who, &v, &error), 0) << error;
        return v;
    }
};

// The loader finds the module by its name, its one parameter by name in the
// variable kelvor_debug; modinfo and the kernel's symbol table show the
// licence, the dependency and the two plain exports.
TEST_F(ModuleTest, WhatTheLoaderSees) {
    std::string error, v;
    ASSERT_EQ(host::load_module(kelvor_module, {"kelvor_debug=5"}, &error), 0) << error;
    EXPECT_EQ(kelvor_debug, 5);
    EXPECT_EQ(host::load_module(kelvor_module, {}, &error), -EEXIST);
    EXPECT_EQ(error, "kelvor: already loaded");
    EXPECT_EQ(host::param_read(kelvor_module, "kelvor_dbg", Who::Owner, &v, &error), -ENOENT);
    EXPECT_EQ(error, "kelvor: no parameter 'kelvor_dbg'");
    EXPECT_EQ(kelvor_module.param_count, 1u);

    EXPECT_STREQ(kelvor_module.license, "GPL");
    EXPECT_STREQ(kelvor_module.depends, "tamsu");
    // Copied into strings so that the comparison is of text, not pointers; the order of the
    // exports counts too.
    const std::vector<std::string> exports(kelvor_module.exports,
                                           kelvor_module.exports + kelvor_module.export_count);
    EXPECT_EQ(exports, (std::vector<std::string>{"VLAN_DRV_Init", "VLAN_DRV_Process_Command"}));
}

TEST_F(ModuleTest, LoadAndUnloadPrintNothingAndMoveTheChannel) {
    std::string error;
    ASSERT_EQ(host::load_module(kelvor_module, {}, &error), 0) << error;
    EXPECT_TRUE(host::vnl::registered(110));
    EXPECT_EQ(read(), "0");
    ASSERT_EQ(host::unload_module(kelvor_module), 0);
    EXPECT_FALSE(host::vnl::registered(110));
    EXPECT_TRUE(host::log_lines().empty());
    // The count is of allocations made since SetUp reset it, not of those still held, so 0 means
    // that load and unload allocated nothing at all.
    EXPECT_EQ(host::alloc_count(), 0u) << "nothing is held between messages";
}

TEST_F(ModuleTest, ParameterValuesReadBackUnchanged) {
    for (const char *v : {"1", "-1", "5"}) {
        SCOPED_TRACE(v);
        std::string error;
        ASSERT_EQ(host::load_module(kelvor_module, {std::string("kelvor_debug=") + v}, &error), 0)
            << error;
        EXPECT_EQ(read(), v);
        EXPECT_EQ(read(Who::Group), v);
        EXPECT_TRUE(host::vnl::registered(110)) << "the value changes no behaviour";
        // A shell's echo ends its text with a newline, so one trailing newline is accepted and
        // does not come back: "42\n" reads as "42".
        ASSERT_EQ(host::param_write(kelvor_module, "kelvor_debug", "42\n", Who::Owner, &error), 0);
        EXPECT_EQ(read(), "42");
        // Without this the next value's load would end in -EEXIST.
        host::unload_module(kelvor_module);
    }
}

// A kernel loads a fresh image each time: what the last load was given, or
// what was written to its parameter file, is gone.
TEST_F(ModuleTest, EachLoadStartsFromTheDefault) {
    std::string error;
    ASSERT_EQ(host::load_module(kelvor_module, {"kelvor_debug=5"}, &error), 0) << error;
    EXPECT_EQ(read(), "5");
    ASSERT_EQ(host::unload_module(kelvor_module), 0);
    ASSERT_EQ(host::load_module(kelvor_module, {}, &error), 0) << error;
    EXPECT_EQ(read(), "0");
    ASSERT_EQ(host::param_write(kelvor_module, "kelvor_debug", "9", Who::Owner, &error), 0);
    ASSERT_EQ(host::unload_module(kelvor_module), 0);
    ASSERT_EQ(host::load_module(kelvor_module, {}, &error), 0) << error;
    EXPECT_EQ(read(), "0");
}

// Mode 0640 gives the owner read and write (6), the group read only (4) and others nothing (0).
// The owner's "x" passes the permission check and fails as a number; the last read shows that none
// of the refused writes changed the 3.
TEST_F(ModuleTest, ParameterFileIsMode0640) {
    std::string error, v;
    ASSERT_EQ(host::load_module(kelvor_module, {"kelvor_debug=3"}, &error), 0);
    EXPECT_EQ(host::param_write(kelvor_module, "kelvor_debug", "1", Who::Group, &error), -EACCES);
    EXPECT_EQ(host::param_read(kelvor_module, "kelvor_debug", Who::Other, &v, &error), -EACCES);
    EXPECT_EQ(host::param_write(kelvor_module, "kelvor_debug", "1", Who::Other, &error), -EACCES);
    EXPECT_EQ(host::param_write(kelvor_module, "kelvor_debug", "x", Who::Owner, &error), -EINVAL);
    EXPECT_EQ(read(), "3");
}

TEST_F(ModuleTest, BadParametersRefuseTheLoadBeforeInit) {
    const struct {
        const char *param;
        int rc;
    } cases[] = {
        {"kelvor_dbg=1", -ENOENT},
        {"kelvor_debug=abc", -EINVAL},
        {"kelvor_debug=", -EINVAL},
        {"kelvor_debug", -EINVAL},
        {"kelvor_debug=1x", -EINVAL},
        // The kernel skips no blank before the number, whichever it is.
        {"kelvor_debug= 7", -EINVAL},
        {"kelvor_debug=\t7", -EINVAL},
        {"kelvor_debug=\n7", -EINVAL},
        {"kelvor_debug=\v7", -EINVAL},
        {"kelvor_debug=\f7", -EINVAL},
        {"kelvor_debug=\r7", -EINVAL},
        {"kelvor_debug=- 7", -EINVAL},
        {"kelvor_debug=4294967296", -ERANGE},
        {"kelvor_debug=2147483648", -ERANGE},
    };
    // The last load's value stays where a load is refused.
    std::string error;
    // Leaves 7, which differs from the default 0, so a refused load that reset the variable would
    // show below.
    ASSERT_EQ(host::load_module(kelvor_module, {"kelvor_debug=7"}, &error), 0) << error;
    ASSERT_EQ(host::unload_module(kelvor_module), 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.param);
        // A fresh string for each case, so that a text left by an earlier refusal cannot pass for
        // this one's.
        std::string error;
        EXPECT_EQ(host::load_module(kelvor_module, {c.param}, &error), c.rc);
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(host::module_loaded(kelvor_module));
        EXPECT_FALSE(host::vnl::registered(110)) << "init must not run";
        EXPECT_EQ(kelvor_debug, 7);
    }
    // The refusals do not block a later good load, and the 0x prefix selects base 16: 0x10 is
    // stored as 16 and read back in decimal.
    EXPECT_EQ(host::load_module(kelvor_module, {"kelvor_debug=0x10"}, &error), 0) << error;
    EXPECT_EQ(read(), "16");
}

TEST_F(ModuleTest, LoadIsRefusedWithoutTamsu) {
    // Undoes SetUp's load; TearDown then calls unload once more, so a repeated unload has to be
    // harmless.
    host::vnl::unload();
    std::string error;
    EXPECT_NE(host::load_module(kelvor_module, {}, &error), 0);
    EXPECT_NE(error.find("tamsu"), std::string::npos) << error;
    EXPECT_FALSE(host::module_loaded(kelvor_module));
}

} // namespace
} // namespace kelvor::test
