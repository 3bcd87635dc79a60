/*
 * Ties each host file to the function that creates its record class and to the extra columns shown
 * with it, and applies the schema catalogue's links, child relations and list columns to a
 * registered file. `ClassOf` searches `kHostFileClasses` in order. `RowOf` finds a file's schema
 * row by descriptor address, and that row number is then used as the `HostFile` value.
 * `DefineHostRelations` and `DefineHostListColumns` both start from that row. The zip code file
 * gets its computed column with the list columns; every other file gets its computed columns with
 * its relations. `FilesWithoutRecordClass` lists the full and phone-record files that have no
 * entry.
 */
#include "QN_TEKRA/records/host/HostFileClasses.h"

#include <span>

#include "QN_TEKRA/data/Cents.h"
#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/data/Zip.h"
#include "QN_TEKRA/records/host/Account.h"
#include "QN_TEKRA/records/host/AdaCode.h"
#include "QN_TEKRA/records/host/Claim.h"
#include "QN_TEKRA/records/host/ClinicalRecords.h"
#include "QN_TEKRA/records/host/CodeReferences.h"
#include "QN_TEKRA/records/host/Dentist.h"
#include "QN_TEKRA/records/host/GroupUserInfo.h"
#include "QN_TEKRA/records/host/ImagingRecords.h"
#include "QN_TEKRA/records/host/InsuranceDataRecords.h"
#include "QN_TEKRA/records/host/InsurancePlan.h"
#include "QN_TEKRA/records/host/NoteRecords.h"
#include "QN_TEKRA/records/host/OfficeRecords.h"
#include "QN_TEKRA/records/host/Patient.h"
#include "QN_TEKRA/records/host/PatientTracking.h"
#include "QN_TEKRA/records/host/PhoneOwners.h"
#include "QN_TEKRA/records/host/PhoneRec.h"
#include "QN_TEKRA/records/host/Practice.h"
#include "QN_TEKRA/records/host/QuestionnaireRecords.h"
#include "QN_TEKRA/records/host/ReferenceRecords.h"
#include "QN_TEKRA/records/host/Scheduling.h"
#include "QN_TEKRA/records/host/SlotNoteRecords.h"
#include "QN_TEKRA/records/host/Transaction.h"
#include "QN_TEKRA/records/host/TrojanRecords.h"
#include "QN_TEKRA/records/schema/HostSchema.h"

namespace tekra {
namespace {

// A new record of the class, allocated on the heap and handed to the caller of the file's factory.
template <class Record>
DBRec* Make() {
    return new Record();
}

// A record of a class whose constructor's flag chooses its file.
template <class Record, int Flag>
DBRec* MakeOn() {
    // The flag chooses the file, as the table below uses it. For BaseCLAIM, 0 is claims and 1 is
    // completed claims; for BaseAPPOINTMENT, 0 is appointments and 1 is tickler entries.
    return new Record(Flag);
}

// `Mode` goes to `NameText` unchanged. A record of another class gives empty text instead of
// failing.
template <int Mode>
String ProviderName(DBRec& record) {
    auto* provider = dynamic_cast<BaseDENTIST*>(&record);
    return provider ? provider->NameText(Mode) : String();
}

template <int Mode>
String ReferringName(DBRec& record) {
    auto* doctor = dynamic_cast<BaseREFDR*>(&record);
    return doctor ? doctor->FormatName(Mode) : String();
}

// Prefixes "$" to the text that `CentsText` makes of the amount.
String Dollars(std::int64_t cents) {
    return String(("$" + CentsText(Cents(cents))).c_str());
}

String AmountDue(DBRec& record) {
    auto* account = dynamic_cast<BaseACCOUNT*>(&record);
    if (account == nullptr) return String();
    // The balance is cast to a signed 64-bit value before the subtraction, so a larger insurance
    // balance gives a negative amount. For example, 12000 and 3000 cents give Dollars(9000).
    return Dollars(static_cast<std::int64_t>(account->Balance.Cents()) -
                   account->InsBalance.Cents());
}

template <int Guarantor>
String GuarantorName(DBRec& record) {
    auto* account = dynamic_cast<BaseACCOUNT*>(&record);
    // `Guarantor` is 1 to 4, one per column below. The second argument is always 4.
    return account ? account->FormatPayorName(Guarantor, 4) : String();
}

template <int Mode>
String PatientName(DBRec& record) {
    auto* patient = dynamic_cast<BasePATIENT*>(&record);
    return patient ? patient->FormatName(Mode) : String();
}

String BudgetLastPayment(DBRec& record) {
    auto* patient = dynamic_cast<BasePATIENT*>(&record);
    return patient ? Dollars(patient->BudgetLastPayment()) : String();
}

String NextRecallDue(DBRec& record) {
    auto* patient = dynamic_cast<BasePATIENT*>(&record);
    if (patient == nullptr) return String();
    String text;
    // The formatted date goes in through "%s", so its text is taken as data and not as a format.
    text.Format("%s", patient->NextRecallDate(0).Format(2).GetText());
    return text;
}

// A related column: it fills `related` with the patient's next appointment. Nothing happens when
// either record is of another class.
void NextAppointment(DBRec& record, DBRec& related) {
    auto* patient = dynamic_cast<BasePATIENT*>(&record);
    auto* appointment = dynamic_cast<BaseAPPOINTMENT*>(&related);
    if (patient != nullptr && appointment != nullptr) patient->FindNextAppointment(*appointment);
}

String CityStateZip(DBRec& record) {
    auto* zip = dynamic_cast<ZIP*>(&record);
    return zip ? zip->Text(5) : String();
}

// Each column row gives a title, a short name and the function that makes the text.
const ComputedColumn kZipColumns[] = {{"City, State Zip", "CitStZip", CityStateZip}};
const ComputedColumn kProviderColumns[] = {
    {"Full Name", "FullName", ProviderName<0>},
    {"Name And Degree", "NmAndDgr", ProviderName<3>},
    {"Title Name Degree", "TtlNmDgr", ProviderName<4>},
    {"Title And Name", "TtlAndNm", ProviderName<2>},
};

const ComputedColumn kReferringColumns[] = {
    {"Full Name", "FullName", ReferringName<0>},
    {"Title And Name", "TtlAndName", ReferringName<2>},
    {"Name And Degree", "NmAndDgr", ReferringName<3>},
};

const ComputedColumn kAccountColumns[] = {
    {"Amount Due", "AmtDue", AmountDue},
    {"Guar 1 Title And Name", "G1TtlAndName", GuarantorName<1>},
    {"Guar 2 Title And Name", "G2TtlAndName", GuarantorName<2>},
    {"Guar 3 Title And Name", "G3TtlAndName", GuarantorName<3>},
    {"Guar 4 Title And Name", "G4TtlAndName", GuarantorName<4>},
};

const ComputedColumn kPatientColumns[] = {
    {"Full Name", "FullName", PatientName<0>},
    {"Title And Name", "TtlAndName", PatientName<8>},
    {"Budget Plan Last Month Payment", "BpLstMnthPmt", BudgetLastPayment},
    {"Next Recall Due Date", "NxtRclDueDt", NextRecallDue},
};

const RelatedColumn kPatientRelated[] = {
    {"Next Appointment", "NxtAppt", BaseAPPOINTMENT::kAppointmentType, NextAppointment},
};

// One file's record factory, its computed columns and its related columns. Empty spans mean that
// the file has none.
struct HostFileClass {
    HostFile file;
    DBFile::CreateRecord create;
    std::span<const ComputedColumn> computed;
    std::span<const RelatedColumn> related;
};

// Searched in order by `ClassOf`, so if a file were listed twice, its first entry would win. A
// file missing from the table gets no factory and appears in `FilesWithoutRecordClass`.
const HostFileClass kHostFileClasses[] = {
    {HostFile::AdaCptTransactionCode, Make<BaseADA>, {}, {}},
    {HostFile::AdaFeeCode, Make<BaseADAFEE>, {}, {}},
    {HostFile::Phonerec, Make<BasePHONEREC>, {}, {}},
    {HostFile::SchedulerBooks, Make<BaseSCHEDULERBOOK>, {}, {}},
    {HostFile::Userinfo, Make<BaseGROUPUSERINFO>, {}, {}},
    {HostFile::ZipCode, Make<ZIP>, kZipColumns, {}},
    {HostFile::Provider, Make<BaseDENTIST>, kProviderColumns, {}},
    {HostFile::WebSites, Make<BaseWEBSITE>, {}, {}},
    {HostFile::Employer, Make<BaseEMPLOYER>, {}, {}},
    {HostFile::Carriers, Make<BaseTRJINSCO>, {}, {}},
    {HostFile::PlanAdministrators, Make<BaseTRJADMIN>, {}, {}},
    {HostFile::InsuranceCo, Make<BaseINSCO>, {}, {}},
    {HostFile::EmployerPlans, Make<BaseTRJPLAN>, {}, {}},
    {HostFile::Transaction, Make<BaseTRANS>, {}, {}},
    {HostFile::Practice, Make<BasePRACTICE>, {}, {}},
    {HostFile::AdaT0CptLink, Make<BaseADA2CPTLINK>, {}, {}},
    {HostFile::Icd9DiagnosisCode, Make<BaseDIAG>, {}, {}},
    {HostFile::Pharmacy, Make<BasePHARMACY>, {}, {}},
    {HostFile::ReferringDr, Make<BaseREFDR>, kReferringColumns, {}},
    {HostFile::Chartconditions, Make<BaseCHARTCONDITIONS>, {}, {}},
    {HostFile::Chartcondition, Make<BaseCHARTEDCONDITION>, {}, {}},
    {HostFile::MedicalConditions, Make<BaseMEDHISTCONDITIONS>, {}, {}},
    {HostFile::MedicalHistory, Make<BaseMEDHIST>, {}, {}},
    {HostFile::Drug, Make<BaseDRUG>, {}, {}},
    {HostFile::LabCase, Make<BaseLABWORK>, {}, {}},
    {HostFile::CptToDiagLink, Make<BaseCPT2DIAGLINK>, {}, {}},
    {HostFile::ImageDocument, Make<BaseIMAGE_DOCUMENT_ITEM>, {}, {}},
    {HostFile::Images, Make<BaseIMAGE_ITEM>, {}, {}},
    {HostFile::ImageReferenceTable, Make<BaseIMAGE_REF_ITEM>, {}, {}},
    {HostFile::Narratives, Make<BaseNARRATIVE>, {}, {}},
    {HostFile::AdaCaseDetails, Make<BaseADACASE_DETAILS>, {}, {}},
    {HostFile::AuditTrail, Make<BaseAUDITTRAIL>, {}, {}},
    {HostFile::RptMgrPrompts, Make<BaseBATREP>, {}, {}},
    {HostFile::BluebookEntry, Make<BaseBLUEBOOK>, {}, {}},
    {HostFile::OtherFacility, Make<BaseOTHERFACILITY>, {}, {}},
    {HostFile::Contact, Make<BaseCONTACT>, {}, {}},
    {HostFile::QuestionnaireTestDescript, Make<BasePMHTESTDESCRIPT>, {}, {}},
    {HostFile::QuestionnaireQuestions, Make<BasePMHQUESTION>, {}, {}},
    {HostFile::QuestionnaireTestInfo, Make<BasePMHTEST>, {}, {}},
    {HostFile::QuestionnairePatientTest, Make<BasePMHPATTEST>, {}, {}},
    {HostFile::QuestionnaireResponses, Make<BasePMHRESPONSE>, {}, {}},
    {HostFile::QuestionnairePatientResponse, Make<BasePMHPATRESPONSE>, {}, {}},
    {HostFile::ClinicalNote, Make<BasePROGNOTES>, {}, {}},
    {HostFile::Prescription, Make<BaseRX>, {}, {}},
    {HostFile::Memo, Make<BaseREMINDER>, {}, {}},
    {HostFile::RptMgrRec, Make<BaseRPTMGR>, {}, {}},
    {HostFile::UserSelected, Make<BaseUSELECT>, {}, {}},
    {HostFile::SchedulerBookRooms, Make<BaseSCHEDULERBOOKDEF>, {}, {}},
    {HostFile::SlotNote, Make<BaseSLOTNOTE>, {}, {}},
    {HostFile::RuleSlotNote, Make<BaseRULE_SLOTNOTE>, {}, {}},
    {HostFile::ManagedCareProcedureCodes, Make<BaseTRJADACODE>, {}, {}},
    {HostFile::BenefitCodes, Make<BaseTRJBENCODE>, {}, {}},
    {HostFile::TraditionalFeeSched, Make<BaseTRJFEES>, {}, {}},
    {HostFile::ManagedCarePlan, Make<BaseTRJMCPLAN>, {}, {}},
    {HostFile::ManagedCareFees, Make<BaseTRJMCFEE>, {}, {}},
    {HostFile::Modifiers, Make<BaseTRJMODCODE>, {}, {}},
    {HostFile::TrojanNotes, Make<BaseTRJNOTES>, {}, {}},
    {HostFile::InsurancePlan, Make<BasePLAN>, {}, {}},
    {HostFile::Account, Make<BaseACCOUNT>, kAccountColumns, {}},
    {HostFile::Claim, MakeOn<BaseCLAIM, 0>, {}, {}},
    {HostFile::CompletedClaim, MakeOn<BaseCLAIM, 1>, {}, {}},
    {HostFile::Patient, Make<BasePATIENT>, kPatientColumns, kPatientRelated},
    {HostFile::SchedulerRooms, Make<BaseSCHEDULERROOM>, {}, {}},
    {HostFile::Appointment, MakeOn<BaseAPPOINTMENT, 0>, {}, {}},
    {HostFile::TicklerEntry, MakeOn<BaseAPPOINTMENT, 1>, {}, {}},
    {HostFile::BlockedSlot, Make<BaseBLOCKEDSLOT>, {}, {}},
    {HostFile::Holidays, Make<BaseHOLIDAY>, {}, {}},
    {HostFile::Inoffice, Make<BaseINOFFICE>, {}, {}},
    {HostFile::TrackingRecord, Make<BasePATTRACK>, {}, {}},
    {HostFile::ProviderMatrix, Make<BasePMATRIX>, {}, {}},
};

// A linear search for the first entry of `file`. Null when there is none.
const HostFileClass* ClassOf(HostFile file) {
    for (const HostFileClass& entry : kHostFileClasses)
        if (entry.file == file) return &entry;
    return nullptr;
}

// The schema row of a file object; -1 for a file not of the schema.
int RowOf(const DBFile& file) {
    // Compares descriptor addresses, so only a file built on the schema's own descriptor object is
    // found.
    for (int i = 0; i < kHostFileCount; ++i)
        if (kHostFiles[i].descriptor == &file.Descriptor()) return i;
    return -1;
}

void AddComputed(DBFile& file, const HostFileClass* code) {
    // A file without a class entry gets no computed columns.
    if (code == nullptr) return;
    for (const ComputedColumn& column : code->computed) file.AddComputedColumn(column);
}

}  // namespace

DBFile::CreateRecord RecordFactoryOf(HostFile file) {
    const HostFileClass* entry = ClassOf(file);
    // Null when the file has no record class in the table.
    return entry ? entry->create : nullptr;
}

void DefineHostRelations(DBFile& file) {
    const int row = RowOf(file);
    // A file outside the schema gets no links, relations or columns.
    if (row < 0) return;
    const HostCatalogueSpec& catalogue = kHostCatalogue[row];
    for (int i = 0; i < catalogue.linkCount; ++i) {
        const CatalogueLink& link = catalogue.links[i];
        file.AddLink(link.fieldId, link.targetType, link.targetFieldId, link.lookup);
    }
    for (int i = 0; i < catalogue.childCount; ++i) {
        const CatalogueChild& child = catalogue.children[i];
        // The file's own record type is passed as the child's type.
        file.AddChildRelation(child.fieldId, child.title, child.code, child.parentType,
                              child.parentFieldId, child.childIndex, file.RecordType());
    }
    // The schema row is taken as the `HostFile` value, so `kHostFiles` and `kHostCatalogue` must
    // be in `HostFile` order.
    const auto host = static_cast<HostFile>(row);
    const HostFileClass* code = ClassOf(host);
    // The zip code file's computed column is skipped here because `DefineHostListColumns` adds it
    // after the list columns. This keeps it from being added by both functions.
    if (host != HostFile::ZipCode) AddComputed(file, code);
    if (code != nullptr)
        for (const RelatedColumn& column : code->related) file.AddRelatedColumn(column);
}

void DefineHostListColumns(DBFile& file) {
    const int row = RowOf(file);
    if (row < 0) return;
    const HostCatalogueSpec& catalogue = kHostCatalogue[row];
    for (int i = 0; i < catalogue.columnCount; ++i) {
        const CatalogueListColumn& column = catalogue.columns[i];
        // Each list column is built from the catalogue's title, field id and width.
        file.AddListColumn({column.title, column.fieldId, column.width});
    }
    const auto host = static_cast<HostFile>(row);
    // Added after the catalogue's list columns.
    if (host == HostFile::ZipCode) AddComputed(file, ClassOf(host));
}

// Returned in schema order. Only files of the kFull and kPhoneRec forms are checked; other forms
// are never listed.
std::vector<HostFile> FilesWithoutRecordClass() {
    std::vector<HostFile> pending;
    for (int i = 0; i < kHostFileCount; ++i) {
        const HostFileForm form = kHostFiles[i].form;
        const auto file = static_cast<HostFile>(i);
        if ((form == HostFileForm::kFull || form == HostFileForm::kPhoneRec) &&
            RecordFactoryOf(file) == nullptr)
            pending.push_back(file);
    }
    return pending;
}

}  // namespace tekra
