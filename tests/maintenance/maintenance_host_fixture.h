#pragma once
// The maintenance exports of the real library driven through tekra-host: a
// data folder initialised with the sample terminal settings, records
// written and read back with the record classes as another workstation of
// the installation does.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "QN_TEKRA/data/DBManager.h"
#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/records/host/LoadSequence.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"
#include "tests/support/hostrun.h"
#include "tests/support/load_fixture.h"
#include "tests/support/testsupport.h"

namespace maintenancetest {

class MaintenanceHostTest : public testsupport::TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        scratch_ = testsupport::MakeHostScratch(PathOf("host"));
        std::filesystem::create_directories(Data());
        const std::string sample = testsupport::PrivateSample("VisaNet.ini");
        const testsupport::HostResult init =
            Run("window \"Open Settings File\"\nfile \"" + sample + "\"\n", {});
        ASSERT_EQ(init.exitCode, 0) << init.err;
    }
    std::string Data() const { return scratch_.root + "/data"; }
    std::string Log() const { return testsupport::ReadFileBytes(Data() + "/QNVital.log"); }

    // The initialisation, then `calls`, with the user's `script`.
    testsupport::HostResult Run(const std::string& script,
                                const std::vector<std::vector<std::string>>& calls) {
        const std::string scriptPath = PathOf("ui-" + std::to_string(++runs_) + ".script");
        testsupport::WriteFileBytes(scriptPath, script);
        std::vector<std::string> args = {"--ui-script", scriptPath, "--ui-record",
                                         PathOf("ui-" + std::to_string(runs_) + ".record")};
        const std::vector<std::string> init = testsupport::InitCall(Data(), "0");
        args.insert(args.end(), init.begin(), init.end());
        for (const auto& call : calls) {
            args.push_back("--");
            args.insert(args.end(), call.begin(), call.end());
        }
        return testsupport::RunHost(scratch_, args);
    }
    std::string Record() const {
        return testsupport::ReadFileBytes(PathOf("ui-" + std::to_string(runs_) + ".record"));
    }
    // The practice's country code in Practice.ini.
    void SetCountry(const std::string& code) {
        std::string practice = testsupport::ReadFileBytes(Data() + "/Practice.ini");
        const auto at = practice.find("CountryCode=");
        ASSERT_NE(at, std::string::npos);
        practice.replace(at, practice.find('\r', at) - at, "CountryCode=" + code);
        testsupport::WriteFileBytes(Data() + "/Practice.ini", practice);
    }

    // Opens `folder` as a workstation of the installation (the driver's
    // registry store) does, runs `fill` and closes it again.
    template <class Fill>
    void Write(Fill&& fill, const std::string& folder = std::string()) {
        using namespace tekra;
        recordstest::EnvValue registry("TEKRA_REGISTRY_ROOT", scratch_.Registry());
        recordstest::EnvValue user("XDG_CONFIG_HOME", scratch_.AppData());
        recordstest::EnvValue common("TEKRA_COMMON_APPDATA", scratch_.root + "/common");
        RegisteredFiles().Reset();
        ASSERT_TRUE(BuildLoadTimeObjects());
        SetDataDir(folder.empty() ? Data() : folder);
        ASSERT_EQ(Database().Open(DBManager::kLibraryFiles), 1);
        fill();
        CloseDatabaseAtExit();
        Database().Unload();
        SetDataDir("");
        DestroyLoadTimeObjects();
        RegisteredFiles().Reset();
    }

    static bool Has(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }

    testsupport::HostScratch scratch_;
    int runs_ = 0;
};

}  // namespace maintenancetest
