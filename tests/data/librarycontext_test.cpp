/*
 * Sets nearly every piece of library-wide state, including folders, error and lock settings,
 * office modes, vital-log retry, logon user and a record lock entry. It then checks that a single
 * ResetContext call returns each one to its default. The vital-log hook and the zip file pointer,
 * wired before the test runs, must survive the reset unchanged.
 */
#include "QN_TEKRA/data/LibraryContext.h"

#include <gtest/gtest.h>

#include "QN_TEKRA/data/DBManager.h"
#include "QN_TEKRA/data/EngineCalls.h"
#include "QN_TEKRA/data/ErrorLog.h"
#include "QN_TEKRA/data/NumberVars.h"
#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/data/RecordLocks.h"
#include "QN_TEKRA/data/RecordServices.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/data/Zip.h"

namespace tekra {
namespace {

TEST(LibraryContext, OneResetBringsEveryValueBackAndKeepsTheLoadTimeWiring) {
    const auto hook = Context().vitalLog;
    DBFile* const zipFile = ZipFile();
    Context().suppressLog = 1;
    Context().appName = "A";
    SetDataDir("/data");
    SetProgramDir("/program");
    SetTempDir("/temp");
    SetErrorLogPath("/x/err.log");
    LastIsamError() = 42;
    LockRetries() = 9;
    LockRetryPause() = std::chrono::milliseconds(1);
    CurrentOffice() = 4;
    GroupIndexSetting() = 2;
    MultiOfficeMode() = 1;
    SuppressAutoOpen() = true;
    VitalLogRetry().openTries = 1;
    EngineLogonSetting().userId = "U";
    // AddLockEntry returns 1 once the entry is added; after the reset, Count(1) must read 0 again.
    ASSERT_EQ(RecordLocks().AddLockEntry(1, 128, "NODE"), 1);

    ResetContext();

    EXPECT_EQ(Context().suppressLog, 0);
    EXPECT_EQ(AppName(), kDefaultAppName);
    EXPECT_EQ(GetDataDir(), "");
    EXPECT_EQ(GetProgramDir(), "");
    EXPECT_EQ(GetTempDir(), "");
    EXPECT_EQ(ErrorLogPath(), "");
    EXPECT_EQ(LastIsamError(), 0);
    EXPECT_EQ(LockRetries(), 3);
    EXPECT_EQ(LockRetryPause(), std::chrono::milliseconds(100));
    EXPECT_EQ(CurrentOffice(), 0);
    EXPECT_EQ(GroupIndexSetting(), 0);
    EXPECT_EQ(MultiOfficeMode(), 0);
    EXPECT_FALSE(SuppressAutoOpen());
    EXPECT_EQ(VitalLogRetry().openTries, 50);
    EXPECT_EQ(EngineLogonSetting().userId, "TEKRA");
    // The hook is compared only as set or unset.
    EXPECT_EQ(static_cast<bool>(Context().vitalLog), static_cast<bool>(hook));
    EXPECT_EQ(ZipFile(), zipFile);
    EXPECT_EQ(RecordLocks().Count(1), 0);
}

}  // namespace
}  // namespace tekra
