// The table catalogue carried by the registered files: links, child
// relations, list, computed and related-record columns, and the record
// factories.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "QN_TEKRA/data/Zip.h"
#include "QN_TEKRA/records/host/Account.h"
#include "QN_TEKRA/records/host/AdaCode.h"
#include "QN_TEKRA/records/host/Claim.h"
#include "QN_TEKRA/records/host/CodeReferences.h"
#include "QN_TEKRA/records/host/Dentist.h"
#include "QN_TEKRA/records/host/GroupUserInfo.h"
#include "QN_TEKRA/records/host/HostFileClasses.h"
#include "QN_TEKRA/records/host/InsurancePlan.h"
#include "QN_TEKRA/records/host/Patient.h"
#include "QN_TEKRA/records/host/PatientTracking.h"
#include "QN_TEKRA/records/host/PhoneOwners.h"
#include "QN_TEKRA/records/host/PhoneRec.h"
#include "QN_TEKRA/records/host/Practice.h"
#include "QN_TEKRA/records/host/ReferenceRecords.h"
#include "QN_TEKRA/records/host/Scheduling.h"
#include "QN_TEKRA/records/host/Transaction.h"
#include "QN_TEKRA/records/host/TrojanRecords.h"
#include "QN_TEKRA/records/schema/HostSchema.h"
#include "tests/support/load_fixture.h"

namespace {

using namespace tekra;

using CatalogueTest = recordstest::LoadedTest;

// Linear search by memberName, skipping fields that have none. On a miss it records a non-fatal
// failure and returns one static default FieldDefinition shared by every miss, so the caller's
// later checks fail instead of reading through a dangling reference.
const FieldDefinition& FieldNamed(const DBFile& file, const char* name) {
    for (int i = 0; i < file.FieldCount(); ++i)
        if (file.Fields()[i].memberName && std::strcmp(file.Fields()[i].memberName, name) == 0)
            return file.Fields()[i];
    ADD_FAILURE() << "no field " << name;
    static FieldDefinition none;
    return none;
}

// The counts the catalogue is expected to give one file: link items split into links and child
// relations, plus the sizes of the three column lists.
struct FileCounts {
    HostFile file;
    int links;     // link items that are links
    int children;  // link items that are child relations
    int listColumns;
    int computed;
    int related;
};

// Links and child relations as the relation definers add them; columns up
// to their limits (IMAGES lists nine: the ninth is dropped).
const FileCounts kCounts[] = {
    {HostFile::AdaCptTransactionCode, 1, 0, 3, 0, 0},
    {HostFile::AdaFeeCode, 1, 0, 7, 0, 0},
    {HostFile::Phonerec, 0, 0, 0, 0, 0},
    {HostFile::SchedulerBooks, 0, 0, 2, 0, 0},
    {HostFile::Userinfo, 1, 0, 2, 0, 0},
    {HostFile::ZipCode, 0, 0, 3, 1, 0},
    {HostFile::Provider, 8, 0, 3, 4, 0},
    {HostFile::WebSites, 0, 0, 2, 0, 0},
    {HostFile::Employer, 3, 0, 4, 0, 0},
    {HostFile::Carriers, 1, 1, 3, 0, 0},
    {HostFile::InsuranceCo, 5, 0, 3, 0, 0},
    {HostFile::InsurancePlan, 5, 2, 3, 0, 0},
    {HostFile::Account, 18, 0, 4, 5, 0},
    {HostFile::Claim, 4, 1, 4, 0, 0},
    {HostFile::CompletedClaim, 4, 1, 4, 0, 0},
    {HostFile::Patient, 10, 4, 4, 4, 1},
    {HostFile::Transaction, 7, 5, 3, 0, 0},
    {HostFile::Contact, 11, 1, 4, 0, 0},
    {HostFile::Holidays, 1, 0, 6, 0, 0},
    {HostFile::Images, 1, 1, 8, 0, 0},
    {HostFile::Practice, 4, 0, 3, 0, 0},
    {HostFile::ClinicalNote, 4, 1, 4, 0, 0},
    {HostFile::Chartconditions, 0, 0, 0, 0, 0},
};

// Walks every link item of every field. An item with a lookupIndex counts as a link, and one
// without counts as a child relation, so PATIENT's ReferId with one of each adds 1 to each count.
std::pair<int, int> LinkItems(const DBFile& file) {
    int links = 0;
    int children = 0;
    for (int i = 0; i < file.FieldCount(); ++i) {
        const FieldDefinition& field = file.Fields()[i];
        for (int k = 0; k < field.linkCount; ++k) {
            if (field.links[k].lookupIndex != nullptr)
                ++links;
            else
                ++children;
        }
    }
    return {links, children};
}

void ExpectCounts() {
    for (const FileCounts& want : kCounts) {
        const DBFile& file = *HostDBFile(want.file);
        // The trace puts the file's record name into every failure raised in this iteration, since
        // kCounts rows name files only by enum.
        SCOPED_TRACE(file.RecordName());
        const auto [links, children] = LinkItems(file);
        EXPECT_EQ(links, want.links);
        EXPECT_EQ(children, want.children);
        EXPECT_EQ(static_cast<int>(file.ListColumns().size()), want.listColumns);
        EXPECT_EQ(static_cast<int>(file.ComputedColumns().size()), want.computed);
        EXPECT_EQ(static_cast<int>(file.RelatedColumns().size()), want.related);
    }
}

// Counting again after destroying the load-time objects, resetting the registered files and
// rebuilding checks that a reload neither loses the catalogue nor adds it a second time; links or
// columns kept from the first build would double the counts.
TEST_F(CatalogueTest, FilesCarryTheirLinksRelationsAndColumnsAlsoAfterAReload) {
    ExpectCounts();
    DestroyLoadTimeObjects();
    RegisteredFiles().Reset();
    // ASSERT_TRUE stops here if the rebuild fails, because the second ExpectCounts would otherwise
    // dereference files that were never registered.
    ASSERT_TRUE(BuildLoadTimeObjects());
    ExpectCounts();
}

TEST_F(CatalogueTest, TheEdgeCasesOfTheLinksAndRelations) {
    const DBFile& patient = *HostDBFile(HostFile::Patient);
    // PATIENT's own Id carries no link items, while ReferId carries two that point back at
    // PATIENT.
    EXPECT_EQ(FieldNamed(patient, "Id").linkCount, 0);
    const FieldDefinition& referId = FieldNamed(patient, "ReferId");
    ASSERT_EQ(referId.linkCount, 2);
    // The link first, then the child relation; the field's lookup index is
    // the link's.
    EXPECT_EQ(referId.links[0].targetType, 0);
    // targetType 0 is PATIENT, so this link resolves a referral to another patient through its Id
    // field and the "ID" index.
    EXPECT_EQ(referId.links[0].targetFieldId, FieldNamed(patient, "Id").fieldId);
    EXPECT_EQ(referId.links[0].ownerType, 0);
    EXPECT_STREQ(referId.links[0].lookupIndex->name, "ID");
    // The field's linkIndex is the same pointer as its first link's lookupIndex, not a separate
    // copy.
    EXPECT_EQ(referId.linkIndex, referId.links[0].lookupIndex);
    EXPECT_STREQ(referId.links[1].title, "Patients Referred In");
    EXPECT_STREQ(referId.links[1].code, "REL_PRefIn");
    // The child relation finds the patients referred in through the "REFERRAL" index, which
    // catalogue_names_test also expects in PATIENT.
    EXPECT_STREQ(referId.links[1].childIndex->name, "REFERRAL");
    EXPECT_EQ(referId.links[1].spare, 0);

    const DBFile& trans = *HostDBFile(HostFile::Transaction);
    const FieldDefinition& transId = FieldNamed(trans, "Id");
    // TRANSACTION's Id holds 7 of the file's 12 link items (7 links and 5 child relations in
    // kCounts).
    ASSERT_EQ(transId.linkCount, 7);
    EXPECT_EQ(transId.links[0].targetType, 0);  // PATIENT
    EXPECT_EQ(transId.links[1].targetType, 1);  // ACCOUNT
    EXPECT_STREQ(transId.links[1].lookupIndex->name, "ACCT ID");
    EXPECT_STREQ(transId.links[6].code, "REL_BPTrns");
    EXPECT_EQ(transId.links[6].ownerType, 6);

    const DBFile& contact = *HostDBFile(HostFile::Contact);
    const FieldDefinition& contactId = FieldNamed(contact, "Id");
    // CONTACT's Id holds 9 of the file's 12 link items; the 11 links and 1 child relation of
    // kCounts span its other fields too.
    ASSERT_EQ(contactId.linkCount, 9);
    std::vector<int> targets;
    for (int k = 0; k < 9; ++k) targets.push_back(contactId.links[k].targetType);
    // targetType 16 appears twice, so after sorting, std::unique leaves 8 distinct targets out of
    // 9; the sixth item reaches EMPLOYER through "SCHOOL_ID" rather than "ID".
    EXPECT_EQ(std::count(targets.begin(), targets.end(), 16), 2);  // EMPLOYER twice
    std::sort(targets.begin(), targets.end());
    EXPECT_EQ(std::unique(targets.begin(), targets.end()) - targets.begin(), 8);
    EXPECT_STREQ(contactId.links[5].lookupIndex->name, "SCHOOL_ID");

    // COMPLETED CLAIM's links are its own, on its copied table.
    const DBFile& claim = *HostDBFile(HostFile::Claim);
    const DBFile& completed = *HostDBFile(HostFile::CompletedClaim);
    const FieldDefinition& patientId = FieldNamed(completed, "PatientId");
    ASSERT_EQ(patientId.linkCount, 2);
    // Different links pointers show that COMPLETED CLAIM owns its link items, so links added to
    // one claim file do not appear in the other; ownerType 7 and the code "REL_CmpltClms" are its
    // own.
    EXPECT_NE(patientId.links, FieldNamed(claim, "PatientId").links);
    EXPECT_EQ(patientId.links[0].ownerType, 7);
    EXPECT_STREQ(patientId.links[1].code, "REL_CmpltClms");
}

TEST_F(CatalogueTest, ListColumnsKeepTheirTitlesAndDropTheNinth) {
    // Formats each list column as "title/width" so a single comparison covers both.
    const auto titles = [](HostFile file) {
        std::vector<std::string> out;
        for (const ListColumn& column : HostDBFile(file)->ListColumns())
            out.push_back(column.title + std::string("/") + std::to_string(column.width));
        return out;
    };
    EXPECT_EQ(
        titles(HostFile::Account),
        (std::vector<std::string>{"First Name/150", "Last Name/150", "ID/100", "Balance/150"}));
    // Titles are kept exactly as defined, including the ';' in "Date;" and the double space in
    // "Track  Id".
    EXPECT_EQ(titles(HostFile::BlockedSlot)[0], "Date;/60");
    EXPECT_EQ(titles(HostFile::TrackingRecord)[0], "Track  Id/60");
    EXPECT_EQ(titles(HostFile::EmployerPlans)[1], "Carrier Id/620");
    // HOLIDAYS' first two columns have the same title, so duplicate titles are not merged.
    EXPECT_EQ(titles(HostFile::Holidays)[0], titles(HostFile::Holidays)[1]);
    // IMAGES defines nine columns and keeps eight, which matches kCounts: the ninth is dropped at
    // the list limit.
    EXPECT_EQ(titles(HostFile::Images).back(), "Page Descr/120");  // "Path" dropped
    const DBFile& account = *HostDBFile(HostFile::Account);
    // A list column refers to its field by fieldId; the third ACCOUNT column ("ID/100") is the Id
    // field.
    EXPECT_EQ(account.ListColumns()[2].fieldId, FieldNamed(account, "Id").fieldId);
}

// WEB_SITES starts with no links, two list columns and no computed or related columns (see
// kCounts), which sets how many adds each limit below accepts. The adds change the registered file
// itself.
TEST_F(CatalogueTest, AddsBeyondTheLimitsOrForUnknownFieldsAreDropped) {
    DBFile& web = *HostDBFile(HostFile::WebSites);
    const std::uint32_t nameId = FieldNamed(web, "Name").fieldId;
    // A field id the file does not have is rejected with 0, both for links and for child
    // relations.
    EXPECT_EQ(web.AddLink(999999, 1, 2, nullptr), 0);
    EXPECT_EQ(web.AddChildRelation(999999, "t", "c", 1, 2, nullptr, 19), 0);
    // Exactly kMaxLinkItems links fit on one field; the next one returns 0 and linkCount stays at
    // the limit.
    for (int k = 0; k < kMaxLinkItems; ++k) EXPECT_EQ(web.AddLink(nameId, 1, 2, nullptr), 1);
    EXPECT_EQ(web.AddLink(nameId, 1, 2, nullptr), 0);
    EXPECT_EQ(FieldNamed(web, "Name").linkCount, kMaxLinkItems);
    // These adds go on top of the two existing columns, yet the size ends at kMaxListColumns, so
    // the surplus is dropped without an error.
    for (int k = 0; k < kMaxListColumns; ++k) web.AddListColumn({"x", nameId, 1});
    EXPECT_EQ(web.ListColumns().size(), static_cast<std::size_t>(kMaxListColumns));
    EXPECT_EQ(web.AddComputedColumn({"a", "b", nullptr}), 1);
    // Because the file starts with no related columns, all kMaxRelatedColumns adds succeed and
    // only the one after them returns 0.
    for (int k = 0; k < kMaxRelatedColumns; ++k)
        EXPECT_EQ(web.AddRelatedColumn({"a", "b", 1, nullptr}), 1);
    EXPECT_EQ(web.AddRelatedColumn({"a", "b", 1, nullptr}), 0);
}

TEST_F(CatalogueTest, AFileOutsideTheSchemaGetsNothingFromTheDefiners) {
    FileDescriptor descriptor{0, 0, "other.dat", "other.idx", "OTHER", 64, {0, 0, 0, 0}, 0, 0, {}};
    // Field id 44203 is PROVIDER's Id number, placed in a file whose record name "OTHER" is not in
    // the schema.
    FieldDefinition fields[1] = {{44203, 5, 2, nullptr, "Id", 3, 0, 0, "Id", "Id", nullptr, 0,
                                  nullptr}};  // PROVIDER's id number, in another file
    DBFile other(descriptor, nullptr, fields, 1, 4, nullptr, DefineHostRelations, nullptr,
                 DefineHostListColumns, 2, nullptr, "", "", 0);
    // The same definers are passed as for schema files, but they add nothing here, so they choose
    // by file and not by field id: no links, no columns and no record factory.
    EXPECT_EQ(fields[0].linkCount, 0);
    EXPECT_TRUE(other.ListColumns().empty());
    EXPECT_TRUE(other.ComputedColumns().empty());
    EXPECT_EQ(other.RecordFactory(), nullptr);
}

TEST_F(CatalogueTest, ComputedColumnsFormatTheirRecords) {
    ZIP zip;
    // The nine-digit zip is split 5-4 when formatted, so "123456789" comes out as "12345-6789"
    // after the city and state.
    zip.ZipCode = "123456789";
    zip.City = "Denver";
    zip.State = "CO";
    const DBFile& zips = *HostDBFile(HostFile::ZipCode);
    ASSERT_EQ(zips.ComputedColumns().size(), 1u);
    EXPECT_STREQ(zips.ComputedColumns()[0].code, "CitStZip");
    EXPECT_EQ(zips.ComputedColumns()[0].format(zip).ToStd(), "Denver, CO 12345-6789");

    BaseDENTIST provider;
    provider.Firstname = "Ann";
    provider.Lastname = "Lee";
    provider.Title = "Dr.";
    provider.Degree = "DDS";
    std::vector<std::string> texts;
    // Provider's four computed columns are checked in their defined order; each one has a code and
    // a format applied to the same record.
    for (const ComputedColumn& column : HostDBFile(HostFile::Provider)->ComputedColumns())
        texts.push_back(std::string(column.code) + "=" + column.format(provider).ToStd());
    EXPECT_EQ(texts,
              (std::vector<std::string>{"FullName=Ann Lee", "NmAndDgr=Ann Lee, DDS",
                                        "TtlNmDgr=Dr. Ann Lee, DDS", "TtlAndNm=Dr. Ann Lee"}));
}

// Returns false when the file has no factory. Otherwise it builds one record, owned by the
// unique_ptr, and requires both the expected dynamic type and that the record's File() is the same
// registered DBFile.
template <class Record>
bool MadeBy(HostFile file) {
    const DBFile::CreateRecord create = HostDBFile(file)->RecordFactory();
    if (create == nullptr) return false;
    const std::unique_ptr<DBRec> record(create());
    return dynamic_cast<Record*>(record.get()) != nullptr && record->File() == HostDBFile(file);
}

TEST_F(CatalogueTest, FactoriesBuildTheirClassesAndThePendingListNamesTheRest) {
    EXPECT_TRUE(MadeBy<BaseADA>(HostFile::AdaCptTransactionCode));
    EXPECT_TRUE(MadeBy<BaseADAFEE>(HostFile::AdaFeeCode));
    EXPECT_TRUE(MadeBy<BasePHONEREC>(HostFile::Phonerec));
    EXPECT_TRUE(MadeBy<BaseSCHEDULERBOOK>(HostFile::SchedulerBooks));
    EXPECT_TRUE(MadeBy<BaseGROUPUSERINFO>(HostFile::Userinfo));
    EXPECT_TRUE(MadeBy<ZIP>(HostFile::ZipCode));
    EXPECT_TRUE(MadeBy<BaseDENTIST>(HostFile::Provider));
    EXPECT_TRUE(MadeBy<BaseWEBSITE>(HostFile::WebSites));
    EXPECT_TRUE(MadeBy<BaseADA2CPTLINK>(HostFile::AdaT0CptLink));
    EXPECT_TRUE(MadeBy<BaseDIAG>(HostFile::Icd9DiagnosisCode));
    EXPECT_TRUE(MadeBy<BasePHARMACY>(HostFile::Pharmacy));
    EXPECT_TRUE(MadeBy<BaseREFDR>(HostFile::ReferringDr));
    EXPECT_TRUE(MadeBy<BaseEMPLOYER>(HostFile::Employer));
    EXPECT_TRUE(MadeBy<BaseTRJINSCO>(HostFile::Carriers));
    EXPECT_TRUE(MadeBy<BaseTRJADMIN>(HostFile::PlanAdministrators));
    EXPECT_TRUE(MadeBy<BaseINSCO>(HostFile::InsuranceCo));
    EXPECT_TRUE(MadeBy<BaseTRJPLAN>(HostFile::EmployerPlans));
    EXPECT_TRUE(MadeBy<BaseTRANS>(HostFile::Transaction));
    EXPECT_TRUE(MadeBy<BasePRACTICE>(HostFile::Practice));
    EXPECT_TRUE(MadeBy<BasePATIENT>(HostFile::Patient));
    EXPECT_TRUE(MadeBy<BaseACCOUNT>(HostFile::Account));
    EXPECT_TRUE(MadeBy<BasePLAN>(HostFile::InsurancePlan));
    EXPECT_TRUE(MadeBy<BaseCLAIM>(HostFile::Claim));
    // CLAIM and COMPLETED CLAIM both build BaseCLAIM, and the File() check in MadeBy tells them
    // apart; APPOINTMENT and TICKLER_ENTRY share BaseAPPOINTMENT in the same way.
    EXPECT_TRUE(MadeBy<BaseCLAIM>(HostFile::CompletedClaim));
    EXPECT_TRUE(MadeBy<BaseSCHEDULERROOM>(HostFile::SchedulerRooms));
    EXPECT_TRUE(MadeBy<BaseAPPOINTMENT>(HostFile::Appointment));
    EXPECT_TRUE(MadeBy<BaseAPPOINTMENT>(HostFile::TicklerEntry));
    EXPECT_TRUE(MadeBy<BaseBLOCKEDSLOT>(HostFile::BlockedSlot));
    EXPECT_TRUE(MadeBy<BaseHOLIDAY>(HostFile::Holidays));
    EXPECT_TRUE(MadeBy<BaseINOFFICE>(HostFile::Inoffice));
    EXPECT_TRUE(MadeBy<BasePATTRACK>(HostFile::TrackingRecord));
    // The factory's practice record does not use its phone record.
    const std::unique_ptr<DBRec> practice(HostDBFile(HostFile::Practice)->RecordFactory()());
    // UsePhoneRec is 0 on a record straight from the factory.
    EXPECT_EQ(dynamic_cast<BasePRACTICE&>(*practice).UsePhoneRec, 0);

    // Every file of the schema has its record class: none is left without.
    std::string pending;
    // Joining the display names with "; " makes a failure list every file still without a record
    // class, not just report a count.
    for (HostFile file : FilesWithoutRecordClass())
        pending += std::string(HostFileSpecOf(file).displayName) + "; ";
    EXPECT_EQ(pending, "");
}

}  // namespace
