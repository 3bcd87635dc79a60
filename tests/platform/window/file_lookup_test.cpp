// Finding an existing file whatever the case of its name, and the failure
// code of a file-open dialog.
#include <gtest/gtest.h>

#include "platform/os/paths.h"
#include "platform/window/headless.h"
#include "platform/window/messagebox.h"
#include "platform/window/uibackend.h"
#include "tests/support/testsupport.h"

namespace {

using namespace platform;

// TempDirTest supplies a fresh folder per case, and PathOf names a file inside it.
class FileLookupTest : public testsupport::TempDirTest {};

TEST_F(FileLookupTest, AnExistingFileIsFoundWhateverTheCaseOfItsName) {
    testsupport::WriteFileBytes(PathOf("GTTrans.dat"), "x");
    // A name that differs from the written file only in case resolves to that file's actual
    // spelling.
    EXPECT_EQ(FindExistingFileNoCase(PathOf("GTtrans.dat")), PathOf("GTTrans.dat"));
    EXPECT_EQ(FindExistingFileNoCase(PathOf("GTTrans.dat")), PathOf("GTTrans.dat"));
    // When nothing matches, or the folder itself is missing, the path comes back unchanged rather
    // than empty.
    EXPECT_EQ(FindExistingFileNoCase(PathOf("Missing.ini")), PathOf("Missing.ini"));
    EXPECT_EQ(FindExistingFileNoCase(PathOf("nofolder/x.ini")), PathOf("nofolder/x.ini"));
    // A bare name is matched against the current folder, which must be the fixture's folder for
    // the written file to be found.
    EXPECT_EQ(FindExistingFileNoCase("gttrans.DAT"), "GTTrans.dat")
        << "relative to the current folder";
    EXPECT_EQ(FindExistingFileNoCase(""), "");
}

TEST_F(FileLookupTest, AFailedFileDialogReportsItsCodeAndTheNextStartsClean) {
    Headless().Clear();
    // The failure is armed for one dialog only, so the second call below sees no code.
    Headless().FailNextFileDialog(0x3003);
    FileOpenRequest request;
    request.title = "Open Settings File";
    std::string chosen = "unchanged";
    EXPECT_FALSE(GetOpenFileName(request, chosen));
    EXPECT_EQ(chosen, "unchanged");
    // The record shows the code in decimal, since 0x3003 is 12291, as a box answered with
    // IDCANCEL.
    EXPECT_EQ(CommDlgExtendedError(), 0x3003u);
    const auto record = Headless().Record();
    ASSERT_EQ(record.size(), 1u);
    EXPECT_EQ(record[0].text, "error 12291");
    EXPECT_EQ(record[0].result, IDCANCEL);

    EXPECT_FALSE(GetOpenFileName(request, chosen)) << "no step: cancelled";
    // With no failure armed and no script step, the dialog is just cancelled, and the extended
    // error goes back to zero.
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    Headless().Clear();
}

}  // namespace
