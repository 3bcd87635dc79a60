// Owner records and their PHONEREC records kept in step, in real files; the
// data-sync document record.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "QN_TEKRA/records/host/Account.h"
#include "QN_TEKRA/records/host/CodeReferences.h"
#include "QN_TEKRA/records/host/DataSyncDocument.h"
#include "QN_TEKRA/records/host/Dentist.h"
#include "QN_TEKRA/records/host/InsurancePlan.h"
#include "QN_TEKRA/records/host/OfficeRecords.h"
#include "QN_TEKRA/records/host/Patient.h"
#include "QN_TEKRA/records/host/PhoneOwners.h"
#include "QN_TEKRA/records/host/PhoneRec.h"
#include "QN_TEKRA/records/host/Practice.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"
#include "tests/records/host/host_files_fixture.h"

namespace {

using namespace tekra;

class PhoneLinkedTest : public recordstest::HostFilesTest {
  protected:
    static const IndexDefinition& Index(HostFile file, const char* name) {
        return *IndexNamed(*HostDBFile(file), name);
    }
    // A stored employer with its phone record; its position.
    static std::int32_t AddEmployer(BaseEMPLOYER& employer, const char* name) {
        employer.AssignNewId();
        employer.Name = name;
        employer.Phone.Parse("3035551234");
        employer.FAX.Parse("3035559876");
        EXPECT_EQ(employer.Add(), 1);
        employer.UnlockRecord();
        return employer.Position();
    }
    // An employer stored without going through the phone-linked add.
    static std::int32_t AddBareEmployer(std::uint32_t phoneLink) {
        BaseEMPLOYER employer;
        employer.AssignNewId();
        employer.Name = "Bare";
        employer.Phone.Parse("7205550000");
        employer.PhoneLink.SetValue(phoneLink);
        EXPECT_EQ(employer.CCacheRec::Add(), 1);
        employer.UnlockRecord();
        return employer.Position();
    }
    static std::uint32_t PhoneRecords() {
        BasePHONEREC phone;
        return phone.CountKeys(Index(HostFile::Phonerec, "ID"), 0xFFFF, 0xFFFF);
    }
    // The stored phone record `id` (position 0 when there is none).
    static std::unique_ptr<BasePHONEREC> StoredPhone(std::uint32_t id) {
        auto phone = std::make_unique<BasePHONEREC>();
        phone->SetQuiet(1);
        phone->Id.SetValue(id);
        phone->FindUnlocked(Index(HostFile::Phonerec, "ID"));
        return phone;
    }
    static std::int32_t FindEmployer(BaseEMPLOYER& employer, std::uint16_t id, bool noLock) {
        employer.Id.SetValue(id);
        return employer.Find(Index(HostFile::Employer, "ID"), noLock, 0, nullptr, nullptr);
    }
};

// Without UsePhoneRec the owner's own Add still creates a phone record, copies Phone and FAX into
// it, takes a fresh id for it, stores that id in PhoneLink and leaves the in-memory PhoneRec
// unlocked.
TEST_F(PhoneLinkedTest, AddStoresAndLinksAPhoneRecordWithTheOwnersNumbers) {
    BaseEMPLOYER employer;  // the phone record is not used on reads
    ASSERT_EQ(employer.UsePhoneRec, 0);
    AddEmployer(employer, "Acme");
    ASSERT_NE(employer.PhoneLink.Value(), 0u);
    EXPECT_EQ(employer.PhoneRec.Id.Value(), employer.PhoneLink.Value());
    EXPECT_EQ(employer.PhoneRec.LockHeld(), 0);
    const auto storedPhone = StoredPhone(employer.PhoneLink.Value());
    const BasePHONEREC& stored = *storedPhone;
    ASSERT_NE(stored.Position(), 0);
    // The phone record's type is the owner's record type, as the typed test below checks for each
    // owner class, and LinkedRec points back to the owner's id.
    EXPECT_EQ(stored.Type.Value(), 16);
    EXPECT_EQ(stored.LinkedRec.Value(), employer.Id.Value());
    EXPECT_EQ(stored.Phone1.Equals(employer.Phone), 1);
    EXPECT_EQ(stored.Fax1.Equals(employer.FAX), 1);

    // Without the flag a read leaves the phone record alone, and a delete
    // takes it only when the one in memory is the linked one.
    BaseEMPLOYER reader;
    // A value is planted in the in-memory phone record before the find, so that the check after it
    // shows the read did not overwrite it.
    reader.PhoneRec.Cell1.Parse("3035551111");
    ASSERT_NE(FindEmployer(reader, employer.Id.Value(), true), 0);
    EXPECT_EQ(reader.PhoneRec.Position(), 0);
    EXPECT_EQ(reader.PhoneRec.Cell1.Format().ToStd(), "3035551111");
    ASSERT_EQ(reader.LockRecord(), 1);
    // Delete needs the owner's lock first; reader's PhoneRec was never read, so its id does not
    // match PhoneLink and the stored phone record is kept.
    EXPECT_EQ(reader.Delete(), 1);
    EXPECT_NE(StoredPhone(employer.PhoneLink.Value())->Position(), 0);

    // This object made the phone record in its own Add, so its PhoneRec is the linked one and
    // Delete removes both, leaving nothing at that id.
    BaseEMPLOYER second;
    AddEmployer(second, "Bolt");
    const std::uint32_t link = second.PhoneLink.Value();
    ASSERT_EQ(second.LockRecord(), 1);
    EXPECT_EQ(second.Delete(), 1);
    EXPECT_EQ(StoredPhone(link)->Position(), 0);
}

TEST_F(PhoneLinkedTest, AReadRepairsAMissingPhoneRecordUnderTheOwnersLock) {
    // Link 0 means no phone record, while 777 points at a record that does not exist; a read with
    // UsePhoneRec repairs both kinds.
    const std::int32_t unlinked = AddBareEmployer(0);
    const std::int32_t dangling = AddBareEmployer(777);  // names no stored record
    const std::uint32_t before = PhoneRecords();

    BaseEMPLOYER employer;
    employer.UsePhoneRec = 1;
    employer.SetPosition(unlinked);
    // Reread returns 0 on success; with UsePhoneRec set and no phone record found, it adds a blank
    // one, links it and rewrites the owner, which adds exactly one record.
    ASSERT_EQ(employer.Reread(), 0);
    const std::uint32_t link = employer.PhoneLink.Value();
    ASSERT_NE(link, 0u);
    EXPECT_EQ(PhoneRecords(), before + 1);
    const auto made = StoredPhone(link);
    EXPECT_EQ(made->Type.Value(), 16);
    EXPECT_EQ(made->LinkedRec.Value(), employer.Id.Value());
    EXPECT_EQ(made->Phone1.Equals(employer.Phone), 1);
    EXPECT_EQ(employer.LockHeld(), 0);  // the lock taken for the repair is released
    // The repair is logged with the owner's type and the id that failed, which here is the empty
    // link 0.
    EXPECT_NE(testsupport::ReadFileBytes(PathOf("QNVital.log"))
                  .find("More Phone Info record missing for type 16, id 0, adding blank record"),
              std::string::npos);
    BaseEMPLOYER check;
    check.SetPosition(unlinked);
    ASSERT_EQ(check.Reread(), 0);
    EXPECT_EQ(check.PhoneLink.Value(), link);  // the owner was rewritten

    // A locked find keeps its lock through the repair.
    BaseEMPLOYER locked;
    locked.UsePhoneRec = 1;
    BaseEMPLOYER probe;
    probe.SetPosition(dangling);
    ASSERT_EQ(probe.Reread(), 0);
    // Passing false for noLock makes the find take the owner's lock, and the repair must not
    // release it, unlike the Reread repair above.
    ASSERT_NE(FindEmployer(locked, probe.Id.Value(), false), 0);
    EXPECT_EQ(locked.LockHeld(), 1);
    // The dangling 777 is replaced by a newly added record, which is the second one counted since
    // before.
    EXPECT_NE(locked.PhoneLink.Value(), 777u);
    EXPECT_EQ(locked.PhoneRec.Id.Value(), locked.PhoneLink.Value());
    EXPECT_EQ(PhoneRecords(), before + 2);
    locked.UnlockRecord();

    // A read of a linked owner reads its phone record and adds none.
    BaseEMPLOYER again;
    again.UsePhoneRec = 1;
    again.SetPosition(unlinked);
    // The owner now has a link, so the read finds the record made by the first repair and the
    // count stays at before + 2.
    ASSERT_EQ(again.Reread(), 0);
    EXPECT_EQ(again.PhoneRec.Position(), made->Position());
    EXPECT_EQ(PhoneRecords(), before + 2);
}

TEST_F(PhoneLinkedTest, AStoredPhoneRecordZeroIsNeverAnOwnersWithoutALink) {
    BasePHONEREC zero;
    zero.Id.SetValue(0);
    zero.Phone1.Parse("9995550000");
    // A phone record whose Id is 0 is stored directly, with a number no owner uses, so that any
    // change or removal would show.
    ASSERT_EQ(zero.Add(), 1);
    zero.UnlockRecord();
    // Both settings of UsePhoneRec are tried, because an owner with link 0 and a phone record with
    // Id 0 must not touch stored record 0 on update, write or delete.
    for (int usePhoneRec : {0, 1}) {
        SCOPED_TRACE(usePhoneRec);
        const std::int32_t owner = AddBareEmployer(0);
        BaseEMPLOYER employer;
        employer.SetPosition(owner);
        ASSERT_EQ(employer.Reread(), 0);
        employer.UsePhoneRec = usePhoneRec;
        employer.PhoneLink.SetValue(0);  // as stored before any repair
        employer.PhoneRec.Reset();       // a fresh phone record: Id 0
        employer.Phone.Parse("1115550000");
        // Update and Delete are both run under the owner's lock, which is taken once here.
        ASSERT_EQ(employer.LockRecord(), 1);
        EXPECT_EQ(employer.Update(), 1);
        EXPECT_EQ(employer.WriteData(), 0);
        EXPECT_EQ(employer.Delete(), 1);
        // After the update and delete in each pass, record 0 must still hold its original number.
        const auto kept = StoredPhone(0);
        ASSERT_NE(kept->Position(), 0);
        EXPECT_EQ(kept->Phone1.Format().ToStd(), "9995550000");
    }
}

TEST_F(PhoneLinkedTest, AddWithoutAPhoneIdWritesNothing) {
    BaseEMPLOYER employer;
    employer.Name = "No counter";
    // With system data closed and the headless platform cleared, no phone id can be taken, so Add
    // returns 0 and writes neither the owner nor a phone record.
    SystemData().Close();
    platform::Headless().Clear();
    EXPECT_EQ(employer.Add(), 0);
    EXPECT_EQ(employer.PhoneLink.Value(), 0u);
    EXPECT_EQ(employer.IsFileEmpty(), 1);
    EXPECT_EQ(PhoneRecords(), 0u);
}

TEST_F(PhoneLinkedTest, UpdatesRewriteTheLinkedPhoneRecordAndCopiesCarryIt) {
    BaseEMPLOYER employer;
    const std::int32_t position = AddEmployer(employer, "Acme");
    BaseEMPLOYER editor;
    editor.UsePhoneRec = 1;
    editor.SetPosition(position);
    ASSERT_EQ(editor.Reread(), 0);
    // The editor was read with UsePhoneRec, so Update writes the new number into the linked phone
    // record as well.
    editor.Phone.Parse("3035550001");
    ASSERT_EQ(editor.LockRecord(), 1);
    EXPECT_EQ(editor.Update(), 1);
    editor.UnlockRecord();
    EXPECT_EQ(StoredPhone(editor.PhoneLink.Value())->Phone1.Format().ToStd(), "3035550001");

    // Nothing found: the record is emptied with its phone part, so that
    // nothing of the last owner is added with the next one.
    ASSERT_NE(editor.PhoneRec.Position(), 0);
    // There is no employer with id 999, so the find returns 0.
    EXPECT_EQ(FindEmployer(editor, 999, true), 0);
    EXPECT_EQ(editor.PhoneRec.Position(), 0);
    EXPECT_EQ(editor.PhoneRec.Id.Value(), 0u);
    // A reread of no record touches neither.
    editor.PhoneRec.Cell2.Parse("3035552222");
    editor.SetPosition(0);
    editor.Reread();
    EXPECT_EQ(editor.PhoneRec.Cell2.Format().ToStd(), "3035552222");

    BaseEMPLOYER copy;
    // The first copy comes from an owner read without its phone record; copying from source then
    // replaces it, including UsePhoneRec and the phone part.
    copy.CopyRecord(employer);
    BaseEMPLOYER source;
    source.UsePhoneRec = 1;
    source.SetPosition(position);
    ASSERT_EQ(source.Reread(), 0);
    copy.CopyRecord(source);
    EXPECT_EQ(copy.UsePhoneRec, 1);
    EXPECT_EQ(copy.PhoneRec.Position(), source.PhoneRec.Position());
    EXPECT_EQ(copy.SameAs(source), 1);
    copy.PhoneRec.Cell2.Parse("3035552222");
    // SameImage compares only the owner's own record and still matches, while SameAs also compares
    // the phone part and now differs.
    EXPECT_EQ(copy.SameImage(source), 1);
    EXPECT_EQ(copy.SameAs(source), 0);
}

TEST_F(PhoneLinkedTest, APhoneWriteThatFailsKeepsTheOwnersResultAndIsLogged) {
    BaseEMPLOYER employer;
    const std::int32_t position = AddEmployer(employer, "Acme");
    BaseEMPLOYER editor;
    editor.UsePhoneRec = 1;
    editor.SetPosition(position);
    ASSERT_EQ(editor.Reread(), 0);
    ASSERT_NE(editor.PhoneRec.Position(), 0);
    // Another record object deletes the phone record behind the owner's back.
    const auto other = StoredPhone(editor.PhoneLink.Value());
    ASSERT_EQ(other->LockRecord(), 1);
    ASSERT_EQ(other->Delete(), 1);
    platform::Headless().Clear();

    editor.Name = "Acme Two";
    ASSERT_EQ(editor.LockRecord(), 1);
    // Update still returns 1 and the owner's new name is stored; only the failed phone write is
    // reported, in the log line checked below, which names the link and the type.
    EXPECT_EQ(editor.Update(), 1);
    editor.UnlockRecord();
    BaseEMPLOYER check;
    check.SetPosition(position);
    ASSERT_EQ(check.Reread(), 0);
    EXPECT_STREQ(check.Name.GetText(), "Acme Two");
    const std::string line = "More Phone Info record " + std::to_string(editor.PhoneLink.Value()) +
                             " not written for type 16";
    EXPECT_NE(testsupport::ReadFileBytes(PathOf("QNVital.log")).find(line), std::string::npos);
}

// Each of the ten owners: one read with its phone record (e-mail and cell
// numbers that no owner field fills), reset, then added as another owner:
// the new phone record holds nothing of the first.
template <class Owner>
class PhoneOwnerResetTest : public PhoneLinkedTest {};
// What keeps the `n`th owner of a class apart under its unique indexes.
template <class Owner>
void Distinguish(Owner&, int) {}
// This overload is picked over the template for BasePRACTICE, giving the two practices in a test
// the names "Office 1"/"1" and "Office 2"/"2".
void Distinguish(BasePRACTICE& practice, int n) {
    practice.ShortName = ("Office " + std::to_string(n)).c_str();
    practice.AbbrvName = std::to_string(n).c_str();
}
using PhoneOwnerClasses =
    ::testing::Types<BasePATIENT, BaseACCOUNT, BasePLAN, BasePHARMACY, BaseREFDR, BaseOTHERFACILITY,
                     BaseDENTIST, BaseEMPLOYER, BaseINSCO, BasePRACTICE>;
// The suite runs once for each of the ten owner classes listed above.
TYPED_TEST_SUITE(PhoneOwnerResetTest, PhoneOwnerClasses);

TYPED_TEST(PhoneOwnerResetTest, AResetOwnerAddsAPhoneRecordOfItsOwn) {
    std::int32_t first = 0;
    std::uint32_t firstLink = 0;
    {
        TypeParam owner;
        owner.AssignNewId();
        Distinguish(owner, 1);
        // UsePhoneRec is not set, yet Add stores these phone fields, as the check on EMail1 after
        // the reread shows.
        owner.PhoneRec.EMail1 = "first@example.com";
        owner.PhoneRec.Cell1.Parse("3035557777");
        ASSERT_EQ(owner.Add(), 1);
        owner.UnlockRecord();
        first = owner.Position();
        firstLink = owner.PhoneLink.Value();
        ASSERT_NE(firstLink, 0u);
    }
    TypeParam owner;
    owner.UsePhoneRec = 1;
    owner.SetPosition(first);
    ASSERT_EQ(owner.Reread(), 0);
    ASSERT_STREQ(owner.PhoneRec.EMail1.GetText(), "first@example.com");

    // Reset keeps UsePhoneRec but must clear the phone part and its id; if the id stayed, Add
    // would rewrite the first record instead of making a new one.
    owner.Reset();
    EXPECT_EQ(owner.UsePhoneRec, 1);
    owner.AssignNewId();
    Distinguish(owner, 2);
    ASSERT_EQ(owner.Add(), 1);
    owner.UnlockRecord();
    const std::uint32_t link = owner.PhoneLink.Value();
    ASSERT_NE(link, 0u);
    EXPECT_NE(link, firstLink);
    const auto stored = PhoneLinkedTest::StoredPhone(link);
    ASSERT_NE(stored->Position(), 0);
    EXPECT_EQ(static_cast<int>(stored->Type.Value()), owner.RecordType());
    EXPECT_STREQ(stored->EMail1.GetText(), "");
    // A blank cell number formats as spaces only, so the check only asks that no character other
    // than a space is present.
    EXPECT_EQ(stored->Cell1.Format().ToStd().find_first_not_of(' '), std::string::npos);
    // The first owner's phone record still keeps its e-mail address.
    EXPECT_STREQ(PhoneLinkedTest::StoredPhone(firstLink)->EMail1.GetText(), "first@example.com");
}

TEST_F(PhoneLinkedTest, DataSyncDocumentsNumberFromTheirCounter) {
    BaseDATASYNCDOCUMENT document;
    // A new document is dated today and has id 0 until AssignNewId is called.
    EXPECT_EQ(document.DateCreated.Serial(), SYSDATE::Today().Serial());
    EXPECT_EQ(document.Id.Value(), 0u);
    EXPECT_EQ(document.RecordType(), 78);
    document.Name = "Letters";
    document.DataSyncDocumentFields::Description = "monthly";
    // Description returns Name, not the Description field that was just set.
    EXPECT_EQ(document.Description().ToStd(), "Letters");
    document.AssignNewId();
    EXPECT_EQ(document.Id.Value(), 1u);
    // The counter holds the next id: after id 1 is issued it stands at 2, and releasing the last
    // id issued sets it back to 1.
    document.ReleaseId();
    EXPECT_EQ(SystemData().DataSyncDocumentId.Value(), 1u);
    document.AssignNewId();
    BaseDATASYNCDOCUMENT other;
    other.AssignNewId();
    EXPECT_EQ(other.Id.Value(), 2u);
    // Released ids only roll the counter back when they are the most recent one; here ids 1 and 2
    // were issued, so the counter stays at 3.
    document.ReleaseId();  // not the last one any more
    EXPECT_EQ(SystemData().DataSyncDocumentId.Value(), 3u);
    document.Reset();
    EXPECT_EQ(document.Id.Value(), 0u);
    EXPECT_EQ(document.Name.Format().ToStd(), "");
}

}  // namespace
