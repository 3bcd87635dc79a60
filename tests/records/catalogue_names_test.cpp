/*
 * Tests that every field and index name listed per record in two tables exists in the host schema.
 * FileNamed finds a record's HostFileSpec in kHostFiles by record name; one test then searches
 * that spec's field definitions by member name, and the other searches its indexes by name. For
 * fields, COMPLETED CLAIM is looked up as CLAIM, since its field names are CLAIM's; for indexes it
 * is looked up under its own name, where its names differ. Each missing name is a non-fatal
 * failure naming the record and the name, while an unknown record ends the test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "QN_TEKRA/records/schema/HostSchema.h"

// The field and index names that the table catalogue's links, child
// relations and list columns refer to are in the schema.
namespace {

using namespace tekra;

// Linear search over the kHostFileCount entries of kHostFiles; the first match wins, and nullptr
// comes back when no record has that name, which both tests assert against.
const HostFileSpec* FileNamed(const char* record) {
    for (int i = 0; i < kHostFileCount; ++i) {
        // The match is exact and case-sensitive, spaces and punctuation included, so a record name
        // must be spelled exactly as its descriptor spells it.
        if (std::strcmp(kHostFiles[i].descriptor->recordName, record) == 0) return &kHostFiles[i];
    }
    return nullptr;
}

// One record name and the names expected in it; the vector lets each record list any number of
// them.
struct Names {
    const char* record;
    // Each name is searched independently, so neither order nor count matters, and a duplicate
    // would simply be checked twice.
    std::vector<const char*> names;
};

// Field names (COMPLETED CLAIM's are CLAIM's, copied at registration).
const Names kCatalogueFields[] = {
    {"ACCOUNT",
     {"Balance",
      "Dr",
      "Id",
      "Payor0_EmplId",
      "Payor0_Firstname",
      "Payor0_Lastname",
      "Payor0_MedPlanId",
      "Payor0_PlanId",
      "Payor0_Zip",
      "Payor1_EmplId",
      "Payor1_MedPlanId",
      "Payor1_PlanId",
      "Payor1_Zip",
      "Payor2_EmplId",
      "Payor2_MedPlanId",
      "Payor2_PlanId",
      "Payor2_Zip",
      "Payor3_EmplId",
      "Payor3_MedPlanId",
      "Payor3_PlanId",
      "Payor3_Zip",
      "PhoneLink"}},
    {"ADA/CPT/TRANSACTION CODE", {"Code", "Description", "OfficeCode"}},
    {"ADA_CASE_DETAILS", {"Code", "Id", "PresentationTemplateFile"}},
    {"ADA_FEE_CODE", {"Code", "Fee0", "Fee1", "Fee2", "Fee3", "Fee4", "Fee5"}},
    {"ADA_T0_CPT_LINK", {"AdaCode", "CptCode"}},
    {"APPOINTMENT",
     {"Assistant", "Date", "Dr", "Firstname", "Hygienist", "Id", "Lastname", "Op", "Time"}},
    {"AUDIT TRAIL",
     {"Code", "DateCreated", "Description", "EntryType", "FundsDr", "LastUpdateTime",
      "ProductionDr"}},
    {"BENEFIT_CODES", {"BenCode", "Description"}},
    {"BLOCKED_SLOT", {"Date", "Room", "Time"}},
    {"BLUEBOOK_ENTRY", {"Code", "Date", "PlanId"}},
    {"CARRIERS", {"CarrierCode", "HXInscoId", "Name", "PayorId"}},
    {"CHARTCONDITION", {"ChartingDr", "PatientId"}},
    {"CLAIM",
     {"BillingDr", "ClaimNo", "DateOfVisit", "InRefDr", "Lastname", "PatientId", "TreatingDr"}},
    {"CLINICAL_NOTE", {"AdaCode", "Date", "PatientId", "Provider", "SystemId", "TransId"}},
    {"COMPLETED CLAIM",
     {"BillingDr", "ClaimNo", "DateOfVisit", "InRefDr", "Lastname", "PatientId", "TreatingDr"}},
    {"CONTACT", {"AccountId", "Date", "Id", "IdType", "MemoId", "Title"}},
    {"CPT_TO_DIAG_LINK", {"CptCode", "Diag"}},
    {"DRUG", {"Id", "Name"}},
    {"EMPLOYER", {"Contact", "Id", "Name", "PhoneLink", "RecType", "WebLink", "Zip"}},
    {"EMPLOYER_PLANS", {"CarrierCode", "HXPlanId", "Name", "TrojanId"}},
    {"HOLIDAYS", {"FromDate", "HolidayName", "Id", "OccursAnnually", "Room", "ToDate"}},
    {"ICD-9/DIAGNOSIS_CODE", {"Code", "Description"}},
    {"IMAGES",
     {"DocId", "Id", "PageDescription", "Path", "ToothNo0", "ToothNo1", "ToothNo2", "ToothNo3",
      "ToothNo4", "ToothNo5"}},
    {"IMAGE_DOCUMENT", {"DateCreated", "DocDescription", "Id"}},
    {"IMAGE_REFERENCE_TABLE", {"DocId", "Id", "Type"}},
    {"INOFFICE",
     {"ApptDate", "ApptDr", "ApptTime", "Assistant", "Code", "Dr", "Hygenist", "LogicalOp",
      "Operatory", "PatientId"}},
    {"INSURANCE CO", {"Address", "Id", "Name", "PhoneLink", "TrojanId", "WebLink", "Zip"}},
    {"INSURANCE PLAN",
     {"DefaultEmpl", "Id", "InsCo", "InsCoMailId", "Name", "PhoneLink", "TrojanId"}},
    {"LAB CASE", {"CaseNumber", "Dr", "LabId", "Opened", "PatientId"}},
    {"MANAGED_CARE_FEES", {"Code", "PlanId", "SupPayment"}},
    {"MANAGED_CARE_PLAN", {"AdminId", "HXPlanId", "MCName", "TrojanId"}},
    {"MANAGED_CARE_PROCEDURE_CODES", {"Code", "Description"}},
    {"MEDICAL_CONDITIONS", {"Id", "OrderOfAppearance", "Text"}},
    {"MEDICAL_HISTORY", {"ConditionType", "DateMedHistCreated", "PatId"}},
    {"MEMO",
     {"AcctId", "AppearDate", "ContactId", "DateCreated", "From", "Id", "LabId", "LoggedBy",
      "PatId", "To", "Topic"}},
    {"MODIFIERS", {"Description", "ModifierCode"}},
    {"NARRATIVES", {"DateCreated", "ImageDocId", "ImageId"}},
    {"OTHER_FACILITY", {"Id", "Name", "PhoneLink", "WebLink", "Zip"}},
    {"PATIENT",
     {"Balance", "Dr", "Firstname", "Hygienist", "Id", "InRefDr", "Lastname", "OrthoClaimNo",
      "OutRefDr", "PharmacyId", "PhoneLink", "ReferId", "Zip", "ulAccountId"}},
    {"PHARMACY", {"Address", "Id", "Name", "PhoneLink", "Type", "WebLink", "Zip"}},
    {"PHONEREC", {"Id"}},
    {"PLAN_ADMINISTRATORS", {"Addr1", "AdminId", "HXInscoId", "Name", "Zip"}},
    {"PRACTICE", {"DefaultBook", "DefaultDr", "Name1", "Name2", "Name3", "PhoneLink", "Zip"}},
    {"PRESCRIPTION", {"Date", "Dr", "DrugId", "PatientId", "UserName"}},
    {"PROVIDER",
     {"AutoSchedBook", "BusZip", "DrOnClaim", "DrToPay", "Firstname", "Id", "Lastname", "PhoneLink",
      "PreferredAsst", "SchedBook", "Zip"}},
    {"QUESTIONNAIRE TEST DESCRIPT", {"Description", "Id", "UserId"}},
    {"QUESTIONNAIRE_PATIENT_RESPONSE",
     {"Id", "PatientId", "QuestionGroupId", "QuestionId", "ResponseId", "TestId"}},
    {"QUESTIONNAIRE_PATIENT_TEST", {"Id", "PatientId", "TestDate", "TestId"}},
    {"QUESTIONNAIRE_QUESTIONS", {"Id", "QuestionGroupId", "Text", "UserId"}},
    {"QUESTIONNAIRE_RESPONSES", {"Id", "QuestionId", "Text", "UserId"}},
    {"QUESTIONNAIRE_TEST_INFO", {"DescriptionId", "Id", "QuestionId"}},
    {"REFERRING DR",
     {"Firstname", "Id", "Lastname", "PhoneLink", "ProviderId", "Title", "WebLink", "Zip"}},
    {"RPT MGR PROMPTS", {"Descr", "Id", "Report"}},
    {"RPT_MGR_REC", {"DateCreated", "Parent_Descr", "UserId"}},
    {"RULE_SLOT_NOTE", {"DayOfMonth", "DayOfWeek", "Room", "StartTime"}},
    {"SCHEDULER BOOKS", {"Id", "Title"}},
    {"SCHEDULER ROOMS", {"Id", "RoomId", "Title"}},
    {"SCHEDULER_BOOK_ROOMS", {"BookId", "Id", "RoomId"}},
    {"SLOT_NOTE", {"Date", "Note", "Room"}},
    {"TICKLER_ENTRY",
     {"Assistant", "Date", "Dr", "Firstname", "Hygienist", "Id", "Lastname", "Time"}},
    {"TRACKING_RECORD", {"LastUpdate", "PTrackId", "PatId"}},
    {"TRADITIONAL_FEE_SCHED", {"Code", "Payment", "PlanId"}},
    {"TRANSACTION", {"Amount", "ClaimNo", "Code", "Date", "FundsDr", "Id", "ProductionDr"}},
    {"TROJAN_NOTES", {"CarrierId", "Notes"}},
    {"USERINFO", {"DefaultBook", "Id", "Name"}},
    {"USER_SELECTED", {"FileName", "ReportId", "ReportTitle"}},
    {"WEB_SITES", {"ID", "Name", "Notes"}},
    {"ZIP CODE", {"City", "State", "ZipCode"}},
};

// Index names are matched exactly as spelled, with their spaces, slashes and arrows. COMPLETED
// CLAIM has its own index names (such as "ACLAIM NO." against CLAIM's "CLAIM NO."). A record need
// not appear in both tables; ADA_CASE_DETAILS, for instance, is only in the field table.
const Names kCatalogueIndexes[] = {
    {"ACCOUNT", {"ACCT ID"}},
    {"ADA/CPT/TRANSACTION CODE", {"CODE"}},
    {"ADA_FEE_CODE", {"FEE CODE"}},
    {"ADA_T0_CPT_LINK", {"ADA --> CPT LINK"}},
    {"APPOINTMENT", {"APPT ID DATE"}},
    {"BLUEBOOK_ENTRY", {"PLAN"}},
    {"CARRIERS", {"HX ID", "TROJ ID"}},
    {"CLAIM", {"CLAIM NO.", "CLAIM PATIENT ID"}},
    {"CLINICAL_NOTE", {"Index by Transaction ID"}},
    {"COMPLETED CLAIM", {"ACLAIM NO.", "ACLAIM PAT FSD"}},
    {"CONTACT", {"ACCT-DATE", "ID"}},
    {"CPT_TO_DIAG_LINK", {"CPT --> DIAG LINK"}},
    {"DRUG", {"ID"}},
    {"EMPLOYER", {"ID", "SCHOOL_ID"}},
    {"EMPLOYER_PLANS", {"TROJ PLAN ID"}},
    {"ICD-9/DIAGNOSIS_CODE", {"CODE"}},
    {"IMAGES", {"IMAGE DOC ID ONLY", "IMAGE ID"}},
    {"IMAGE_DOCUMENT", {"IMAGE DOCUMENT ID"}},
    {"INSURANCE CO", {"ID"}},
    {"INSURANCE PLAN", {"ID", "INSCO", "MED ID", "TROJAN PLAN"}},
    {"LAB CASE", {"LAB CASE BY LAB", "LAB CASE BY PATIENT", "LAB CASE NUMBER"}},
    {"MANAGED_CARE_PROCEDURE_CODES", {"TROJ MAN CARE CODES"}},
    {"MEDICAL_CONDITIONS", {"CONDITION ID"}},
    {"MEDICAL_HISTORY", {"MED HIST BY CONDITION", "PATIENT/DATE/CONDITION"}},
    {"MEMO", {"MEMO ID"}},
    {"OTHER_FACILITY", {"OTHER FAC ID"}},
    {"PATIENT", {"ACCT ID", "ID", "REFERRAL", "REFERRED TO DR", "REFERRING DR"}},
    {"PHARMACY", {"PHARMACY/LAB ID"}},
    {"PHONEREC", {"ID"}},
    {"PLAN_ADMINISTRATORS", {"TROJ ADMIN ID"}},
    {"PROVIDER", {"ID"}},
    {"QUESTIONNAIRE TEST DESCRIPT", {"TEST DESCR ID"}},
    {"QUESTIONNAIRE_PATIENT_TEST", {"PMH PATTEST ID"}},
    {"QUESTIONNAIRE_QUESTIONS", {"PHM QUEST ID", "PHM QUEST QUESTION-GROUP"}},
    {"QUESTIONNAIRE_RESPONSES", {"PMH RESP ID", "PMH RESP QUESTION ID"}},
    {"QUESTIONNAIRE_TEST_INFO", {"PMH TEST ID"}},
    {"REFERRING DR", {"REFDR ID"}},
    {"SCHEDULER BOOKS", {"SCHED BOOK ID"}},
    {"SCHEDULER ROOMS", {"SCHED ROOM ID"}},
    {"TICKLER_ENTRY", {"TICK NAME"}},
    {"TRACKING_RECORD", {"TRACKING BY ID"}},
    {"TRANSACTION",
     {"TRANS ACTUAL OR INS", "TRANS BUDGET PLAN", "TRANS ID DATE", "TRANS TREATMENT"}},
    {"USERINFO", {"ID", "USER NAME"}},
    {"WEB_SITES", {"WEBSITE ID"}},
    {"ZIP CODE", {"ZIP CODE"}},
};

TEST(CatalogueNamesTest, EveryFieldTheCatalogueNamesIsInItsFile) {
    for (const Names& entry : kCatalogueFields) {
        const char* record =
            std::strcmp(entry.record, "COMPLETED CLAIM") == 0 ? "CLAIM" : entry.record;
        const HostFileSpec* spec = FileNamed(record);
        // ASSERT_NE returns from the test body, so an unknown record leaves the remaining entries
        // unchecked rather than dereferencing nullptr.
        ASSERT_NE(spec, nullptr) << record;
        for (const char* name : entry.names) {
            bool found = false;
            // The loop stops at the first match. memberName is tested before strcmp because a
            // field may carry no member name, and strcmp must not be given a null pointer.
            for (int f = 0; f < spec->fieldCount && !found; ++f) {
                found = spec->fields[f].memberName &&
                        std::strcmp(spec->fields[f].memberName, name) == 0;
            }
            // EXPECT_TRUE lets the loop go on, so one run reports every missing name, each tagged
            // with its record and the name.
            EXPECT_TRUE(found) << entry.record << " / " << name;
        }
    }
}

TEST(CatalogueNamesTest, EveryIndexTheCatalogueNamesIsInItsFile) {
    for (const Names& entry : kCatalogueIndexes) {
        // No mapping here: COMPLETED CLAIM's index names are resolved in its own file.
        const HostFileSpec* spec = FileNamed(entry.record);
        ASSERT_NE(spec, nullptr) << entry.record;
        for (const char* name : entry.names) {
            bool found = false;
            // The bound comes from the descriptor's indexCount while the names come from
            // spec->indexes, so the two have to describe the same set of indexes for the search to
            // stay inside the array.
            for (int k = 0; k < spec->descriptor->indexCount && !found; ++k) {
                found = std::strcmp(spec->indexes[k].name, name) == 0;
            }
            EXPECT_TRUE(found) << entry.record << " / " << name;
        }
    }
}

}  // namespace
