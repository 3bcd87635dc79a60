#pragma once
// The load-time objects built, the engine session open on the test's folder
// and the system counter record open there ("system.dat"), for record
// classes that add, read and number records in real files. The registry
// store lies in the test's folder (the settings folders of `LoadedTest`).
#include <gtest/gtest.h>

#include "QN_TEKRA/data/DBManager.h"
#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/records/host/LoadSequence.h"
#include "QN_TEKRA/records/host/SystemData.h"
#include "platform/window/messagebox.h"
#include "tests/support/load_fixture.h"

namespace recordstest {

inline int OpenSystemCounters() {
    const auto fields = tekra::SystemDataFields();
    return tekra::SystemData().OpenSystemData("system.dat", fields.data(),
                                              static_cast<std::int32_t>(fields.size()),
                                              tekra::kSystemDataRecordLength, 0, 0);
}

class HostFilesTest : public LoadedTest {
  protected:
    void SetUp() override {
        LoadedTest::SetUp();
        platform::Headless().Clear();
        tekra::SetDataDir(Dir());
        ASSERT_EQ(tekra::Database().Open(tekra::DBManager::kLibraryFiles), 1);
        ASSERT_EQ(OpenSystemCounters(), 1);
    }
    void TearDown() override {
        if (tekra::Database().Opened()) tekra::CloseDatabaseAtExit();
        tekra::Database().Unload();
        tekra::SystemData().Close();
        tekra::ResetContext();
        platform::Headless().Clear();
        LoadedTest::TearDown();
    }
};

}  // namespace recordstest
