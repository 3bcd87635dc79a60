/*
 * Checks what building the load-time objects produces: each of the 97 host files is registered in
 * table order, with its data and key file numbers, names, field counts and catalogue values
 * matching kHostFiles. Further tests spot-check single files, confirm CompletedClaim copies
 * Claim's columns but has links and indexes of its own, and check the order of the other load-time
 * objects. They also check that unloading runs in exact reverse and that the objects can be built
 * again with the same numbers. LoadSettingsTest covers copying the settings file and reading the
 * card-reader flag from it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "QN_TEKRA/data/Zip.h"
#include "QN_TEKRA/records/host/ConversionState.h"
#include "QN_TEKRA/records/host/LoadSequence.h"
#include "QN_TEKRA/records/payments/CardReaderSettings.h"
#include "QN_TEKRA/records/schema/HostSchema.h"
#include "tests/support/load_fixture.h"

namespace {

using namespace tekra;

// Turns null table strings into "" so they can be tested for emptiness and compared with
// EXPECT_STREQ.
const char* Text(const char* text) {
    return text ? text : "";
}

// Parses "first-last" or a single number: "1-8" gives {1, 8} and "391" gives {391, 391}. std::stoi
// throws on text that is not a number.
std::pair<int, int> NumberRange(const char* numbers) {
    const std::string text = numbers;
    const auto dash = text.find('-');
    if (dash == std::string::npos) return {std::stoi(text), std::stoi(text)};
    return {std::stoi(text.substr(0, dash)), std::stoi(text.substr(dash + 1))};
}

using LoadSequenceTest = recordstest::LoadedTest;

TEST_F(LoadSequenceTest, RegistersEveryFileInTableOrderWithItsNumbersNamesAndForm) {
    ASSERT_EQ(RegisteredFiles().Count(), kHostFileCount);
    EXPECT_EQ(kHostFileCount, 97);
    EXPECT_EQ(RegisteredFiles().NextFileNumber(), 548);
    int indexes = 0;
    for (int i = 0; i < kHostFileCount; ++i) {
        const HostFileSpec& spec = kHostFiles[i];
        DBFile* file = RegisteredFiles().At(i);
        ASSERT_EQ(file, HostDBFile(static_cast<HostFile>(i))) << i;
        const FileDescriptor& d = file->Descriptor();
        SCOPED_TRACE(d.recordName);
        // The data file takes the first number, and the keys take the numbers after it: "1-8"
        // means data file 1, keys 2 to 8, and seven indexes.
        const auto [first, last] = NumberRange(spec.numbers);
        EXPECT_EQ(d.dataFileNumber, first);
        EXPECT_EQ(last - first, d.indexCount);
        for (int k = 0; k < d.indexCount; ++k) {
            EXPECT_EQ(file->Indexes()[k].keyFileNumber, first + 1 + k);
            EXPECT_EQ(d.keyFileNumbers[static_cast<std::size_t>(k)], first + 1 + k);
        }
        indexes += d.indexCount;
        EXPECT_EQ(file->FieldCount(), spec.fieldCount);
        EXPECT_EQ(file->RecordType(), spec.recordType);
        // A null or empty name in the table falls back to the descriptor's record name.
        const char* display = *Text(spec.displayName) ? spec.displayName : d.recordName;
        const char* shortName = *Text(spec.shortName) ? spec.shortName : d.recordName;
        EXPECT_STREQ(file->DisplayName().GetText(), display);
        EXPECT_STREQ(file->ShortName().GetText(), shortName);
        // Only full files use their own catalogue values and have the first index as the primary
        // one; the other forms expect fixed values.
        switch (spec.form) {
            case HostFileForm::kFull:
                EXPECT_EQ(file->CatalogueValue(), spec.catalogueValue);
                EXPECT_EQ(file->CatalogueFlag(), spec.catalogueFlag);
                EXPECT_EQ(file->PrimaryIndex(), file->Indexes());
                break;
            case HostFileForm::kPhoneRec:
                EXPECT_EQ(file->CatalogueValue(), 2);
                EXPECT_EQ(file->CatalogueFlag(), 0);
                EXPECT_EQ(file->PrimaryIndex(), nullptr);
                break;
            case HostFileForm::kTyped:
            case HostFileForm::kPlain:
                EXPECT_EQ(file->CatalogueValue(), 2);
                EXPECT_EQ(file->CatalogueFlag(), 1);
                EXPECT_STREQ(file->DisplayName().GetText(), d.recordName);
                break;
        }
        EXPECT_EQ(d.openFlag, 0);
    }
    // The 97 data files and 450 key files use numbers 1 to 547, which is why the next free number
    // is 548.
    EXPECT_EQ(indexes, 450);
}

TEST_F(LoadSequenceTest, FormsAndSpotChecksOfTheTable) {
    int forms[4] = {};
    // The four form counts add up to the 97 files: 68 + 1 + 15 + 13.
    for (int i = 0; i < kHostFileCount; ++i) ++forms[static_cast<int>(kHostFiles[i].form)];
    EXPECT_EQ(forms[static_cast<int>(HostFileForm::kFull)], 68);
    EXPECT_EQ(forms[static_cast<int>(HostFileForm::kPhoneRec)], 1);
    EXPECT_EQ(forms[static_cast<int>(HostFileForm::kTyped)], 15);
    EXPECT_EQ(forms[static_cast<int>(HostFileForm::kPlain)], 13);

    const FileDescriptor& cc = HostDBFile(HostFile::CreditcardTransaction)->Descriptor();
    EXPECT_EQ(cc.dataFileNumber, 1);
    // Matches the numbering rule: data file 1, so key 7 (index 6) is file 8.
    EXPECT_EQ(cc.keyFileNumbers[6], 8);
    EXPECT_STREQ(cc.dataFileName, "CCtrans.dat");
    EXPECT_EQ(cc.recordLength, 505);
    const FileDescriptor& visa = HostDBFile(HostFile::VisanetTransaction)->Descriptor();
    EXPECT_EQ(visa.dataFileNumber, 541);
    EXPECT_EQ(visa.keyFileNumbers[5], 547);
    const FileDescriptor& schedule = HostDBFile(HostFile::Schedule)->Descriptor();
    EXPECT_EQ(schedule.dataFileNumber, 391);
    EXPECT_STREQ(schedule.dataFileName, "sched.dat");
    // Schedule has a data file name but no index name; ScheduleHist below has neither.
    EXPECT_EQ(schedule.indexFileName, nullptr);
    const FileDescriptor& history = HostDBFile(HostFile::ScheduleHist)->Descriptor();
    EXPECT_EQ(history.dataFileNumber, 392);
    EXPECT_EQ(history.dataFileName, nullptr);
    EXPECT_EQ(history.indexFileName, nullptr);
    EXPECT_STREQ(HostDBFile(HostFile::Claim)->DisplayName().GetText(), "CLAIM");
    EXPECT_STREQ(HostDBFile(HostFile::Claim)->ShortName().GetText(), "CLAIM");
    EXPECT_STREQ(HostDBFile(HostFile::AdaFeeCode)->ShortName().GetText(), "ADAFEE");
    const FileDescriptor& phones = HostDBFile(HostFile::Phonerec)->Descriptor();
    EXPECT_EQ(phones.idBlock[1], 11);
    EXPECT_EQ(phones.idBlock[3], 3706);
    EXPECT_EQ(ZipFile(), HostDBFile(HostFile::ZipCode));
}

TEST_F(LoadSequenceTest, CompletedClaimSharesClaimsStaticColumnsWithLinksOfItsOwn) {
    DBFile& claim = *HostDBFile(HostFile::Claim);
    DBFile& completed = *HostDBFile(HostFile::CompletedClaim);
    ASSERT_EQ(completed.FieldCount(), 141);
    ASSERT_EQ(claim.FieldCount(), 141);
    EXPECT_EQ(completed.RecordType(), 7);
    EXPECT_EQ(completed.Descriptor().recordLength, claim.Descriptor().recordLength);
    // Every static column must match field by field; only the links array is expected to be a
    // separate copy.
    for (int i = 0; i < 141; ++i) {
        const FieldDefinition& a = claim.Fields()[i];
        const FieldDefinition& b = completed.Fields()[i];
        EXPECT_EQ(a.fieldId, b.fieldId);
        EXPECT_EQ(a.recordOffset, b.recordOffset);
        EXPECT_EQ(a.width, b.width);
        EXPECT_STREQ(Text(a.memberName), Text(b.memberName));
        EXPECT_EQ(a.typeCode, b.typeCode);
        EXPECT_STREQ(Text(a.displayName), Text(b.displayName));
        // The same four links (and one child relation each), made anew.
        EXPECT_EQ(b.linkCount, a.linkCount);
        if (b.linkCount > 0) {
            EXPECT_NE(b.links, a.links);
        }
    }
    // Its indexes are its own.
    EXPECT_NE(completed.Indexes(), claim.Indexes());
    EXPECT_EQ(completed.Descriptor().indexCount, 7);
}

TEST_F(LoadSequenceTest, OtherObjectsTakeTheirPlacesAndUnloadRunsInReverse) {
    const std::vector<std::string> steps = LoadedSteps();
    // Gives a step's position in the load order, or steps.size() when the name is missing.
    auto at = [&](const std::string& name) {
        return std::find(steps.begin(), steps.end(), name) - steps.begin();
    };
    EXPECT_EQ(at("card-reader flag"), 0);
    EXPECT_EQ(at("conversion state"), 1);
    EXPECT_EQ(at("file CREDITCARD TRANSACTION"), 2);
    EXPECT_EQ(at("database session"), at("file ADA_FEE_CODE") + 1);
    EXPECT_EQ(at("SYSTEMDATA"), at("database session") + 1);
    EXPECT_EQ(at("two dates"), at("SYSTEMDATA") + 1);
    EXPECT_EQ(at("file PHONEREC"), at("two dates") + 1);
    EXPECT_EQ(at("current user"), at("file USERINFO") + 1);
    EXPECT_EQ(at("file ZIP CODE"), at("current user") + 1);
    const std::vector<std::string> tail(steps.end() - 10, steps.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"file VISANET TRANSACTION", "DiscountFile",
                                              "OverrideAccessFile", "string map", "PaymentSettings",
                                              "frame texts", "CQN_TEKRAApp", "zip cache",
                                              "practice cache", "scheduler rooms cache"}));
    // The 97 file registrations plus 15 other load-time objects.
    EXPECT_EQ(steps.size(), 97u + 15u);

    EXPECT_FALSE(ConversionUtility().Initialized);
    EXPECT_TRUE(ConversionUtility().OldDataPath.empty());
    EXPECT_TRUE(ConversionUtility().NewDataPath.empty());
    ASSERT_NE(CurrentUserRecord(), nullptr);
    EXPECT_EQ(CurrentUserRecord()->File(), HostDBFile(HostFile::Userinfo));
    ASSERT_NE(LoadTimeDates(), nullptr);
    EXPECT_EQ((*LoadTimeDates())[0].Serial(), 0);
    EXPECT_EQ((*LoadTimeDates())[1].Serial(), 0);
    EXPECT_TRUE(LibraryStringMap()->empty());
    for (const String& text : *FrameTexts()) EXPECT_STREQ(text.GetText(), "");
    EXPECT_NE(PracticeCache(), nullptr);
    EXPECT_NE(SchedulerRoomsCache(), nullptr);

    // A second build is refused and changes nothing.
    EXPECT_FALSE(BuildLoadTimeObjects());
    EXPECT_EQ(RegisteredFiles().Count(), kHostFileCount);

    DestroyLoadTimeObjects();
    std::vector<std::string> reversed(steps.rbegin(), steps.rend());
    // Unloading must visit the same steps in exactly the reverse order.
    EXPECT_EQ(UnloadedSteps(), reversed);
    EXPECT_EQ(RegisteredFiles().Count(), 0);
    EXPECT_EQ(HostDBFile(HostFile::Merchant), nullptr);
    EXPECT_EQ(ZipFile(), nullptr);
    // Unloading also clears the numbers stored back into the static tables.
    EXPECT_EQ(kHostFiles[0].descriptor->dataFileNumber, 0);

    // Built again, the files take the same numbers.
    RegisteredFiles().Reset();
    ASSERT_TRUE(BuildLoadTimeObjects());
    EXPECT_EQ(HostDBFile(HostFile::VisanetTransaction)->Descriptor().dataFileNumber, 541);
}

}  // namespace

namespace {

// Each test starts with an empty registry and a common settings file that sets DoNotUseWts=1;
// TearDown destroys the objects so that the next build is not refused.
class LoadSettingsTest : public recordstest::SettingsFolderTest {
  protected:
    void SetUp() override {
        SettingsFolderTest::SetUp();
        tekra::RegisteredFiles().Reset();
        ASSERT_TRUE(platform::CreateFolderPath(PathOf("common/Calvora/Velmor")));
        testsupport::WriteFileBytes(CommonIni(), "[Card Reader]\r\nDoNotUseWts=1\r\n");
    }
    void TearDown() override {
        tekra::DestroyLoadTimeObjects();
        tekra::RegisteredFiles().Reset();
        SettingsFolderTest::TearDown();
    }
};

TEST_F(LoadSettingsTest, TheLoadCopiesTheSettingsFileAndReadsTheCardReaderFlag) {
    ASSERT_TRUE(tekra::BuildLoadTimeObjects());
    EXPECT_TRUE(CardSwiper::GetDoNotUseWts(false));
    // The load copies the common settings file into the user settings file byte for byte.
    EXPECT_EQ(testsupport::ReadFileBytes(UserIni()), "[Card Reader]\r\nDoNotUseWts=1\r\n");
    tekra::DestroyLoadTimeObjects();
    // Destroying the load-time objects clears the flag again.
    EXPECT_FALSE(CardSwiper::GetDoNotUseWts(false));
}

TEST_F(LoadSettingsTest, AnUnusableSettingsFolderLeavesTheFlagClearAndTheLoadGoesOn) {
    // XDG_CONFIG_HOME points at an ordinary file, so no settings folder can be made under it; the
    // load still has to register every host file.
    testsupport::WriteFileBytes(PathOf("blocked"), "x");
    recordstest::EnvValue user("XDG_CONFIG_HOME", PathOf("blocked"));
    ASSERT_TRUE(tekra::BuildLoadTimeObjects());
    EXPECT_FALSE(CardSwiper::GetDoNotUseWts(false));
    EXPECT_EQ(tekra::RegisteredFiles().Count(), tekra::kHostFileCount);
}

}  // namespace
