// What the host record classes add to the record pattern: record types and
// ids, the user record's rights and new-user defaults, the provider's name
// texts and new-record defaults, the practice record and its cache, the ZIP
// texts, the 64-bit field, and the diagnosis, pharmacy, referring-doctor and
// code-link records.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "QN_TEKRA/data/DWLVar.h"
#include "QN_TEKRA/data/TimeOfDay.h"
#include "QN_TEKRA/data/Zip.h"
#include "QN_TEKRA/records/host/CodeReferences.h"
#include "QN_TEKRA/records/host/Dentist.h"
#include "QN_TEKRA/records/host/GroupUserInfo.h"
#include "QN_TEKRA/records/host/HostFieldRecord.h"
#include "QN_TEKRA/records/host/Practice.h"
#include "QN_TEKRA/records/host/ReferenceRecords.h"
#include "QN_TEKRA/records/schema/HostSchema.h"
#include "platform/os/registry.h"
#include "tests/records/host/host_files_fixture.h"

namespace {

using namespace tekra;

// Tests the host record classes against the fixture's host files. Each test builds records, adds
// them or finds them through named indexes, and checks the values the classes fill in or derive.
// SetUp and TearDown both put the current office back to 1. TearDown also clears the held practice
// record and the slot rate, so a test that moves the office or holds a practice does not leak into
// the next test. Id counters live in SystemData and are shared by every record of a type, so id
// tests read the counter after each AssignNewId and compare.
class HostRecordClassesTest : public recordstest::HostFilesTest {
  protected:
    void SetUp() override {
        HostFilesTest::SetUp();
        CurrentOffice() = 1;
        // The provider-hours test reads practice hours that are stored as slots, and this rate is
        // what turns those slots back into HHMM times.
        SetSlotUnitsPerHour(4);
    }
    void TearDown() override {
        // Tests hold practice records that live on their own stack, so the held pointer must be
        // cleared before that record goes out of scope.
        SetHeldPracticeRecord(nullptr);
        SetSlotUnitsPerHour(0);
        CurrentOffice() = 1;
        HostFilesTest::TearDown();
    }
    // Dereferences the lookup directly, so every name passed in must be an index that the file
    // defines.
    static const IndexDefinition& Index(HostFile file, const char* name) {
        return *IndexNamed(*HostDBFile(file), name);
    }
    // ASSERT_EQ in a void helper ends only this helper on failure, not the calling test. Each Add
    // in these tests is followed by UnlockRecord before the record is read elsewhere.
    static void AddBook(std::uint16_t office, std::uint16_t id, bool editable) {
        BaseSCHEDULERBOOK book;
        book.SetId(id);
        book.OfficeId.SetValue(office);
        book.Title = "Book";
        book.Editable.SetValue(editable);
        ASSERT_EQ(book.Add(), 1);
        book.UnlockRecord();
    }
};

TEST_F(HostRecordClassesTest, RecordTypesAndIdCounters) {
    BaseADAFEE fee;
    // An instance reports 0 while its file reports 36, so a record's own type and its file's type
    // are separate values.
    EXPECT_EQ(fee.RecordType(), 0);
    EXPECT_EQ(fee.File()->RecordType(), 36);
    BaseSCHEDULERBOOK book;
    book.AssignNewId();
    const std::uint16_t first = book.Id.Value();
    book.AssignNewId();
    // Each assignment takes the counter's value and moves it on by one. If first is 5, the second
    // call gives 6 and leaves the counter at 7.
    EXPECT_EQ(book.Id.Value(), first + 1);
    EXPECT_EQ(GetU16(SystemData().CounterAt(kSchedulerBookCounter)), first + 2);
    BaseWEBSITE site;
    site.AssignNewId();
    const std::uint32_t siteId = site.ID.Value();
    site.AssignNewId();
    EXPECT_EQ(site.ID.Value(), siteId + 1);
    EXPECT_EQ(GetU32(SystemData().CounterAt(kWebsiteCounter)), siteId + 2);
    // SetId writes the id directly; the counter was already checked above, before this call.
    site.SetId(40);
    EXPECT_EQ(site.ID.Value(), 40u);
    EXPECT_EQ(book.RecordType(), 53);
    EXPECT_EQ(site.RecordType(), 19);
}

TEST_F(HostRecordClassesTest, SchedulerBooksPickTheirIndexByRegion) {
    BaseSCHEDULERBOOK book;
    CurrentOffice() = 7;
    book.SetId(12);
    // SetId also fills RegionId with 100 and OfficeId with the current office, 7.
    EXPECT_EQ(book.RegionId.Value(), 100);
    EXPECT_EQ(book.OfficeId.Value(), 7);
    EXPECT_EQ(book.IsDescriptionBlank(), 1);
    const IndexDefinition* indexes = book.File()->Indexes();
    struct Case {
        int index;
        std::uint16_t region;
        int picked;
        std::uint16_t effective;
    };
    GroupIndexSetting() = 100;
    // Each case is {index, region, picked, effective}. With the group setting at 100, index 0 with
    // region 0 stays on index 0, region 5 moves it to index 1, and region 0xFFFF also picks index
    // 1 but reports 100, the group setting, as the effective region.
    const Case cases[] = {{0, 0, 0, 0}, {1, 0, 0, 0},        {0, 5, 1, 5},       {2, 5, 3, 5},
                          {3, 0, 2, 0}, {0, 0xFFFF, 1, 100}, {2, 0xFFFF, 3, 100}};
    for (const Case& c : cases) {
        const RegionIndex mapped = book.MapIndexForRegion(indexes[c.index], c.region);
        EXPECT_EQ(mapped.index, &indexes[c.picked]) << c.index << "/" << c.region;
        EXPECT_EQ(mapped.region, c.effective);
    }
    GroupIndexSetting() = 0;
    // With the group setting at 0, the one-argument overload sends index 1 back to index 0.
    EXPECT_EQ(&book.MapIndexForRegion(indexes[1]), &indexes[0]);
}

TEST_F(HostRecordClassesTest, NewUsersTakeTheirRightsNameAndPasswordFromTheSettings) {
    // Office 1 gets editable book 1 and read-only books 2 and 3, and office 2 gets book 4. The
    // default-book cases below depend on this layout.
    AddBook(1, 1, true);
    AddBook(1, 2, false);
    AddBook(1, 3, false);
    AddBook(2, 4, false);

    BaseGROUPUSERINFO constructed;
    // A constructed record holds '0' in the last security byte and has no new-user flag. Defaults
    // are applied only by InitNewRecord.
    EXPECT_EQ(constructed.SecuritySettings[24].Value(), '0');
    EXPECT_EQ(constructed.NewUserFlag, 0);

    BaseGROUPUSERINFO user;
    user.NewUserFlag = 1;
    EXPECT_EQ(user.InitNewRecord(), 1);
    // With no settings stored, the name and the password both take the same built-in text.
    EXPECT_STREQ(user.Name.GetText(), "WCQQCZ ");
    EXPECT_STREQ(user.Password.GetText(), "WCQQCZ ");
    for (const CharVar& c : user.SecuritySettings) EXPECT_EQ(c.Value(), static_cast<char>(0xFF));
    // Book 1 is editable and is passed over, so office 1's default is book 2.
    EXPECT_EQ(user.DefaultBook.Value(), 2);
    // The password is stored enciphered.
    std::vector<unsigned char> image(static_cast<std::size_t>(user.RecordLength()), 0);
    user.Pack(image.data());
    // Byte 23 of the packed image is the password marker. The text is then found once, at offset
    // 15, which means the password bytes differ from the clear name.
    EXPECT_EQ(image[23], PasswordVar::kMarker);
    const std::string packed(image.begin(), image.end());
    EXPECT_EQ(packed.find("WCQQCZ"), 15u);
    EXPECT_EQ(packed.find("WCQQCZ", 16), std::string::npos) << "only the name is in clear";

    // Copies carry the flag; a user without it gets no rights.
    BaseGROUPUSERINFO copy;
    copy.AssignRecord(user);
    // AssignRecord carries NewUserFlag, so a copy of a new user is also initialised as a new user.
    EXPECT_EQ(copy.NewUserFlag, 1);
    BaseGROUPUSERINFO plain;
    plain.Name = "ANN";
    CurrentOffice() = 2;
    plain.InitNewRecord();
    // Without the flag, InitNewRecord keeps the typed name and leaves the rights at zero, but it
    // still picks a default book: book 4 in office 2.
    EXPECT_STREQ(plain.Name.GetText(), "ANN");
    EXPECT_EQ(plain.SecuritySettings[0].Value(), 0);
    EXPECT_EQ(plain.DefaultBook.Value(), 4);
    CurrentOffice() = 3;  // no books: none
    plain.InitNewRecord();
    EXPECT_EQ(plain.DefaultBook.Value(), 0);

    // The settings replace the built-in name and password.
    ASSERT_EQ(platform::RegCreateKey(platform::HKEY_LOCAL_MACHINE, kNewUserKeyPath),
              platform::RegStatus::Ok);
    const char name[] = "ADMIN";
    // sizeof includes the terminating zero, so the stored string is terminated.
    platform::RegSetValue(platform::HKEY_LOCAL_MACHINE, kNewUserKeyPath, kNewUserNameValue,
                          platform::REG_SZ, name, sizeof name);
    PasswordVar secret("s3cret");
    unsigned char stored[PasswordVar::kStoredLength];
    // The password value is written in the record's stored form as REG_BINARY. This is the only
    // form that InitNewRecord reads back as "s3cret".
    secret.ToRecord(stored, sizeof stored);
    platform::RegSetValue(platform::HKEY_LOCAL_MACHINE, kNewUserKeyPath, kNewUserPasswordValue,
                          platform::REG_BINARY, stored, sizeof stored);
    CurrentOffice() = 1;
    BaseGROUPUSERINFO admin;
    admin.NewUserFlag = 1;
    admin.InitNewRecord();
    EXPECT_STREQ(admin.Name.GetText(), "ADMIN");
    EXPECT_STREQ(admin.Password.GetText(), "s3cret");
    // A plain-text password value is not taken.
    platform::RegSetValue(platform::HKEY_LOCAL_MACHINE, kNewUserKeyPath, kNewUserPasswordValue,
                          platform::REG_SZ, "plain", 6);
    // A REG_SZ password value is ignored, and NewUserPassword falls back to the built-in text.
    EXPECT_EQ(NewUserPassword(), "WCQQCZ ");
}

TEST_F(HostRecordClassesTest, UserRecordsStayAndRightsEndAt199) {
    BaseGROUPUSERINFO user;
    user.AssignNewId();
    user.AssignNewId();
    ASSERT_NE(user.Id.Value(), 0u);
    user.Name = "ANN";
    ASSERT_EQ(user.Add(), 1);
    // Delete returns 0 for user records, and the ID lookup below shows that the record is still in
    // the file.
    EXPECT_EQ(user.Delete(), 0);
    BaseGROUPUSERINFO found;
    found.Id.SetValue(user.Id.Value());
    EXPECT_EQ(found.FindUnlocked(Index(HostFile::Userinfo, "ID")), 1);
    EXPECT_EQ(found.UserNameText().ToStd(), "ANN");
    found.Name = "";
    // An empty name is shown as "<BLANK>".
    EXPECT_EQ(found.UserNameText().ToStd(), "<BLANK>");

    for (CharVar& c : found.SecuritySettings) c.SetValue(0);
    // Right n is bit n%8 of byte n/8. So 199 is byte 24, bit 7 (0x80), and 2 is byte 0, bit 2
    // (0x04).
    found.SecuritySettings[24].SetValue(static_cast<char>(0x80));  // right 199
    found.SecuritySettings[0].SetValue(0x04);                      // right 2
    struct Case {
        int right;
        int held;
    };
    // 200 lies past the last right-bearing byte, and -1 and 100000 are out of range too; all three
    // report 0, as does the unset right 198.
    for (const Case& c : {Case{199, 1}, Case{200, 0}, Case{2, 1}, Case{3, 0}, Case{198, 0},
                          Case{-1, 0}, Case{100000, 0}})
        EXPECT_EQ(found.HasRight(c.right), c.held) << c.right;
    found.Id.SetValue(0);  // no user: every right (nothing here gates on it)
    EXPECT_EQ(found.HasRight(5), 1);
    EXPECT_EQ(found.HasRight(250), 1);

    // This record never got an id. It shows "TASKMAN" as itself and any other name as "UNKNOWN".
    BaseGROUPUSERINFO none;
    none.Name = "TASKMAN";
    EXPECT_EQ(none.UserNameText().ToStd(), "TASKMAN");
    none.Name = "ANN";
    EXPECT_EQ(none.UserNameText().ToStd(), "UNKNOWN");
    ASSERT_NE(CurrentUser(), nullptr);
    // The fixture sets up a current user whose record belongs to the Userinfo file.
    EXPECT_EQ(CurrentUser()->File(), HostDBFile(HostFile::Userinfo));
}

TEST_F(HostRecordClassesTest, ProviderNameTexts) {
    struct Case {
        const char* middle;
        int mode;
        const char* text;
    };
    // Modes 0–4 arrange the first name, last name, title and degree. Mode 9 falls back to the
    // mode-0 text. A middle name shows only as its initial and a period, "B.".
    const Case cases[] = {
        {"", 0, "Ann Lee"},        {"", 1, "Lee, Ann"},         {"", 2, "Dr. Ann Lee"},
        {"", 3, "Ann Lee, DDS"},   {"", 4, "Dr. Ann Lee, DDS"}, {"", 9, "Ann Lee"},
        {"Beth", 0, "Ann B. Lee"}, {"Beth", 1, "Lee, Ann B."},  {"Beth", 4, "Dr. Ann B. Lee, DDS"},
    };
    BaseDENTIST provider;
    provider.Firstname = "Ann";
    provider.Lastname = "Lee";
    provider.Title = "Dr.";
    provider.Degree = "DDS";
    for (const Case& c : cases) {
        provider.Middlename = c.middle;
        EXPECT_EQ(provider.NameText(c.mode).ToStd(), c.text) << c.middle << " " << c.mode;
    }
    provider.Title = "";
    provider.Degree = "";
    provider.Middlename = "";
    // With title and degree empty, mode 4 drops them together with their separators. The
    // description uses the mode-1 "Last, First" order.
    EXPECT_EQ(provider.NameText(4).ToStd(), "Ann Lee");
    EXPECT_EQ(provider.Description().ToStd(), "Lee, Ann");
}

TEST_F(HostRecordClassesTest, NewProvidersTakeThePracticesHoursInBlocks) {
    BasePRACTICE practice;
    practice.Id.SetValue(1);
    practice.Address = "1 Main St";
    practice.Zip.Parse("80202");
    practice.Phone.Parse("3035550100");
    // 08:00–17:00 is expected below as two blocks, 08:00–12:00 and 13:00–17:00, split around
    // lunch.
    practice.OfficeOpen[1].SetHHMM(800);  // split over lunch
    practice.OfficeClose[1].SetHHMM(1700);
    // An open time equal to the close time marks the day closed, and every block becomes zero.
    practice.OfficeOpen[2].SetHHMM(900);  // closed
    practice.OfficeClose[2].SetHHMM(900);
    practice.OfficeOpen[3].SetHHMM(1200);  // afternoon only
    practice.OfficeClose[3].SetHHMM(1700);
    practice.OfficeOpen[4].SetHHMM(700);  // morning only
    practice.OfficeClose[4].SetHHMM(1200);
    practice.AssignNewId();
    ASSERT_EQ(practice.Add(), 1);
    practice.UnlockRecord();

    // Found by "PRACTICE ID" (hours stored as slots), then the held record.
    for (bool held : {false, true}) {
        SCOPED_TRACE(held);
        if (held) SetHeldPracticeRecord(&practice);
        BaseDENTIST provider;
        // This preset block on the closed day must be cleared by InitNewRecord; the loop checks
        // day 2 of every week for zeros.
        provider.Schedule[1].Day[2].Start[2].SetHHMM(1500);
        ASSERT_EQ(provider.InitNewRecord(), 1);
        EXPECT_STREQ(provider.BusAddress.GetText(), "1 Main St");
        EXPECT_EQ(provider.BusZip.Format().ToStd(), "80202");
        EXPECT_EQ(provider.BusPhone.Equals(practice.Phone), 1);
        for (const auto& week : provider.Schedule) {
            const auto& split = week.Day[1];
            EXPECT_EQ(split.Start[0].Value(), 800);
            EXPECT_EQ(split.End[0].Value(), 1200);
            EXPECT_EQ(split.Start[1].Value(), 1300);
            EXPECT_EQ(split.End[1].Value(), 1700);
            // Each block's office is the current office, 1.
            EXPECT_EQ(split.Office[0].Value(), 1);
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(week.Day[2].Start[k].Value(), 0);
                EXPECT_EQ(week.Day[2].End[k].Value(), 0);
            }
            EXPECT_EQ(week.Day[3].Start[0].Value(), 1200);
            EXPECT_EQ(week.Day[3].End[0].Value(), 1700);
            EXPECT_EQ(week.Day[3].Start[1].Value(), 0);
            // 07:00–12:00 ends at lunch, so it stays one block with no second start.
            EXPECT_EQ(week.Day[4].End[0].Value(), 1200);
            EXPECT_EQ(week.Day[4].Start[1].Value(), 0);
            // Practice defaults on the other days: 06:00-20:00 over lunch.
            EXPECT_EQ(week.Day[0].End[1].Value(), 2000);
        }
    }
}

TEST_F(HostRecordClassesTest, ProvidersKeepTheirMerchantGroupAndReadThePracticesSettings) {
    BasePRACTICE practice;
    practice.VisaNet.Merchant.MerchantName = "PRACTICE NAME";
    practice.VisaNet.Terminal.StoreNumber.SetValue(77);
    BaseDENTIST provider;
    provider.AssignNewId();
    provider.Lastname = "Lee";
    provider.Merchant.MerchantName = "PROVIDER NAME";
    provider.Merchant.TerminalID.SetValue(1234);
    ASSERT_EQ(provider.Add(), 1);
    provider.UnlockRecord();

    // From here on, the held practice is the source of the provider's VisaNet settings.
    SetHeldPracticeRecord(&practice);
    BaseDENTIST read;
    read.Id.SetValue(provider.Id.Value());
    ASSERT_EQ(read.FindUnlocked(Index(HostFile::Provider, "ID")), 1);
    // VisaNet comes from the held practice, while the provider's own Merchant group comes from its
    // stored record.
    EXPECT_STREQ(read.VisaNet.Merchant.MerchantName.GetText(), "PRACTICE NAME");
    EXPECT_EQ(read.VisaNet.Terminal.StoreNumber.Value(), 77);
    EXPECT_STREQ(read.Merchant.MerchantName.GetText(), "PROVIDER NAME");
    EXPECT_EQ(read.Merchant.TerminalID.Value(), 1234u);
    ASSERT_EQ(read.LockRecord(), 1);
    // The record is locked before Update and unlocked after it, the same order used around Add.
    ASSERT_EQ(read.Update(), 1);
    read.UnlockRecord();
    std::vector<unsigned char> stored(static_cast<std::size_t>(read.RecordLength()));
    ASSERT_EQ(read.ReadRawAt(read.Position(), stored.data()), 0);
    // After Update, the stored image still holds the provider's merchant name at offset 1026 and
    // its terminal id at offset 1012. The practice's values are not written into them.
    EXPECT_EQ(std::memcmp(stored.data() + 1026, "PROVIDER NAME", 13), 0);
    EXPECT_EQ(GetU32(stored.data() + 1012), 1234u);
}

TEST_F(HostRecordClassesTest, ThePracticeRecordConfiguresItsCacheAndKeepsItsDefaults) {
    CDataBaseCache& cache = *PracticeCache();
    // The cache has no key segments until the first BasePRACTICE(1) is constructed.
    ASSERT_FALSE(cache.HasKeySegments());
    BasePRACTICE practice(1);
    EXPECT_EQ(practice.Cache(), &cache);
    EXPECT_EQ(practice.RecordType(), 51);
    EXPECT_TRUE(cache.HasKeySegments());
    EXPECT_EQ(cache.GetCapacity(), kPracticeCacheCapacity);
    EXPECT_EQ(cache.EntryLength(), practice.RecordLength());
    EXPECT_EQ(cache.Description(), "Practice");
    const CacheKeySegment* columns = BasePRACTICE::CacheColumns();
    const std::vector<std::string> names = {"Id",      "Name 1", "Name 2", "Name 3",
                                            "Address", "Zip",    "Phone"};
    // The three name columns sit side by side, 41 bytes each, at 15, 56 and 97. Id takes the two
    // bytes just before them, at 13.
    const int offsets[] = {13, 15, 56, 97, 160, 201, 211};
    const int widths[] = {2, 41, 41, 41, 41, 10, 18};
    for (int i = 0; i < kPracticeCacheColumns; ++i) {
        EXPECT_EQ(columns[i].name, names[static_cast<std::size_t>(i)]);
        EXPECT_EQ(columns[i].recordOffset, offsets[i]);
        EXPECT_EQ(columns[i].length, widths[i]);
    }
    cache.SetCapacity(3);
    // A cache that already has its segments is not configured again, so the capacity of 3 set
    // above stays.
    BasePRACTICE second;  // configured already: left as it is
    EXPECT_EQ(cache.GetCapacity(), 3);
    EXPECT_EQ(second.UsePhoneRec, 0);

    // Construction and InitNewRecord.
    EXPECT_EQ(practice.Region.Value(), 100);
    EXPECT_EQ(practice.AdultAge.Value(), 12);
    EXPECT_STREQ(practice.ImagePath.GetText(), "C:");
    EXPECT_EQ(practice.MasterCardADACode.Value(), 1100u);
    EXPECT_EQ(practice.PersonalCheck1.Value(), 1089u);
    EXPECT_EQ(practice.SocketNotificationPort.Value(), 13005u);
    EXPECT_EQ(practice.DefaultDr.Value(), 0);
    // DateCreated is set to today, so this check depends on the date not changing while the test
    // runs.
    EXPECT_EQ(practice.DateCreated.Serial(), SYSDATE::Today().Serial());
    for (int d = 0; d < 7; ++d) {
        // Every day defaults to 06:00–20:00.
        EXPECT_EQ(practice.OfficeOpen[d].Value(), 600);
        EXPECT_EQ(practice.OfficeClose[d].Value(), 2000);
    }
    practice.SetDefaultOffice(3, 0);
    EXPECT_EQ(practice.InitNewRecord(), 1);
    // After SetDefaultOffice(3, 0), InitNewRecord derives "Office 3" and "3" from the office
    // number. It also moves DefaultDr from 0 to 1.
    EXPECT_STREQ(practice.ShortName.GetText(), "Office 3");
    EXPECT_STREQ(practice.AbbrvName.GetText(), "3");
    String name;
    name.LoadString(kStrPracticeName);
    EXPECT_STREQ(practice.Name1.GetText(), name.GetText());
    EXPECT_EQ(practice.DefaultDr.Value(), 1);
    EXPECT_TRUE(practice.Palm_EnableLogging.Value());
    EXPECT_FALSE(practice.Palm_ForceLogin.Value());
    EXPECT_EQ(practice.OfficeClose[6].Value(), 2000);
    practice.Id.SetValue(101);
    // Id 101 selects a different string resource for Name1, and the description follows Name1.
    practice.InitNewRecord();
    String otherName;
    otherName.LoadString(kStrPracticeName101);
    EXPECT_STREQ(practice.Name1.GetText(), otherName.GetText());
    EXPECT_STRNE(practice.Name1.GetText(), name.GetText());
    EXPECT_EQ(practice.Description().ToStd(), otherName.ToStd());

    practice.Reset();
    EXPECT_EQ(practice.UsePhoneRec, 1);
    // Reset clears the id and sets UsePhoneRec, but keeps the cache pointer.
    EXPECT_EQ(practice.Id.Value(), 0);
    EXPECT_EQ(practice.Cache(), &cache);
}

TEST_F(HostRecordClassesTest, PracticesNumberKeepTheirIdOnReleaseAndLinkAPhoneRecord) {
    BasePRACTICE first;
    first.AssignNewId();
    BasePRACTICE practice(1);
    practice.AssignNewId();
    const std::uint16_t id = practice.Id.Value();
    // Both records draw on the same counter, so the second id is the first plus one.
    EXPECT_EQ(id, first.Id.Value() + 1);
    practice.ReleaseId();
    EXPECT_EQ(practice.Id.Value(), id);  // the id stays as it was
    BasePRACTICE next;
    next.AssignNewId();
    // ReleaseId hands the number back to the counter without clearing the record's own Id. The
    // next record therefore gets the same number.
    EXPECT_EQ(next.Id.Value(), id);  // the counter gave it back

    practice.Phone.Parse("3035550100");
    practice.Fax.Parse("3035550101");
    ASSERT_EQ(practice.Add(), 1);
    practice.UnlockRecord();
    BasePHONEREC phone;
    phone.Id.SetValue(practice.PhoneLink.Value());
    ASSERT_EQ(phone.FindUnlocked(Index(HostFile::Phonerec, "ID")), 1);
    // Add creates a phone record whose type is the practice's record type, 51, whose link is the
    // practice id, and whose fax is copied from the practice.
    EXPECT_EQ(phone.Type.Value(), 51);
    EXPECT_EQ(phone.LinkedRec.Value(), id);
    EXPECT_EQ(phone.Fax1.Equals(practice.Fax), 1);

    // The held practice answers for its office; another office is read.
    SetHeldPracticeRecord(&first);
    first.Id.SetValue(9);
    BasePRACTICE found;
    // When the id matches the held practice, that practice is returned as it is and found is left
    // unread, at position 0.
    EXPECT_EQ(PracticeOfOffice(9, found), &first);
    EXPECT_EQ(found.Position(), 0);
    // Any other office is read from the file into found, at the stored practice's position. An
    // office with no practice gives nullptr.
    EXPECT_EQ(PracticeOfOffice(id, found), &found);
    EXPECT_EQ(found.Position(), practice.Position());
    EXPECT_EQ(PracticeOfOffice(55, found), nullptr);
}

TEST_F(HostRecordClassesTest, ZipTextsByStyle) {
    ZIP zip;
    zip.City = "Denver";
    zip.State = "CO";
    struct Case {
        const char* code;
        int style;
        const char* text;
    };
    // Style 4 keeps the first five digits. Style 5 adds "-6789" for a nine-digit code, and a
    // five-digit code has no dash. Styles outside 0–5 give an empty text.
    const Case cases[] = {
        {"123456789", 0, "Denver"},
        {"123456789", 1, "CO"},
        {"123456789", 2, "123456789"},
        {"123456789", 3, "Denver, CO"},
        {"123456789", 4, "Denver, CO 12345"},
        {"123456789", 5, "Denver, CO 12345-6789"},
        {"80202", 5, "Denver, CO 80202"},
        {"80202", 6, ""},
        {"80202", -1, ""},
    };
    for (const Case& c : cases) {
        zip.ZipCode = c.code;
        EXPECT_EQ(zip.Text(c.style).ToStd(), c.text) << c.code << " " << c.style;
    }
}

TEST_F(HostRecordClassesTest, TheSixtyFourBitField) {
    DWLVar field(std::int64_t{1} << 40);
    EXPECT_EQ(field.Format().ToStd(), "1099511627776");
    EXPECT_EQ(field.Low(), 0u);
    // 2^40 has 0 in its low 32 bits and 2^8 = 256 in its high 32 bits.
    EXPECT_EQ(field.High(), 256u);
    DWLVar parsed;
    parsed.Parse("1099511627776");
    // Parse reads the text as a 32-bit number, so 2^40 does not survive the round trip, while "-5"
    // does.
    EXPECT_NE(parsed.Value(), std::int64_t{1} << 40);  // read as a 32-bit number
    parsed.Parse("-5");
    EXPECT_EQ(parsed.Value(), -5);
    // Style 5 right-aligns the value in a 5-character field.
    EXPECT_EQ(parsed.FormatStyle(5).ToStd(), "   -5");
    EXPECT_EQ(field.TypeId(), 22);
    // Size reports 16, not the 8 bytes the value takes in a record.
    EXPECT_EQ(field.Size(), 16);
    EXPECT_EQ(field.GetNumber(), 0);

    unsigned char bytes[10];
    std::memset(bytes, 0xEE, sizeof bytes);
    field.ToRecord(bytes, 8);
    EXPECT_EQ(GetU64(bytes), std::uint64_t{1} << 40);
    // Writing 8 bytes leaves byte 8 at its fill value.
    EXPECT_EQ(bytes[8], 0xEE);
    std::memset(bytes, 0xEE, sizeof bytes);
    DWLVar(0x0102030405060708).ToRecord(bytes, 4);  // a narrow place: its width only
    // A 4-byte place receives only the low 32 bits, 0x05060708.
    EXPECT_EQ(GetU32(bytes), 0x05060708u);
    EXPECT_EQ(bytes[4], 0xEE);
    DWLVar back;
    back.FromRecord(bytes, 4);
    EXPECT_EQ(back.Value(), 0x05060708);
    EXPECT_EQ(back.Equals(DWLVar(0x05060708)), 1);
    // Equals compares field types as well as values, so a ULONG field with the same value does not
    // match.
    EXPECT_EQ(back.Equals(UlongVar(0x05060708)), 0);
    EXPECT_EQ(MakeFieldVar(kTypeDWL, 8)->TypeId(), kTypeDWL);

    int dwl = 0;
    // Every DWL field in the host schema must be 8 bytes wide, and the schema must contain at
    // least four of them.
    for (int i = 0; i < kHostFileCount; ++i)
        for (int f = 0; f < kHostFiles[i].fieldCount; ++f)
            if (kHostFiles[i].fields[f].typeCode == kTypeDWL) {
                ++dwl;
                EXPECT_EQ(kHostFiles[i].fields[f].width, 8) << kHostFiles[i].descriptor->recordName;
            }
    EXPECT_GE(dwl, 4);
}

TEST_F(HostRecordClassesTest, ReferenceRecordsTypesIdsDefaultsAndDescriptions) {
    BaseDIAG diag;
    BasePHARMACY pharmacy;
    BaseREFDR doctor;
    BaseADA2CPTLINK link;
    EXPECT_EQ(diag.RecordType(), 26);
    EXPECT_EQ(pharmacy.RecordType(), 25);
    EXPECT_EQ(doctor.RecordType(), 15);
    EXPECT_EQ(link.RecordType(), 27);

    // A new pharmacy is open on all six days with pick-up at 12:00.
    for (int day = 0; day < 6; ++day) {
        // Field numbers 15–20 hold the pick-up times and 21–26 the open flags, one of each for the
        // six days.
        EXPECT_EQ(dynamic_cast<TimeVar*>(pharmacy.GetFieldVar(15 + day))->Value(), 1200) << day;
        EXPECT_TRUE(dynamic_cast<BoolVar*>(pharmacy.GetFieldVar(21 + day))->Value()) << day;
    }
    EXPECT_EQ(pharmacy.DefaultDays.Value(), 14);
    EXPECT_EQ(pharmacy.LaserLabSlipsformNumber.Value(), 1);
    EXPECT_FALSE(pharmacy.RequiresInvoiceNumber.Value());
    EXPECT_FALSE(pharmacy.AutomaticInvoiceNumbering.Value());
    EXPECT_EQ(pharmacy.NextInvoiceNumber.Value(), 1u);
    EXPECT_EQ(pharmacy.DateCreated.Serial(), SYSDATE::Today().Serial());
    EXPECT_EQ(doctor.Sex.Value(), ' ');
    EXPECT_FALSE(doctor._bIncludeRefPatListOnPalm.Value());
    // Reset brings the defaults back.
    pharmacy.DefaultDays.SetValue(3);
    pharmacy.Open2.SetValue(false);
    // Reset restores the construction defaults, including the open flag that was cleared just
    // above.
    pharmacy.Reset();
    EXPECT_EQ(pharmacy.DefaultDays.Value(), 14);
    EXPECT_TRUE(pharmacy.Open2.Value());

    // Ids: the pharmacy's 2-byte counter, the doctor's 4-byte one, step 1.
    pharmacy.AssignNewId();
    const std::uint16_t pharmacyId = pharmacy.Id.Value();
    BasePHARMACY nextPharmacy;
    nextPharmacy.AssignNewId();
    EXPECT_EQ(nextPharmacy.Id.Value(), pharmacyId + 1);
    // The pharmacy counter is 2 bytes wide and the doctor counter 4 bytes. Both step by one.
    EXPECT_EQ(GetU16(SystemData().CounterAt(kPharmacyCounter)), pharmacyId + 2);
    doctor.AssignNewId();
    const std::uint32_t doctorId = doctor.Id.Value();
    doctor.ReleaseId();
    BaseREFDR nextDoctor;
    nextDoctor.AssignNewId();
    // The released doctor id is handed out again, and the counter then stands one past it.
    EXPECT_EQ(nextDoctor.Id.Value(), doctorId);
    EXPECT_EQ(GetU32(SystemData().CounterAt(kRefDrCounter)), doctorId + 1);
    pharmacy.SetDefaultOffice(70000 + 12, 0);
    // 70012 does not fit the pharmacy's 2-byte id, so it wraps to 70012 - 65536 = 4476. The
    // doctor's 4-byte id keeps 70012.
    EXPECT_EQ(pharmacy.Id.Value(), static_cast<std::uint16_t>(70012));
    doctor.SetDefaultOffice(70012, 0);
    EXPECT_EQ(doctor.Id.Value(), 70012u);

    // Descriptions.
    EXPECT_EQ(pharmacy.IsDescriptionBlank(), 1);
    pharmacy.Name = "Main Street Drug";
    EXPECT_EQ(pharmacy.Description().ToStd(), "Main Street Drug");
    EXPECT_EQ(pharmacy.IsDescriptionBlank(), 0);
    EXPECT_EQ(doctor.IsDescriptionBlank(), 1);
    doctor.Lastname = "Lee";
    doctor.Firstname = "Ann";
    EXPECT_EQ(doctor.Description().ToStd(), "Lee, Ann");
    EXPECT_EQ(doctor.IsDescriptionBlank(), 0);
    link.AdaCode.SetValue(2150);
    // A code link's description is its formatted ADA code.
    EXPECT_EQ(link.Description().ToStd(), link.AdaCode.Format().ToStd());
    EXPECT_FALSE(link.Description().IsBlank());
    diag.Description = "Caries";
    EXPECT_EQ(diag.Description.ToStd(), "Caries");
}

TEST_F(HostRecordClassesTest, ReferringDoctorNameTextsAndColumns) {
    struct Case {
        const char* title;
        const char* degree;
        const char* middle;
        int mode;
        const char* text;
    };
    // Mode 2 adds the title, mode 3 adds the degree, and mode 4 adds both. Mode 1 puts the last
    // name first with the middle initial. Modes 5 and -1 give an empty text, where the provider's
    // unknown mode 9 gave the mode-0 text.
    const Case cases[] = {
        {"", "", "", 0, "Ann Lee"},
        {"", "", "", 2, "Ann Lee"},
        {"", "", "", 3, "Ann Lee"},
        {"", "", "", 4, "Ann Lee"},
        {"", "MD", "", 4, "Ann Lee, MD"},
        {"Dr.", "", "", 4, "Dr. Ann Lee"},
        {"Dr.", "MD", "", 2, "Dr. Ann Lee"},
        {"Dr.", "MD", "", 3, "Ann Lee, MD"},
        {"Dr.", "MD", "Beth", 4, "Dr. Ann B. Lee, MD"},
        {"", "", "Beth", 1, "Lee, Ann B."},
        {"", "", "", 1, "Lee, Ann"},
        {"Dr.", "MD", "", 5, ""},
        {"Dr.", "MD", "", -1, ""},
    };
    BaseREFDR doctor;
    doctor.Firstname = "Ann";
    doctor.Lastname = "Lee";
    for (const Case& c : cases) {
        doctor.Title = c.title;
        doctor.Degree = c.degree;
        doctor.Middlename = c.middle;
        EXPECT_EQ(doctor.FormatName(c.mode).ToStd(), c.text)
            << c.title << "|" << c.degree << "|" << c.middle << " " << c.mode;
    }
    doctor.Title = "Dr.";
    doctor.Degree = "MD";
    doctor.Middlename = "";
    const std::vector<ComputedColumn>& columns =
        HostDBFile(HostFile::ReferringDr)->ComputedColumns();
    ASSERT_EQ(columns.size(), 3u);
    const char* codes[] = {"FullName", "TtlAndName", "NmAndDgr"};
    const char* texts[] = {"Ann Lee", "Dr. Ann Lee", "Ann Lee, MD"};
    // The three computed columns give the mode 0, 2 and 3 texts of the same doctor, in that order.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_STREQ(columns[i].code, codes[i]);
        EXPECT_EQ(columns[i].format(doctor).ToStd(), texts[i]);
    }
}

TEST_F(HostRecordClassesTest, PharmacyIndexesKeyPharmaciesOrLaboratoriesByType) {
    struct Case {
        int type;
        const char* index;
        bool keyed;
    };
    // Type 0 keys into the pharmacy indexes, type 1 into the lab indexes, and both key into
    // "PHARMACY/LAB ID". BuildKey returns nonzero only when the record belongs in the index.
    const Case cases[] = {
        {0, "PHARMACY/LAB ID", true}, {1, "PHARMACY/LAB ID", true}, {0, "PHARMACY ID", true},
        {1, "PHARMACY ID", false},    {0, "PHARMACY NAME", true},   {1, "PHARMACY NAME", false},
        {0, "LAB ID", false},         {1, "LAB ID", true},          {0, "LAB NAME", false},
        {1, "LAB NAME", true},
    };
    BasePHARMACY pharmacy;
    pharmacy.Id.SetValue(7);
    pharmacy.Name = "Lab";
    for (const Case& c : cases) {
        pharmacy.Type.SetValue(static_cast<std::uint16_t>(c.type));
        // The key buffer is zeroed for each case, so no bytes from the previous case carry over.
        unsigned char key[kMaxKeyLength] = {};
        EXPECT_EQ(pharmacy.BuildKey(Index(HostFile::Pharmacy, c.index), key, true) != 0, c.keyed)
            << c.type << " " << c.index;
    }
}

TEST_F(HostRecordClassesTest, PharmaciesAndReferringDoctorsFillTheirPhoneRecords) {
    BasePHARMACY pharmacy(1);
    pharmacy.AssignNewId();
    pharmacy.Name = "Main Street Drug";
    pharmacy.Phone.Parse("3035550100");
    pharmacy.FAX.Parse("3035550101");
    ASSERT_EQ(pharmacy.Add(), 1);
    pharmacy.UnlockRecord();
    BasePHONEREC phone;
    phone.Id.SetValue(pharmacy.PhoneLink.Value());
    ASSERT_EQ(phone.FindUnlocked(Index(HostFile::Phonerec, "ID")), 1);
    // The phone record takes the pharmacy's record type, 25, links to its id, and copies its phone
    // and fax.
    EXPECT_EQ(phone.Type.Value(), 25);
    EXPECT_EQ(phone.LinkedRec.Value(), pharmacy.Id.Value());
    EXPECT_EQ(phone.Phone1.Equals(pharmacy.Phone), 1);
    EXPECT_EQ(phone.Fax1.Equals(pharmacy.FAX), 1);

    BaseREFDR doctor(1);
    doctor.AssignNewId();
    doctor.Lastname = "Lee";
    doctor.Phone.Parse("3035550200");
    doctor.SecPhone.Parse("3035550201");
    ASSERT_EQ(doctor.Add(), 1);
    doctor.UnlockRecord();
    BasePHONEREC other;
    other.Id.SetValue(doctor.PhoneLink.Value());
    ASSERT_EQ(other.FindUnlocked(Index(HostFile::Phonerec, "ID")), 1);
    // For a referring doctor the type is 15, and the second phone goes into Phone2.
    EXPECT_EQ(other.Type.Value(), 15);
    EXPECT_EQ(other.LinkedRec.Value(), doctor.Id.Value());
    EXPECT_EQ(other.Phone1.Equals(doctor.Phone), 1);
    EXPECT_EQ(other.Phone2.Equals(doctor.SecPhone), 1);

    // Read back through the file: the same image, the phone link kept.
    BaseREFDR read;
    read.Id.SetValue(doctor.Id.Value());
    ASSERT_EQ(read.FindUnlocked(Index(HostFile::ReferringDr, "REFDR ID")), 1);
    // The image read back matches the in-memory doctor, including the PhoneLink that Add filled
    // in.
    EXPECT_EQ(read.SameImage(doctor), 1);
}

}  // namespace
