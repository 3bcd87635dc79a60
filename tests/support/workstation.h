#pragma once
// Another workstation on the same data folder, to write or read records or
// to hold a record's lock while the code under test runs:
// - `AsAnotherWorkstation`: the test process itself, beside the host driver
//   (which runs the library in a process of its own);
// - `AnotherWorkstationProcess`: a forked child, beside the library run by
//   the test process.
//
// Header only: the programs that use it link the record classes; the
// support library links only the platform.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

#include "QN_TEKRA/data/DBManager.h"
#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/data/RecordLocks.h"
#include "QN_TEKRA/records/host/LoadSequence.h"
#include "QN_TEKRA/records/payments/VisanetTransLib.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"
#include "platform/os/paths.h"
#include "tests/support/hostrun.h"
#include "tests/support/testsupport.h"

namespace testsupport {

// While it lives, a lock that another workstation holds is retried with a
// 1 ms pause (the retries still count as many attempts); the pause it found
// is put back at the end.
class ShortLockPauses {
  public:
    ShortLockPauses() { tekra::LockRetryPause() = std::chrono::milliseconds(1); }
    ~ShortLockPauses() { tekra::LockRetryPause() = kept_; }
    ShortLockPauses(const ShortLockPauses&) = delete;
    ShortLockPauses& operator=(const ShortLockPauses&) = delete;

  private:
    std::chrono::milliseconds kept_ = tekra::LockRetryPause();
};

// Builds the load-time objects, opens the library files of `dataFolder` as a
// workstation of the installation in `scratch` does, runs `use`, then closes
// the files and takes the objects down again; the environment is restored.
template <class Use>
void AsAnotherWorkstation(const HostScratch& scratch, const std::string& dataFolder, Use&& use) {
    EnvValue registry("TEKRA_REGISTRY_ROOT", scratch.Registry());
    EnvValue user("XDG_CONFIG_HOME", scratch.AppData());
    EnvValue common(platform::kCommonAppDataSetting, scratch.root + "/common");
    tekra::RegisteredFiles().Reset();
    ASSERT_TRUE(tekra::BuildLoadTimeObjects());
    tekra::SetDataDir(dataFolder);
    ASSERT_EQ(tekra::Database().Open(tekra::DBManager::kLibraryFiles), 1);
    use();
    tekra::CloseDatabaseAtExit();
    tekra::Database().Unload();
    tekra::SetDataDir("");
    tekra::DestroyLoadTimeObjects();
    tekra::RegisteredFiles().Reset();
}

namespace detail {
// Ends the test process's engine session (before the fork).
struct EndEngineSession {
    EndEngineSession() { tekra::CloseDatabaseAtExit(); }
};
}  // namespace detail

// A child process that opens the library files of the current data folder
// with an engine of its own (it exits 1 when it cannot) and runs `body`.
// Each side needs an engine and open files of its own: the test's session
// ends before the fork, and the test opens it again when it needs it.
class AnotherWorkstationProcess : private detail::EndEngineSession, public ChildProcess {
  public:
    explicit AnotherWorkstationProcess(Body body)
        : ChildProcess([body = std::move(body)](ChildProcess& self) {
              if (tekra::Database().Open(tekra::DBManager::kLibraryFiles) != 1) return 1;
              return body(self);
          }) {}
};

// The body of an `AnotherWorkstationProcess` that holds the lock of the
// United States transaction of linked id `linked`: it says 'x' once it
// holds it and lets go when told. It exits 2 when there is no such record,
// 3 when its lock is not held.
inline ChildProcess::Body HoldUsTransaction(std::uint32_t linked) {
    return [linked](ChildProcess& self) {
        tekra::DBFile& file = *tekra::HostDBFile(tekra::HostFile::CreditcardTransaction);
        tekra::BaseVISANETTRANS_LIB holder(file);
        if (holder.FindByValues(*tekra::IndexNamed(file, "LINKED TRANS ID"), false, {linked}) <= 0)
            return 2;
        if (holder.LockHeld() != 1) return 3;
        self.TellParent();
        self.HearParent();
        return 0;
    };
}

}  // namespace testsupport
