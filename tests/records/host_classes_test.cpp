// The harness every host record class runs through: its members against the
// field table, the packed image against a golden one built from the schema,
// unpack and pack, bytes no field covers, keys, and a round trip through the
// real data and index files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QN_TEKRA/data/DrTemplate.h"
#include "QN_TEKRA/data/EngineCalls.h"
#include "QN_TEKRA/data/KeyImage.h"
#include "QN_TEKRA/data/PhoneVar.h"
#include "QN_TEKRA/data/StringVar.h"
#include "QN_TEKRA/records/host/DataSyncDocument.h"
#include "QN_TEKRA/records/host/HostFieldRecord.h"
#include "QN_TEKRA/records/host/HostFileClasses.h"
#include "QN_TEKRA/records/host/PatientTracking.h"
#include "tests/records/host/host_files_fixture.h"

namespace {

using namespace tekra;
using Image = std::vector<unsigned char>;

// Checks each host record class in kClasses against its file's field table. Each ClassCase lists
// where a class differs from what the table's type codes alone predict: other member classes, its
// own factories, aliases, entries it leaves unpacked and bytes it moves itself. Fill gives every
// entry of a record a per-index value. Golden builds the expected packed image on its own: it
// makes a separate field per entry through GoldenField, gives it that same value and writes it at
// the entry's offset. The four tests compare members, Pack and Unpack, index keys, and an Add,
// ReadAt and Update cycle through the fixture's files against those values.
struct ClassCase {
    // Label shown by SCOPED_TRACE; a suffix such as (1) tells apart two cases of one class that
    // run on different files.
    const char* name;
    HostFile file;
    // Entries whose member is of another class than the type code makes.
    std::vector<const char*> ownClass;
    // Offsets the layout states: member name and offset.
    std::vector<std::pair<const char*, int>> offsets;
    // Entries whose member is of another kind than the entry's type code:
    // member name and the member's type code.
    std::vector<std::pair<const char*, int>> memberKinds = {};
    // Entries the class's own pack leaves out of the image.
    std::vector<const char*> unpacked = {};
    // Bytes the class moves itself without an entry: first and last.
    std::vector<std::pair<int, int>> ownBytes = {};
    // Entries whose member's own class writes the bytes ("registered as"
    // another type): a field of the member's class.
    std::vector<std::pair<const char*, std::unique_ptr<DBVar> (*)()>> kinds = {};
    // Entries that are second names of others: prefix of the second name,
    // prefix of the first (same member, same bytes).
    std::vector<std::pair<const char*, const char*>> aliases = {};
    // The class packs its own image (views over the same bytes): no golden
    // image of the field table.
    bool ownPack = false;
};

// Each instantiation is an ordinary function with no arguments, so KindOf<X> converts to the
// factory pointer type that ClassCase::kinds stores and KindFor returns.
template <class Kind>
std::unique_ptr<DBVar> KindOf() {
    return std::make_unique<Kind>();
}

// Fields up to offsets are given by position, and memberKinds, unpacked and ownBytes follow in
// that order. BaseMEDHIST's trailing {}, {"Region", "Office"}, {{23, 122}} therefore mean no
// member kinds, two entries left out of the golden image, and bytes 23 to 122 counted as covered.
// Cases that need kinds, aliases or ownPack use designated initializers. Two offsets may share one
// value, as BasePLAN's DentalClass0_Percent and MedicalClass0_Percent at 449 do, because an alias
// names the same bytes.
const ClassCase kClasses[] = {
    {"BaseADAFEE", HostFile::AdaFeeCode, {}, {{"Code", 11}}},
    {"BasePHONEREC", HostFile::Phonerec, {}, {{"Id", 11}}},
    {"BaseSCHEDULERBOOK", HostFile::SchedulerBooks, {}, {{"Id", 15}}},
    {"BaseGROUPUSERINFO",
     HostFile::Userinfo,
     {"Password"},
     {{"Id", 11}, {"Name", 15}, {"Password", 23}, {"DefaultBook", 33}, {"SecuritySettings", 61}}},
    {"BaseDENTIST",
     HostFile::Provider,
     {},
     {{"Id", 11}, {"IsCardPmtEnabled", 991}, {"AcquirerBIN", 992}, {"Processor", 1103}}},
    {"BaseWEBSITE", HostFile::WebSites, {}, {{"ID", 11}}},
    {"BaseEMPLOYER", HostFile::Employer, {}, {{"Id", 12}}},
    {"BaseTRJINSCO", HostFile::Carriers, {}, {}},
    {"BaseTRJADMIN", HostFile::PlanAdministrators, {}, {}},
    {"BaseINSCO", HostFile::InsuranceCo, {}, {{"Id", 11}}},
    {"BaseTRJPLAN", HostFile::EmployerPlans, {}, {}},
    {"BasePRACTICE",
     HostFile::Practice,
     {},
     {{"Id", 13},
      {"Name1", 15},
      {"Address", 160},
      {"Zip", 201},
      {"Phone", 211},
      {"OfficeOpen0", 591},
      {"OfficeClose6", 604},
      {"PhoneLink", 871},
      {"IndustryCode", 875},
      {"Processor", 1091}}},
    {"BaseADA2CPTLINK",
     HostFile::AdaT0CptLink,
     {},
     {{"AdaCode", 5}, {"CptCode", 9}, {"DateCreated", 13}, {"LastUpdateTime", 17}}},
    {"BaseDIAG", HostFile::Icd9DiagnosisCode, {}, {{"Code", 11}, {"Description", 20}}},
    {"BasePHARMACY",
     HostFile::Pharmacy,
     {},
     {{"Type", 11}, {"Id", 12}, {"PhoneLink", 459}, {"NextInvoiceNumber", 491}}},
    {"BaseREFDR",
     HostFile::ReferringDr,
     {},
     {{"Id", 11}, {"Lastname", 15}, {"PhoneLink", 315}, {"SSNumber", 404}, {"TaxID", 416}}},
    {"BasePATIENT",
     HostFile::Patient,
     {},
     {{"Id", 15}, {"Lastname", 62}, {"UniqueID", 1421}, {"IntegrationID2", 1457}}},
    {"BaseACCOUNT",
     HostFile::Account,
     {},
     {{"Id", 15}, {"Payor0_Lastname", 19}, {"NeedToKillSentinel", 1524}}},
    {.name = "BasePLAN",
     .file = HostFile::InsurancePlan,
     .ownClass = {},
     .offsets = {{"Id", 11},
                 {"DentalClass0_Percent", 449},
                 {"MedicalClass0_Percent", 449},
                 {"MedicalClass5_ExtraInfoLink", 505},
                 {"FullSeriesPeriod", 589},
                 {"ScaleClaimForm", 672}},
     .aliases = {{"MedicalClass", "DentalClass"}}},
    {"BaseCLAIM", HostFile::Claim, {}, {{"ClaimNo", 15}, {"POS", 737}}},
    {"BaseCLAIM(1)", HostFile::CompletedClaim, {}, {{"ClaimNo", 15}, {"POS", 737}}},
    {"BaseSCHEDULERROOM", HostFile::SchedulerRooms, {}, {{"Id", 15}, {"RoomId", 44}}},
    {.name = "BaseAPPOINTMENT",
     .file = HostFile::Appointment,
     .ownClass = {},
     .offsets = {{"Proc0_Code", 218}, {"Proc1_Code", 291}, {"TotalFee", 1094}, {"TickId", 1098}},
     .kinds = {{"DrTemplate", KindOf<DrTemplate>}}},
    {.name = "BaseAPPOINTMENT(1)",
     .file = HostFile::TicklerEntry,
     .ownClass = {},
     .offsets = {{"Proc11_Code", 1021}, {"TickId", 1098}},
     .kinds = {{"DrTemplate", KindOf<DrTemplate>}}},
    {.name = "BaseBLOCKEDSLOT",
     .file = HostFile::BlockedSlot,
     .ownClass = {},
     .offsets = {{"Room", 13}, {"Time", 15}, {"Note", 25}},
     .kinds = {{"Room", KindOf<IntVar>}, {"Time", KindOf<IntVar>}}},
    {"BaseHOLIDAY", HostFile::Holidays, {}, {{"Id", 11}}},
    {.name = "BaseINOFFICE",
     .file = HostFile::Inoffice,
     .ownClass = {},
     .offsets = {{"Region", 5}, {"ApptLength", 52}},
     .kinds = {{"ApptLength", KindOf<UintVar>}}},
    {.name = "BasePATTRACK",
     .file = HostFile::TrackingRecord,
     .ownClass = {},
     .offsets = {{"PTrackId", 11},
                 {"RecType", 19},
                 {"Generic_IntFields0", 43},
                 {"LateAppts_MinutesLate", 43},
                 {"RefTrack_InRefDr", 77},
                 {"Generic_StringFields1", 232}},
     .ownPack = true},
    // The matrix (10-567) is the class's own: no entry of the table.
    {.name = "BasePMATRIX",
     .file = HostFile::ProviderMatrix,
     .ownClass = {},
     .offsets = {{"ProviderId", 5}, {"ProviderType", 7}, {"Month", 8}},
     .ownPack = true},
    {"BaseDATASYNCDOCUMENT",
     HostFile::DsDocument,
     {},
     {{"Id", 11}, {"FileName", 245}, {"ulPrimRecType", 305}, {"_bAutomatic", 313}}},
    {"BaseCHARTCONDITIONS",
     HostFile::Chartconditions,
     {},
     {{"UserId1", 5},
      {"DateCreated", 9},
      {"LastUpdate", 11},
      {"LastUpdateTime", 13},
      {"ConditionId", 96},
      {"CanChangeMe", 100},
      {"DefaultNote", 112}},
     {{"CanChangeMe", kTypeUint}}},
    {"BaseCHARTEDCONDITION",
     HostFile::Chartcondition,
     {},
     {{"DateCreated", 9},
      {"LastUpdateTime", 13},
      {"ToothNo", 15},
      {"InitialOrCurrent", 123},
      {"SystemId", 218}},
     {{"InitialOrCurrent", kTypeUlong}}},
    {"BaseMEDHISTCONDITIONS", HostFile::MedicalConditions, {}, {{"Id", 6}, {"Office", 8}}},
    {"BaseMEDHIST",
     HostFile::MedicalHistory,
     {},
     {{"DateMedHistCreated", 5},
      {"PatId", 15},
      {"ConditionType", 19},
      {"ResponseType", 21},
      {"TriggeredMedAlert", 123}},
     {},
     {"Region", "Office"},
     {{23, 122}}},
    {"BaseDRUG", HostFile::Drug, {}, {{"Id", 11}}},
    {"BaseLABWORK", HostFile::LabCase, {}, {{"CaseNumber", 15}}},
    {"BaseCPT2DIAGLINK", HostFile::CptToDiagLink, {}, {{"CptCode", 11}}},
    {"BaseIMAGE_DOCUMENT_ITEM", HostFile::ImageDocument, {}, {{"Converted", 78}}},
    {"BaseIMAGE_ITEM", HostFile::Images, {}, {{"Id", 13}}},
    {"BaseIMAGE_REF_ITEM", HostFile::ImageReferenceTable, {}, {{"Id", 11}}},
    {"BaseNARRATIVE", HostFile::Narratives, {}, {{"Narrative", 19}}, {{"Narrative", kTypeString}}},
    {"BaseADACASE_DETAILS", HostFile::AdaCaseDetails, {}, {{"Id", 5}}},
    {"BaseAUDITTRAIL", HostFile::AuditTrail, {}, {{"EntryType", 15}}},
    {"BaseBATREP",
     HostFile::RptMgrPrompts,
     {},
     {{"Descr", 37}, {"OutputMode", 578}},
     {},
     {},
     {{78, 577}}},
    {"BaseBLUEBOOK", HostFile::BluebookEntry, {}, {{"Code", 11}}},
    {"BaseOTHERFACILITY", HostFile::OtherFacility, {}, {{"Id", 11}}},
    {"BaseCONTACT", HostFile::Contact, {}, {{"SysId", 21}}},
    {"BasePMHTESTDESCRIPT", HostFile::QuestionnaireTestDescript, {}, {{"Id", 11}}},
    {"BasePMHQUESTION", HostFile::QuestionnaireQuestions, {}, {{"Id", 11}}},
    {"BasePMHTEST", HostFile::QuestionnaireTestInfo, {}, {{"Id", 11}}},
    {"BasePMHPATTEST", HostFile::QuestionnairePatientTest, {}, {{"Id", 11}}},
    {"BasePMHRESPONSE", HostFile::QuestionnaireResponses, {}, {{"Id", 11}}},
    {"BasePMHPATRESPONSE", HostFile::QuestionnairePatientResponse, {}, {{"Id", 11}}},
    {"BasePROGNOTES", HostFile::ClinicalNote, {}, {{"SystemId", 15}}},
    {"BaseRX", HostFile::Prescription, {}, {{"DrugId", 15}}},
    {"BaseREMINDER", HostFile::Memo, {}, {{"Id", 15}}},
    {"BaseRPTMGR",
     HostFile::RptMgrRec,
     {},
     {{"RecType", 17}, {"Child_Id", 18}, {"Parent_Freq", 61}, {"UserId", 84}, {"UserName", 88}}},
    {"BaseUSELECT", HostFile::UserSelected, {}, {{"ReportId", 15}}},
    {"BaseSCHEDULERBOOKDEF", HostFile::SchedulerBookRooms, {}, {{"Id", 15}}},
    {"BaseSLOTNOTE", HostFile::SlotNote, {}, {{"Note", 11}}},
    {"BaseRULE_SLOTNOTE", HostFile::RuleSlotNote, {}, {{"Note", 5}}},
    {"BaseTRJADACODE", HostFile::ManagedCareProcedureCodes, {}, {{"Code", 11}}},
    {"BaseTRJBENCODE", HostFile::BenefitCodes, {}, {{"BenCode", 11}}},
    {"BaseTRJFEES", HostFile::TraditionalFeeSched, {}, {{"PlanId", 11}}},
    {"BaseTRJMCPLAN", HostFile::ManagedCarePlan, {}, {{"TrojanId", 11}}},
    {"BaseTRJMCFEE", HostFile::ManagedCareFees, {}, {{"PlanId", 11}}},
    {"BaseTRJMODCODE", HostFile::Modifiers, {}, {{"ModifierCode", 11}}},
    {"BaseTRJNOTES", HostFile::TrojanNotes, {}, {{"File", 11}}},
};

// DsDocument and ProviderMatrix records are constructed directly. Every other file's record comes
// from calling the factory its HostDBFile returns, and the unique_ptr owns the returned raw
// pointer from then on.
std::unique_ptr<DBRec> Make(HostFile file) {
    // (the factories of the flagged classes pass their file's flag)
    if (file == HostFile::DsDocument) return std::make_unique<BaseDATASYNCDOCUMENT>();
    // A file of typed form: no factory.
    if (file == HostFile::ProviderMatrix) return std::make_unique<BasePMATRIX>();
    return std::unique_ptr<DBRec>(HostDBFile(file)->RecordFactory()());
}

// A null name never matches, so an unnamed entry is never treated as listed.
bool Listed(const std::vector<const char*>& names, const char* name) {
    for (const char* listed : names)
        if (name && std::strcmp(listed, name) == 0) return true;
    return false;
}

// The type id a field of type code `code` answers.
int TypeIdOf(int code) {
    // Codes 20 and 21 both answer kTypeUint, and every other code answers itself. The expected
    // type id of a plain entry is therefore its code except in those two cases.
    return code == 20 || code == 21 ? kTypeUint : code;
}

// A value of its own for entry `i`.
void SetDistinct(DBVar& field, int code, int i) {
    // Fill uses this on the record, and Golden and the first test use it on separate fields, so
    // both sides get the same value for the same i. Text goes through Parse, while time, date and
    // ADA code values are set as raw numbers.
    char text[32];
    switch (code) {
        case kTypeTime: {
            // For i = 3 this gives 1100, and for i = 10 it gives 900 because 10 % 9 is 1; times
            // cycle through nine hours.
            const std::uint16_t hhmm = static_cast<std::uint16_t>(800 + 100 * (i % 9));
            field.SetNumber(&hhmm);
            return;
        }
        case kTypeDate: {
            // Entry 5 gets serial 1005.
            const std::uint16_t serial = static_cast<std::uint16_t>(1000 + i);
            field.SetNumber(&serial);
            return;
        }
        case kTypeAdaCode: {
            // Entry 0 gets 100 and entry 4 gets 500, so no ADA code is zero.
            const std::uint32_t value = 100u * static_cast<std::uint32_t>(i + 1);
            field.SetNumber(&value);
            return;
        }
        case kTypeBool:
            // Every bool entry gets the same Y, so bool entries differ only by offset, not by
            // value.
            field.Parse("Y");
            return;
        case kTypeChar:
            // Letters wrap every 26 entries: entry 27 gets B.
            std::snprintf(text, sizeof text, "%c", 'A' + i % 26);
            break;
        case kTypeString:
            std::snprintf(text, sizeof text, "V%d", i);
            break;
        case kTypePhone:
            // Entry 7 gives 3035550007, a ten-digit number with the index in its last four digits.
            std::snprintf(text, sizeof text, "303555%04d", i);
            break;
        case kTypeZip:
            // Entry 12 gives 80012.
            std::snprintf(text, sizeof text, "8%04d", i);
            break;
        case kTypeDollar:
            // Entry 3 gives 3.25, so every dollar value has a nonzero fraction.
            std::snprintf(text, sizeof text, "%d.25", i);
            break;
        default:
            // Other codes take 1 + i % 200, which is never zero: entry 0 gets 1, entry 199 gets
            // 200 and entry 200 wraps back to 1.
            std::snprintf(text, sizeof text, "%d", 1 + i % 200);
            break;
    }
    // Only the text cases reach this Parse, because the numeric and bool cases return early.
    field.Parse(text);
}

// The member's own type code for an entry `c` lists, else the entry's.
int MemberKind(const ClassCase& c, const FieldDefinition& entry) {
    // The first memberKinds pair whose name matches the entry's member wins. An unnamed entry
    // falls back to its table code.
    for (const auto& [name, kind] : c.memberKinds)
        if (entry.memberName && std::strcmp(name, entry.memberName) == 0) return kind;
    return entry.typeCode;
}

// The factory of the member's own class of an entry; null when it has none.
std::unique_ptr<DBVar> (*KindFor(const ClassCase& c, const FieldDefinition& entry))() {
    // Returns the first matching factory from kinds. Unnamed entries and members not listed give
    // null.
    for (const auto& [name, make] : c.kinds)
        if (entry.memberName && std::strcmp(name, entry.memberName) == 0) return make;
    return nullptr;
}

// Picks the class the record's own member has, in this order: a listed ownClass entry is a
// PasswordVar, then a kinds factory is used, then MakeFieldVar with the memberKinds code, and
// otherwise MakeFieldVar with the table's code and width. The caller owns the result.
std::unique_ptr<DBVar> GoldenField(const ClassCase& c, const FieldDefinition& entry) {
    if (Listed(c.ownClass, entry.memberName)) return std::make_unique<PasswordVar>();
    if (auto make = KindFor(c, entry)) return make();
    if (MemberKind(c, entry) != entry.typeCode)
        return MakeFieldVar(MemberKind(c, entry), entry.width);
    return MakeFieldVar(entry.typeCode, entry.width);
}

// The type code whose values an entry takes.
int CodeFor(const ClassCase& c, const FieldDefinition& entry) {
    // A member built by a kinds factory takes values of its own type id, found by building one and
    // asking it. SetDistinct then picks the value form the member's class accepts rather than the
    // table's.
    if (auto make = KindFor(c, entry)) return make()->TypeId();
    return entry.typeCode;
}

// The entry whose value an entry takes: an alias takes its first name's.
int DistinctIndex(const ClassCase& c, const DBFile& file, int i) {
    // An unnamed entry keeps its own index.
    const char* name = file.Fields()[i].memberName;
    if (name == nullptr) return i;
    // Each alias pair is a prefix swap. For BasePLAN, MedicalClass0_Percent matches the prefix
    // MedicalClass and becomes DentalClass0_Percent, and that entry's index is returned, so both
    // names get the same value and write the same bytes.
    for (const auto& [alias, first] : c.aliases) {
        const std::size_t n = std::strlen(alias);
        if (std::strncmp(name, alias, n) != 0) continue;
        const std::string primary = std::string(first) + (name + n);
        // The first entry with the rebuilt name wins. If none has it, the next pair is tried, and
        // in the end i itself is returned.
        for (int k = 0; k < file.FieldCount(); ++k)
            if (file.Fields()[k].memberName && primary == file.Fields()[k].memberName) return k;
    }
    return i;
}

// An entry counts as stored only if it has width, starts at offset 5 or later, and ends inside the
// record. In a 100-byte record an entry at 96 of width 4 is stored, but one of width 5 is not.
bool Stored(const FieldDefinition& entry, int length) {
    return entry.width > 0 && entry.recordOffset >= 5 && entry.recordOffset + entry.width <= length;
}

std::string Upper(std::string text) {
    // Casting to unsigned char before toupper keeps bytes above 127 defined.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Inherits the host-file setup that the round-trip test's Add, ReadAt and Update run against.
class HostClassesTest : public recordstest::HostFilesTest {
  protected:
    // Sets every entry of `record` to its distinct value.
    static void Fill(const ClassCase& c, DBRec& record) {
        // Entries of width 0 are skipped. Aliases take their first name's index, so writing
        // through both names leaves the shared member with one value.
        const DBFile& file = *record.File();
        for (int i = 0; i < file.FieldCount(); ++i) {
            const FieldDefinition& entry = file.Fields()[i];
            if (entry.width > 0)
                SetDistinct(*record.GetFieldVar(i), CodeFor(c, entry), DistinctIndex(c, file, i));
        }
    }
    // Starts from zeros of the record length, so every byte no stored entry writes, including
    // those of entries in unpacked, stays 0. Entries are written in table order, so where offsets
    // overlap the later entry's bytes are kept; alias pairs write identical bytes, so their order
    // does not matter.
    static Image Golden(const ClassCase& c, const DBFile& file) {
        const int length = file.Descriptor().recordLength;
        Image image(static_cast<std::size_t>(length), 0);
        for (int i = 0; i < file.FieldCount(); ++i) {
            const FieldDefinition& entry = file.Fields()[i];
            if (!Stored(entry, length) || Listed(c.unpacked, entry.memberName)) continue;
            const auto field = GoldenField(c, entry);
            SetDistinct(*field, CodeFor(c, entry), DistinctIndex(c, file, i));
            field->ToRecord(image.data() + entry.recordOffset, entry.width);
        }
        return image;
    }
    // The image is taken by value and packed in place, so bytes Pack leaves alone keep what the
    // caller's image held. Passing zeros or a marked image shows which bytes Pack wrote.
    static Image Packed(DBRec& record, Image image) {
        record.Pack(image.data());
        return image;
    }
};

TEST_F(HostClassesTest, EveryEntryAnswersAMemberOfItsTypeWithAValueOfItsOwn) {
    for (const ClassCase& c : kClasses) {
        SCOPED_TRACE(c.name);
        const auto record = Make(c.file);
        const DBFile& file = *record->File();
        // The record must point at the very DBFile object HostDBFile returns for the case's file.
        ASSERT_EQ(&file, HostDBFile(c.file));
        for (int i = 0; i < file.FieldCount(); ++i) {
            const FieldDefinition& entry = file.Fields()[i];
            DBVar* member = record->GetFieldVar(i);
            ASSERT_NE(member, nullptr) << i;
            // A member from a kinds factory must report that factory's own type id. Any other
            // member must report the table or memberKinds code after TypeIdOf folds 20 and 21 into
            // kTypeUint.
            const int expected =
                KindFor(c, entry) ? CodeFor(c, entry) : TypeIdOf(MemberKind(c, entry));
            EXPECT_EQ(member->TypeId(), expected)
                << (entry.memberName ? entry.memberName : "(unnamed)");
            // A second name answers the member of the first.
            const int first = DistinctIndex(c, file, i);
            if (first != i) {
                // This compares pointers: the two names must return one object, not two members
                // holding equal values.
                EXPECT_EQ(member, record->GetFieldVar(first)) << entry.memberName;
            }
        }
        // Asking for one past the last entry must give null rather than a member.
        EXPECT_EQ(record->GetFieldVar(file.FieldCount()), nullptr);
        Fill(c, *record);
        // No two entries share a member: each keeps the value it was given.
        for (int i = 0; i < file.FieldCount(); ++i) {
            const FieldDefinition& entry = file.Fields()[i];
            if (entry.width == 0) continue;
            const auto expected = GoldenField(c, entry);
            SetDistinct(*expected, CodeFor(c, entry), DistinctIndex(c, file, i));
            // One byte beyond the width is compared too, so a member that writes past its width
            // shows up in the extra byte.
            Image mine(static_cast<std::size_t>(entry.width) + 1, 0);
            Image theirs(mine.size(), 0);
            record->GetFieldVar(i)->ToRecord(mine.data(), entry.width);
            expected->ToRecord(theirs.data(), entry.width);
            EXPECT_EQ(mine, theirs)
                << (entry.memberName ? entry.memberName : "(unnamed)") << " " << i;
        }
        // Each stated offset needs an entry with that exact name at that exact offset; the name at
        // any other offset fails.
        for (const auto& [name, offset] : c.offsets) {
            bool found = false;
            for (int i = 0; i < file.FieldCount() && !found; ++i)
                found = file.Fields()[i].memberName &&
                        std::strcmp(file.Fields()[i].memberName, name) == 0 &&
                        file.Fields()[i].recordOffset == offset;
            EXPECT_TRUE(found) << name << " at " << offset;
        }
    }
}

TEST_F(HostClassesTest, ValuesPackToTheGoldenImageAndUnpackBackByteForByte) {
    for (const ClassCase& c : kClasses) {
        SCOPED_TRACE(c.name);
        const auto record = Make(c.file);
        const DBFile& file = *record->File();
        const int length = file.Descriptor().recordLength;
        Fill(c, *record);
        const Image golden = Golden(c, file);
        // ownPack classes pack their own views over shared bytes, so their Pack is not compared
        // with the image built from the table.
        if (!c.ownPack) {
            EXPECT_EQ(Packed(*record, Image(golden.size(), 0)), golden);
        }

        // Bytes no field covers keep what the image holds.
        std::vector<bool> covered(static_cast<std::size_t>(length), false);
        // Covered bytes are those of stored entries, whether or not they are listed in unpacked,
        // plus the class's ownBytes ranges.
        for (int i = 0; i < file.FieldCount(); ++i) {
            const FieldDefinition& entry = file.Fields()[i];
            if (!Stored(entry, length)) continue;
            for (int b = 0; b < entry.width; ++b)
                covered[static_cast<std::size_t>(entry.recordOffset + b)] = true;
        }
        for (const auto& [first, last] : c.ownBytes)
            for (int b = first; b <= last; ++b) covered[static_cast<std::size_t>(b)] = true;
        Image marked = golden;
        // Every uncovered byte from 5 on is set to 0x5A, in place of the zero Golden left there.
        for (int b = 5; b < length; ++b)
            if (!covered[static_cast<std::size_t>(b)]) marked[static_cast<std::size_t>(b)] = 0x5A;
        const auto other = Make(c.file);
        Image read = marked;  // unpacking may zero the blanks it cuts
        other->Unpack(read.data());
        // Packing the unpacked record over the marked image must return it unchanged. Covered
        // bytes come back from the values Unpack read, and the 0x5A bytes show Pack never wrote
        // there.
        EXPECT_EQ(Packed(*other, marked), marked);
        if (!c.ownPack) {
            // Packing onto zeros must still give the golden image. This holds only if Unpack
            // recovered every value, not if the marked bytes merely passed through.
            EXPECT_EQ(Packed(*other, Image(golden.size(), 0)), golden);
        }
    }
}

TEST_F(HostClassesTest, EachIndexSegmentDecodesToItsMember) {
    for (const ClassCase& c : kClasses) {
        SCOPED_TRACE(c.name);
        const auto record = Make(c.file);
        const DBFile& file = *record->File();
        Fill(c, *record);
        // The packed image is the reference for number and character segments of the key decoded
        // below.
        const Image image = Packed(*record, Image(file.Descriptor().recordLength, 0));
        for (int k = 0; k < file.Descriptor().indexCount; ++k) {
            const IndexDefinition& index = file.Indexes()[k];
            SCOPED_TRACE(index.name);
            unsigned char key[kMaxKeyLength] = {};
            // Unlike the round-trip test, this ignores the BuildKey result and decodes every
            // segment.
            record->BuildKey(index, key, false);
            for (int s = 0; s < index.segmentCount; ++s) {
                const IndexSegment& segment = index.segments[static_cast<std::size_t>(s)];
                int field = -1;
                // The segment's member is the first entry with nonzero width that starts at the
                // segment's offset. For aliases and overlapping views, that is whichever comes
                // first in the table.
                for (int i = 0; i < file.FieldCount() && field < 0; ++i)
                    if (file.Fields()[i].recordOffset == segment.recordOffset &&
                        file.Fields()[i].width > 0)
                        field = i;
                ASSERT_GE(field, 0) << "segment " << s;
                const DBVar& member = *record->GetFieldVar(field);
                KeyValue value(0);
                ASSERT_TRUE(KeySegmentToValue(index, s, key, value)) << s;
                switch (value.GetKind()) {
                    case KeyValue::Kind::Number: {
                        // The member's stored number, little-endian.
                        std::uint32_t stored = 0;
                        // Reads up to four bytes from the segment's offset, last byte first, so
                        // the bytes 0x34 0x12 give 0x1234.
                        for (int b = std::min<int>(segment.length, 4) - 1; b >= 0; --b)
                            stored = stored << 8 | image[segment.recordOffset + b];
                        const std::uint32_t mask =
                            segment.length >= 4 ? 0xFFFFFFFFu : (1u << (8 * segment.length)) - 1;
                        EXPECT_EQ(static_cast<std::uint32_t>(value.Number()) & mask, stored);
                        break;
                    }
                    case KeyValue::Kind::Text:
                        EXPECT_FALSE(value.Text().empty());
                        // rfind at position 0 is a starts-with test, so a key holding a shortened
                        // upper-cased form of the formatted member passes.
                        EXPECT_EQ(Upper(member.Format().ToStd()).rfind(value.Text(), 0), 0u)
                            << value.Text();
                        break;
                    case KeyValue::Kind::Character:
                        // A character segment is compared with the single byte at the segment's
                        // offset.
                        EXPECT_EQ(static_cast<unsigned char>(value.Character()),
                                  image[segment.recordOffset]);
                        break;
                    case KeyValue::Kind::Phone: {
                        PhoneVar phone;
                        // The decoded phone is copied into a PhoneVar through its PHONE base so
                        // that Equals can compare it with the member.
                        static_cast<PHONE&>(phone) = value.Phone();
                        EXPECT_EQ(phone.Equals(member), 1);
                        break;
                    }
                    case KeyValue::Kind::Real:
                        // No class here is expected to have a real-number segment, so one showing
                        // up fails the case.
                        ADD_FAILURE() << "no real segments here";
                        break;
                }
            }
        }
    }
}

TEST_F(HostClassesTest, RecordsRoundTripThroughTheFilesAndKeepUncoveredBytes) {
    for (const ClassCase& c : kClasses) {
        SCOPED_TRACE(c.name);
        const auto record = Make(c.file);
        const DBFile& file = *record->File();
        const int length = file.Descriptor().recordLength;
        Fill(c, *record);
        // Add must return 1, and the new position is read before UnlockRecord releases the record.
        ASSERT_EQ(record->Add(), 1);
        const std::int32_t position = record->Position();
        record->UnlockRecord();

        const auto read = Make(c.file);
        // ReadAt signals success with 0, whereas Add, Update and LockRecord signal it with 1.
        EXPECT_EQ(read->ReadAt(position), 0);
        EXPECT_EQ(read->SameImage(*record), 1);
        for (int k = 0; k < file.Descriptor().indexCount; ++k) {
            const IndexDefinition& index = file.Indexes()[k];
            const auto probe = Make(c.file);
            // Each index is probed from a separate record holding copies of the fields, so a find
            // moves probe and not record.
            probe->CopyFieldsFrom(*record);
            unsigned char key[kMaxKeyLength] = {};
            if (probe->BuildKey(index, key, true) == 0) continue;  // kept out by its rules
            // FindUnlocked must find the key and land on the added record's position.
            EXPECT_EQ(probe->FindUnlocked(index), 1) << index.name;
            EXPECT_EQ(probe->Position(), position) << index.name;
        }

        // A byte no field covers, changed in the file, survives a rewrite.
        int uncovered = -1;
        // Scans from the last byte down to 5 and keeps the highest byte no stored entry covers.
        // Only table entries count here; ownBytes ranges are not consulted.
        for (int b = length - 1; b >= 5 && uncovered < 0; --b) {
            bool hit = false;
            for (int i = 0; i < file.FieldCount(); ++i) {
                const FieldDefinition& entry = file.Fields()[i];
                hit = hit || (Stored(entry, length) && b >= entry.recordOffset &&
                              b < entry.recordOffset + entry.width);
            }
            if (!hit) uncovered = b;
        }
        // A class whose stored entries cover every byte from 5 to the end has nothing to check
        // here.
        if (uncovered < 0) continue;
        Image stored(static_cast<std::size_t>(length), 0);
        ASSERT_EQ(read->ReadRawAt(position, stored.data()), 0);
        stored[static_cast<std::size_t>(uncovered)] = 0xC3;
        // WriteRecord puts the raw image straight into the data file by file number and position,
        // so the changed byte reaches the file without going through any record's Pack.
        ASSERT_EQ(WriteRecord(file.Descriptor().dataFileNumber,
                              static_cast<std::uint32_t>(position), stored.data()),
                  0);
        // The update runs on a record read after the change, and LockRecord and Update must each
        // return 1.
        ASSERT_EQ(read->ReadAt(position), 0);
        ASSERT_EQ(read->LockRecord(), 1);
        ASSERT_EQ(read->Update(), 1);
        read->UnlockRecord();
        ASSERT_EQ(read->ReadRawAt(position, stored.data()), 0);
        // The byte must still be 0xC3 after Update, so Update has to carry over, from the stored
        // record, the bytes no field covers.
        EXPECT_EQ(stored[static_cast<std::size_t>(uncovered)], 0xC3) << uncovered;
    }
}

}  // namespace
