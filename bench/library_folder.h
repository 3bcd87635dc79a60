#pragma once
// A scratch folder for the benchmarks that run the library's record and
// settings code: settings folders, registry store and data folder of its own,
// the library's load-time objects and the engine session opened in it. The
// current folder moves into it while it lives; it is removed with the object.
#include <cstdlib>
#include <filesystem>

#include "QN_TEKRA/data/DBManager.h"
#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/records/host/LoadSequence.h"
#include "platform/os/paths.h"

class BenchLibraryFolder {
  public:
    // `name` is the folder's name in the temporary folder.
    explicit BenchLibraryFolder(const char* name)
        : folder_(std::filesystem::temp_directory_path() / name) {
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        std::filesystem::current_path(folder_);
        ::setenv("XDG_CONFIG_HOME", (folder_ / "user").c_str(), 1);
        ::setenv(platform::kCommonAppDataSetting, (folder_ / "common").c_str(), 1);
        ::setenv("TEKRA_REGISTRY_ROOT", (folder_ / "reg").c_str(), 1);
        if (!tekra::BuildLoadTimeObjects()) return;
        tekra::SetDataDir(folder_.string());
        open_ = tekra::Database().Open(tekra::DBManager::kLibraryFiles) == 1;
    }
    ~BenchLibraryFolder() {
        tekra::CloseDatabaseAtExit();
        tekra::Database().Unload();
        tekra::DestroyLoadTimeObjects();
        // A later folder numbers its files from 1 again.
        tekra::RegisteredFiles().Reset();
        tekra::SetDataDir("");
        std::filesystem::current_path(std::filesystem::temp_directory_path());
        std::filesystem::remove_all(folder_);
    }
    BenchLibraryFolder(const BenchLibraryFolder&) = delete;
    BenchLibraryFolder& operator=(const BenchLibraryFolder&) = delete;

    // True when the load-time objects are built and the session is open.
    bool Open() const { return open_; }
    const std::filesystem::path& Path() const { return folder_; }

  private:
    std::filesystem::path folder_;
    bool open_ = false;
};
