// Procedure codes looked up in the registered procedure-code file.
#include <gtest/gtest.h>

#include "QN_TEKRA/data/DBManager.h"
#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/records/host/AdaCode.h"
#include "QN_TEKRA/records/host/LoadSequence.h"
#include "QN_TEKRA/records/host/SystemData.h"
#include "platform/window/messagebox.h"
#include "tests/support/load_fixture.h"

namespace {

using namespace tekra;

class AdaRecordTest : public recordstest::LoadedTest {
  protected:
    // The data directory is pointed at the fixture's directory before the library files are
    // opened, and the procedure-code file handle is then cached for AddCode and for the identity
    // check in the first test.
    void SetUp() override {
        LoadedTest::SetUp();
        platform::Headless().Clear();
        SetDataDir(Dir());
        ASSERT_EQ(Database().Open(DBManager::kLibraryFiles), 1);
        file_ = HostDBFile(HostFile::AdaCptTransactionCode);
        ASSERT_NE(file_, nullptr);
    }
    void TearDown() override {
        // TearDown also runs after an assertion fails inside SetUp, so the database is closed only
        // if it actually opened. TemplateOption goes back to 0 because new records copy it into
        // their template.
        if (Database().Opened()) CloseDatabaseAtExit();
        Database().Unload();
        SystemData().TemplateOption.SetValue(0);
        SetDataDir("");
        platform::Headless().Clear();
        LoadedTest::TearDown();
    }
    // Adds one procedure-code record to the cached file. The code is streamed into the assertion
    // message so a failed add names its code.
    void AddCode(std::uint32_t code, const char* officeCode, std::uint16_t codeClass) {
        BaseADA record(*file_);
        record.Code.SetValue(code);
        record.OfficeCode = officeCode;
        record.CodeClass.SetValue(codeClass);
        ASSERT_EQ(record.Add(), 1) << code;
    }

    DBFile* file_ = nullptr;
};

// A record built with no file binds to the registered procedure-code file and starts with its
// defaults. Reset restores those defaults rather than zeroing everything, so SubmitToIns returns
// to true after being set false.
TEST_F(AdaRecordTest, ANewRecordAndResetGiveTheDefaults) {
    SystemData().TemplateOption.SetValue(3);
    BaseADA record;  // on the registered file
    EXPECT_EQ(record.File(), file_);
    EXPECT_EQ(record.RecordType(), 5);
    EXPECT_TRUE(record.SubmitToIns.Value());
    EXPECT_FALSE(record.Taxable.Value());
    EXPECT_EQ(record.DateCreated.Serial(), SYSDATE::Today().Serial());
    EXPECT_EQ(record.Code.Style(), 1);
    // The template's first option word comes from the system record.
    EXPECT_EQ(record.Template.Option(0), 3u);
    EXPECT_EQ(record.Template.Option(1), 0u);

    // These fields are set to non-default values so that Reset below has something to undo.
    record.Code.SetValue(111000);
    record.OfficeCode = "PRO";
    record.PrepCode.SetValue(9);
    record.SubmitToIns.SetValue(false);
    record.FeeCount = 4;
    record.Reset();
    EXPECT_EQ(record.Code.Value(), 0u);
    EXPECT_EQ(record.OfficeCode.Format().ToStd(), "");
    EXPECT_EQ(record.PrepCode.Value(), 0);
    EXPECT_TRUE(record.SubmitToIns.Value());
    EXPECT_EQ(record.FeeCount, 0);

    // SetDefaultOffice(274000, 0) stores the number as the code and also turns on IsMedicalCode.
    record.SetDefaultOffice(274000, 0);
    EXPECT_EQ(record.Code.Value(), 274000u);
    EXPECT_TRUE(record.IsMedicalCode.Value());
}

// The packed image is 537 bytes. Numbers are four bytes low byte first: Code sits at 11 and
// SubCode[5] at 35. The office code takes 7 bytes at 39, space-padded to six characters with a
// zero after them.
TEST_F(AdaRecordTest, ARecordRoundTripsAtItsOffsets) {
    BaseADA record(*file_);
    record.Code.SetValue(0x01020304);
    record.SubCode[5].SetValue(0x0A0B0C0D);
    record.OfficeCode = "PRO";
    record.Inactive.SetValue(true);
    record.DescriptorLink.SetValue(0x11223344);
    record.HCPCSPrefix.SetValue('J');
    const DBRec::Image image = record.GetPackedBuffer();
    ASSERT_EQ(image.size(), 537u);
    EXPECT_EQ(GetU32(image.data() + 11), 0x01020304u);
    EXPECT_EQ(GetU32(image.data() + 35), 0x0A0B0C0Du);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data() + 39), 7),
              std::string("PRO   \0", 7));
    // The remaining layout has the HCPCS prefix letter at 328, a 1 at 332, the link at 333, and
    // zeros from 337 to the end of the image.
    EXPECT_EQ(image[309], 1);  // SubmitToIns
    EXPECT_EQ(image[328], 'J');
    EXPECT_EQ(image[332], 1);
    EXPECT_EQ(GetU32(image.data() + 333), 0x11223344u);
    for (std::size_t b = 337; b < image.size(); ++b) ASSERT_EQ(image[b], 0) << b;
}

// Parse first tries the whole text as an office code, case-insensitively, and only then reads it
// as a number. "D1110" therefore gives 274000 rather than 111000. "D1120" matches no office code,
// so it is read numerically as 112000. "DX" matches nothing and leaves the constructor's 42.
TEST_F(AdaRecordTest, ParsingLooksTheWholeTextUpAsAnOfficeCodeFirst) {
    AddCode(274000, "D1110", 2);  // an office code that reads like a number
    AddCode(555000, "PRO", 3);
    struct Case {
        const char* text;
        std::uint32_t value;
    };
    const Case cases[] = {{"D1110", 274000}, {"PRO", 555000},    {"pro", 555000},
                          {"D1120", 112000}, {"1110.5", 111050}, {"DX", 42}};
    for (const Case& c : cases) {
        AdaCode code(42);
        code.Parse(c.text);
        EXPECT_EQ(code.Value(), c.value) << c.text;
    }
    // Parsing text that fails to parse, such as "DX", shows no message box.
    EXPECT_TRUE(platform::Headless().Boxes().empty());
}

// The stored classes 4 and 6 come back as they are. The stored 7 and 0 fall outside one to six and
// give 1, and so does 999900, which has no record.
TEST_F(AdaRecordTest, TheCodeClassComesFromTheFileWithinOneToSix) {
    AddCode(111000, "A", 4);
    AddCode(112000, "B", 7);
    AddCode(113000, "C", 0);
    AddCode(114000, "E", 6);
    EXPECT_EQ(AdaCode(111000).CodeClassFromFile(), 4);
    EXPECT_EQ(AdaCode(112000).CodeClassFromFile(), 1);
    EXPECT_EQ(AdaCode(113000).CodeClassFromFile(), 1);
    EXPECT_EQ(AdaCode(114000).CodeClassFromFile(), 6);
    EXPECT_EQ(AdaCode(999900).CodeClassFromFile(), 1);
    EXPECT_TRUE(platform::Headless().Boxes().empty());
}

}  // namespace
