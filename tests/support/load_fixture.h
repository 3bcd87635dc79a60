#pragma once
// A test folder with its own per-user and all-users settings folders
// ("user", "common"), its own machine hive ("machine": never the
// installation's) and, on request, the load-time objects built in it.
#include <cstdlib>
#include <optional>
#include <string>

#include "QN_TEKRA/data/DBFile.h"
#include "QN_TEKRA/records/host/LoadSequence.h"
#include "platform/os/paths.h"
#include "tests/support/testsupport.h"

namespace recordstest {

using testsupport::EnvValue;

class SettingsFolderTest : public testsupport::TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        user_.emplace("XDG_CONFIG_HOME", PathOf("user"));
        machine_.emplace("TEKRA_MACHINE_REGISTRY_ROOT", PathOf("machine"));
        common_.emplace(platform::kCommonAppDataSetting, PathOf("common"));
    }
    void TearDown() override {
        common_.reset();
        machine_.reset();
        user_.reset();
        TempDirTest::TearDown();
    }
    std::string UserIni() const { return PathOf("user/Calvora/Velmor/QN_TEKRA.ini"); }
    std::string CommonIni() const { return PathOf("common/Calvora/Velmor/QN_TEKRA.ini"); }

  private:
    std::optional<EnvValue> user_;
    std::optional<EnvValue> machine_;
    std::optional<EnvValue> common_;
};

// The load-time objects built for each test and destroyed after it.
class LoadedTest : public SettingsFolderTest {
  protected:
    void SetUp() override {
        SettingsFolderTest::SetUp();
        tekra::RegisteredFiles().Reset();
        ASSERT_TRUE(tekra::BuildLoadTimeObjects());
    }
    void TearDown() override {
        tekra::DestroyLoadTimeObjects();
        tekra::RegisteredFiles().Reset();
        SettingsFolderTest::TearDown();
    }
};

}  // namespace recordstest
