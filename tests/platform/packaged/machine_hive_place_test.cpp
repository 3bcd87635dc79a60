// The OS room built as the package builds it (no test switches): the
// machine hive is the build's folder whatever the environment says, so a
// user who points TEKRA_MACHINE_REGISTRY_ROOT or TEKRA_REGISTRY_ROOT at a
// hive of his own (his own practice key, his own card keys) reads nothing
// from it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/os/registry.h"
#include "platform/os/testswitch.h"

namespace {

TEST(PackagedMachineHive, TheEnvironmentChoosesNoHiveAndNoSwitch) {
    EXPECT_FALSE(platform::TestSwitchesOn());
    const std::string scratch =
        (std::filesystem::temp_directory_path() / ("packaged-hive-" + std::to_string(::getpid())))
            .string();
    const std::string planted = scratch + "/planted";
    std::filesystem::create_directories(planted);
    std::filesystem::create_directories(scratch + "/user.machine");
    std::filesystem::permissions(planted, std::filesystem::perms::owner_all);
    std::filesystem::permissions(scratch + "/user.machine", std::filesystem::perms::owner_all);
    // "SupportAccessKey" = "own-key" in both planted hives.
    const std::string hive =
        "K\tSoftware\\Calvora\\TEKRA\n"
        "V\tSoftware\\Calvora\\TEKRA\tSupportAccessKey\t1\t6f776e2d6b657900\n";
    std::ofstream(planted + "/HKEY_LOCAL_MACHINE.reg") << hive;
    std::ofstream(scratch + "/user.machine/HKEY_LOCAL_MACHINE.reg") << hive;

    const struct {
        const char* name;
        const char* value;
    } settings[] = {
        {"TEKRA_MACHINE_REGISTRY_ROOT", "/planted"},
        {"TEKRA_REGISTRY_ROOT", "/user"},
        {"TEKRA_ACCESS_KEY_DIR", "/planted"},
    };
    for (const auto& s : settings) ::setenv(s.name, (scratch + s.value).c_str(), 1);
    EXPECT_EQ(platform::MachineRegistryRoot(), TEKRA_MACHINE_HIVE_DIR);
    EXPECT_EQ(platform::RegQueryString(platform::HKEY_LOCAL_MACHINE, "Software\\Calvora\\TEKRA",
                                       "SupportAccessKey"),
              "");
    for (const auto& s : settings) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(platform::TestSwitch(s.name), "");
        ::unsetenv(s.name);
    }
    std::filesystem::remove_all(scratch);
}

}  // namespace
