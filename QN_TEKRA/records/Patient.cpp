/*
 * Implements the patient record's behaviour on top of its field table. The static member table
 * binds each stored field by name, and region lookups go through the patient's plain/group index
 * pairs. Id handling draws on counters and switches held in the system record that SystemData()
 * returns. AssignNewId and ReleaseId walk the same three integration slots through the same
 * helpers, so a slot's id is given back only while its switch is on, as it was when the id was
 * taken. The other methods derive texts, dates and amounts from the loaded fields, and search the
 * appointment file by the patient's Id.
 */
#include "QN_TEKRA/records/host/Patient.h"

#include <cstdlib>

#include "QN_TEKRA/data/KeySearch.h"
#include "QN_TEKRA/data/LibraryMessages.h"
#include "QN_TEKRA/records/host/Scheduling.h"
#include "QN_TEKRA/records/host/SystemData.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"

namespace tekra {
namespace {

// SetDefaultOffice writes this region whatever region the record held before.
constexpr std::uint16_t kDefaultRegion = 100;
// This and kLastHour seed ApptTime0 and ApptTime1 in the constructor, as hour times of 9:00 and
// 17:00.
constexpr std::uint16_t kFirstHour = 900;
constexpr std::uint16_t kLastHour = 1700;
// All eight bits set; this is the value a new record starts with for ApptDays.
constexpr char kEveryDay = static_cast<char>(0xFF);
// FindNextAppointment looks this index up by name. When the appointment file has no index of this
// name, no search runs and the method reports that there is no appointment.
constexpr const char kNextAppointmentIndex[] = "APPT ID DATE";

// The eleven plain / "-GROUP" pairs, by place in the index table ("ACCT
// ID" at 20 and "UNIQUE ID" at 23 stand alone).
constexpr RegionPair kPatientPairs[] = {{0, 1},   {2, 3},   {4, 5},   {6, 7},   {8, 9},  {10, 11},
                                        {12, 13}, {14, 15}, {16, 17}, {18, 19}, {21, 22}};

// Kept in the record's field order. Members() builds its static table from this array on its first
// call, so a member is in that table only if it is listed here.
const NamedMember<BasePATIENT> kPatientMembers[] = {
    TEKRA_MEMBER(BasePATIENT, DateCreated),
    TEKRA_MEMBER(BasePATIENT, LastUpdate),
    TEKRA_MEMBER(BasePATIENT, LastUpdateTime),
    TEKRA_MEMBER(BasePATIENT, Region),
    TEKRA_MEMBER(BasePATIENT, Office),
    TEKRA_MEMBER(BasePATIENT, Id),
    TEKRA_MEMBER(BasePATIENT, Title),
    TEKRA_MEMBER(BasePATIENT, Firstname),
    TEKRA_MEMBER(BasePATIENT, Middlename),
    TEKRA_MEMBER(BasePATIENT, Lastname),
    TEKRA_MEMBER(BasePATIENT, Nickname),
    TEKRA_MEMBER(BasePATIENT, Address),
    TEKRA_MEMBER(BasePATIENT, Zip),
    TEKRA_MEMBER(BasePATIENT, HomePhone),
    TEKRA_MEMBER(BasePATIENT, WorkPhone),
    TEKRA_MEMBER(BasePATIENT, EmergencyPhone),
    TEKRA_MEMBER(BasePATIENT, EmergencyContact),
    TEKRA_MEMBER(BasePATIENT, Sex),
    TEKRA_MEMBER(BasePATIENT, Married),
    TEKRA_MEMBER(BasePATIENT, SSNo),
    TEKRA_MEMBER(BasePATIENT, Birthdate),
    TEKRA_MEMBER(BasePATIENT, NewPatient),
    TEKRA_MEMBER(BasePATIENT, MedAlert),
    TEKRA_MEMBER(BasePATIENT, NoMedAlert),
    TEKRA_MEMBER(BasePATIENT, AlertDate),
    TEKRA_MEMBER(BasePATIENT, ChartNo),
    TEKRA_MEMBER(BasePATIENT, Portrait),
    TEKRA_MEMBER(BasePATIENT, CaptureDocId),
    TEKRA_MEMBER(BasePATIENT, ImagesDocId),
    TEKRA_MEMBER(BasePATIENT, XRaysDocId),
    TEKRA_MEMBER(BasePATIENT, FacialDocId),
    TEKRA_MEMBER(BasePATIENT, PermanentTeeth),
    TEKRA_MEMBER(BasePATIENT, PrimaryTeeth),
    TEKRA_MEMBER(BasePATIENT, InterfaceId),
    TEKRA_MEMBER(BasePATIENT, ApptDays),
    TEKRA_MEMBER(BasePATIENT, ApptTime0),
    TEKRA_MEMBER(BasePATIENT, ApptTime1),
    TEKRA_MEMBER(BasePATIENT, NextApptDate),
    TEKRA_MEMBER(BasePATIENT, NextApptTime),
    TEKRA_MEMBER(BasePATIENT, MissedAppts),
    TEKRA_MEMBER(BasePATIENT, LastMissedAppt),
    TEKRA_MEMBER(BasePATIENT, Dr),
    TEKRA_MEMBER(BasePATIENT, Hygienist),
    TEKRA_MEMBER(BasePATIENT, FeeSched),
    TEKRA_MEMBER(BasePATIENT, Balance),
    TEKRA_MEMBER(BasePATIENT, UserCodes),
    TEKRA_MEMBER(BasePATIENT, Notes1),
    TEKRA_MEMBER(BasePATIENT, Notes2),
    TEKRA_MEMBER(BasePATIENT, Category0),
    TEKRA_MEMBER(BasePATIENT, Category1),
    TEKRA_MEMBER(BasePATIENT, Category2),
    TEKRA_MEMBER(BasePATIENT, Category3),
    TEKRA_MEMBER(BasePATIENT, Category4),
    TEKRA_MEMBER(BasePATIENT, PersNotes),
    TEKRA_MEMBER(BasePATIENT, Deleting),
    TEKRA_MEMBER(BasePATIENT, FirstVisit),
    TEKRA_MEMBER(BasePATIENT, LastBitewing),
    TEKRA_MEMBER(BasePATIENT, LastPanoral),
    TEKRA_MEMBER(BasePATIENT, LastFullSeries),
    TEKRA_MEMBER(BasePATIENT, MovedToDiffAcct),
    TEKRA_MEMBER(BasePATIENT, LastVisit),
    TEKRA_MEMBER(BasePATIENT, LastMedHist),
    TEKRA_MEMBER(BasePATIENT, LastPerio),
    TEKRA_MEMBER(BasePATIENT, SpecialInsDate),
    TEKRA_MEMBER(BasePATIENT, Recall0_Code),
    TEKRA_MEMBER(BasePATIENT, Recall0_AltCode),
    TEKRA_MEMBER(BasePATIENT, Recall0_TU),
    TEKRA_MEMBER(BasePATIENT, Recall0_AltTU),
    TEKRA_MEMBER(BasePATIENT, Recall0_Freq),
    TEKRA_MEMBER(BasePATIENT, Recall1_Code),
    TEKRA_MEMBER(BasePATIENT, Recall1_AltCode),
    TEKRA_MEMBER(BasePATIENT, Recall1_TU),
    TEKRA_MEMBER(BasePATIENT, Recall1_AltTU),
    TEKRA_MEMBER(BasePATIENT, Recall1_Freq),
    TEKRA_MEMBER(BasePATIENT, Notice0),
    TEKRA_MEMBER(BasePATIENT, Notice1),
    TEKRA_MEMBER(BasePATIENT, LastExam0),
    TEKRA_MEMBER(BasePATIENT, LastExam1),
    TEKRA_MEMBER(BasePATIENT, PrevExam0),
    TEKRA_MEMBER(BasePATIENT, PrevExam1),
    TEKRA_MEMBER(BasePATIENT, NextRecallAppt0),
    TEKRA_MEMBER(BasePATIENT, NextRecallAppt1),
    TEKRA_MEMBER(BasePATIENT, ReferId),
    TEKRA_MEMBER(BasePATIENT, ReferredBy),
    TEKRA_MEMBER(BasePATIENT, InRefDr),
    TEKRA_MEMBER(BasePATIENT, Referrals),
    TEKRA_MEMBER(BasePATIENT, RefInReason),
    TEKRA_MEMBER(BasePATIENT, RefInDueBack),
    TEKRA_MEMBER(BasePATIENT, OutRefDr),
    TEKRA_MEMBER(BasePATIENT, RefReason),
    TEKRA_MEMBER(BasePATIENT, RefdOut),
    TEKRA_MEMBER(BasePATIENT, ExpdBack),
    TEKRA_MEMBER(BasePATIENT, DateRetd),
    TEKRA_MEMBER(BasePATIENT, ReferredAmount),
    TEKRA_MEMBER(BasePATIENT, CollectedAmount),
    TEKRA_MEMBER(BasePATIENT, DebitBalance),
    TEKRA_MEMBER(BasePATIENT, Insured0_Guarantor),
    TEKRA_MEMBER(BasePATIENT, Insured0_YTDDed),
    TEKRA_MEMBER(BasePATIENT, Insured0_YTDUsed),
    TEKRA_MEMBER(BasePATIENT, Insured0_YTDAcctUsed),
    TEKRA_MEMBER(BasePATIENT, Insured0_OrthoUsed),
    TEKRA_MEMBER(BasePATIENT, Insured0_OrthoUsedTP),
    TEKRA_MEMBER(BasePATIENT, Insured1_Guarantor),
    TEKRA_MEMBER(BasePATIENT, Insured1_YTDDed),
    TEKRA_MEMBER(BasePATIENT, Insured1_YTDUsed),
    TEKRA_MEMBER(BasePATIENT, Insured1_YTDAcctUsed),
    TEKRA_MEMBER(BasePATIENT, Insured1_OrthoUsed),
    TEKRA_MEMBER(BasePATIENT, Insured1_OrthoUsedTP),
    TEKRA_MEMBER(BasePATIENT, MedInsured0_Guarantor),
    TEKRA_MEMBER(BasePATIENT, MedInsured1_Guarantor),
    TEKRA_MEMBER(BasePATIENT, Relationship0),
    TEKRA_MEMBER(BasePATIENT, Relationship1),
    TEKRA_MEMBER(BasePATIENT, Relationship2),
    TEKRA_MEMBER(BasePATIENT, Relationship3),
    TEKRA_MEMBER(BasePATIENT, RelationshipDesc0),
    TEKRA_MEMBER(BasePATIENT, RelationshipDesc1),
    TEKRA_MEMBER(BasePATIENT, RelationshipDesc2),
    TEKRA_MEMBER(BasePATIENT, RelationshipDesc3),
    TEKRA_MEMBER(BasePATIENT, MedicaidId),
    TEKRA_MEMBER(BasePATIENT, MedicareId),
    TEKRA_MEMBER(BasePATIENT, BudgetPrice),
    TEKRA_MEMBER(BasePATIENT, PaymentAmt),
    TEKRA_MEMBER(BasePATIENT, DownPay),
    TEKRA_MEMBER(BasePATIENT, NoPayments),
    TEKRA_MEMBER(BasePATIENT, PaymentCount),
    TEKRA_MEMBER(BasePATIENT, LastBudgetChargeDate),
    TEKRA_MEMBER(BasePATIENT, StartDate),
    TEKRA_MEMBER(BasePATIENT, UserGivenMonthlyPayment),
    TEKRA_MEMBER(BasePATIENT, OrthoClaimNo),
    TEKRA_MEMBER(BasePATIENT, OrthoStartDate0),
    TEKRA_MEMBER(BasePATIENT, OrthoStartDate1),
    TEKRA_MEMBER(BasePATIENT, LastOrthoSubmit0),
    TEKRA_MEMBER(BasePATIENT, LastOrthoSubmit1),
    TEKRA_MEMBER(BasePATIENT, OrthoPymtsBilled0),
    TEKRA_MEMBER(BasePATIENT, OrthoPymtsBilled1),
    TEKRA_MEMBER(BasePATIENT, OrthoExpPayment0),
    TEKRA_MEMBER(BasePATIENT, OrthoExpPayment1),
    TEKRA_MEMBER(BasePATIENT, OrthoFlag),
    TEKRA_MEMBER(BasePATIENT, OrthoTotPdPymt),
    TEKRA_MEMBER(BasePATIENT, OrthoTotPymts0),
    TEKRA_MEMBER(BasePATIENT, OrthoTotPymts1),
    TEKRA_MEMBER(BasePATIENT, HasHistoryFile),
    TEKRA_MEMBER(BasePATIENT, SchoolForTempUsage),
    TEKRA_MEMBER(BasePATIENT, TaxExempt),
    TEKRA_MEMBER(BasePATIENT, LabCaseCtr),
    TEKRA_MEMBER(BasePATIENT, PharmacyId),
    TEKRA_MEMBER(BasePATIENT, EmployerSchoolId),
    TEKRA_MEMBER(BasePATIENT, PhoneLink),
    TEKRA_MEMBER(BasePATIENT, StudentStatus),
    TEKRA_MEMBER(BasePATIENT, DiscountId),
    TEKRA_MEMBER(BasePATIENT, ulAccountId),
    TEKRA_MEMBER(BasePATIENT, TPCount),
    TEKRA_MEMBER(BasePATIENT, NotesExistence),
    TEKRA_MEMBER(BasePATIENT, DiagCode0),
    TEKRA_MEMBER(BasePATIENT, DiagCode1),
    TEKRA_MEMBER(BasePATIENT, DiagCode2),
    TEKRA_MEMBER(BasePATIENT, DiagCode3),
    TEKRA_MEMBER(BasePATIENT, DiagCode4),
    TEKRA_MEMBER(BasePATIENT, DiagCode5),
    TEKRA_MEMBER(BasePATIENT, DiagCode6),
    TEKRA_MEMBER(BasePATIENT, DiagCode7),
    TEKRA_MEMBER(BasePATIENT, HIPAAcknowledged),
    TEKRA_MEMBER(BasePATIENT, UniqueID),
    TEKRA_MEMBER(BasePATIENT, IntegrationID0),
    TEKRA_MEMBER(BasePATIENT, IntegrationID1),
    TEKRA_MEMBER(BasePATIENT, IntegrationID2),
};

// The patient Id counter is the 32-bit slot kPatientCounter of the system record.
IdCounter PatientCounter(SYSTEMDATA& system) {
    return {CounterKind::kUint32, system.CounterAt(kPatientCounter)};
}

// Slot 0 uses a 32-bit counter and slots 1 and 2 use 16-bit ones. Any n other than 0 or 1 falls to
// counter 2, so n = 5 draws from the same counter as n = 2.
IdCounter IntegrationCounter(SYSTEMDATA& system, int n) {
    switch (n) {
        case 0:
            return {CounterKind::kUint32, system.CounterAt(kIntegrationCounter0)};
        case 1:
            return {CounterKind::kUint16, system.CounterAt(kIntegrationCounter1)};
        default:
            return {CounterKind::kUint16, system.CounterAt(kIntegrationCounter2)};
    }
}

// Uses the same fallback as IntegrationCounter, where anything but 0 or 1 means slot 2, so the
// counter and the text field chosen for one n always belong together.
StringVar& IntegrationId(BasePATIENT& patient, int n) {
    return n == 0   ? patient.IntegrationID0
           : n == 1 ? patient.IntegrationID1
                    : patient.IntegrationID2;
}

}  // namespace

// Sets only the defaults that differ from what each field's own construction gives. AlertDate is
// stamped with the date at construction, not the date of saving.
PatientFields::PatientFields() : ApptTime0(kFirstHour), ApptTime1(kLastHour) {
    AlertDate.SetDate(SYSDATE::Today());
    ApptDays.SetValue(kEveryDay);
    NoMedAlert.SetValue(true);
    LabCaseCtr.SetValue(0);
}

// This function-local static is built once, on the first call; every later call returns that same
// table.
MemberTable<BasePATIENT>& BasePATIENT::Members() {
    static MemberTable<BasePATIENT> table{kPatientMembers};
    return table;
}

// Hands this record's file and the eleven plain/"-GROUP" pairs to MapIndexByRegion. The
// one-argument override in the header calls this with kCurrentRegion and uses only the returned
// index.
RegionIndex BasePATIENT::MapIndexForRegion(const IndexDefinition& index, std::uint16_t region) {
    return MapIndexByRegion(File(), index, region, kPatientPairs);
}

// The current Id goes to TakeId as its hint, while each integration id is taken with hint 0. For
// each slot whose switch is on, the next counter value is stored as decimal text, so a value of
// 4711 becomes "4711". A slot whose switch is off keeps whatever text it already held.
void BasePATIENT::AssignNewId() {
    SYSTEMDATA& system = SystemData();
    Id.SetValue(TakeId(system, PatientCounter(system), Id.Value()));
    for (int n = 0; n < 3; ++n) {
        if (!system.IntegrationIdSwitch[n].Value()) continue;
        const std::uint32_t value = TakeId(system, IntegrationCounter(system, n), 0);
        String text;
        // The value is widened to unsigned long so that it matches %lu on every platform, whatever
        // type uint32_t is there.
        text.Format("%lu", static_cast<unsigned long>(value));
        IntegrationId(*this, n) = text.GetText();
    }
}

// Undoes AssignNewId. The Id goes back as a number, and each switched-on integration slot's text
// is read back with strtoul in base 10. Empty or non-numeric text parses as 0, and that 0 is what
// gets handed to GiveIdBack.
void BasePATIENT::ReleaseId() {
    SYSTEMDATA& system = SystemData();
    GiveIdBack(system, PatientCounter(system), Id.Value());
    for (int n = 0; n < 3; ++n) {
        if (!system.IntegrationIdSwitch[n].Value()) continue;
        const unsigned long value = std::strtoul(IntegrationId(*this, n).GetText(), nullptr, 10);
        GiveIdBack(system, IntegrationCounter(system, n), static_cast<std::uint32_t>(value));
    }
}

// The second argument is ignored. The id is stored as given, the region is reset to
// kDefaultRegion, and Office takes whatever CurrentOffice() returns at the moment of the call.
void BasePATIENT::SetDefaultOffice(std::int32_t id, std::int32_t) {
    Id.SetValue(static_cast<std::uint32_t>(id));
    Region.SetValue(kDefaultRegion);
    Office.SetValue(CurrentOffice());
}

// A flag of 0 leaves the phone record untouched. Otherwise the link is the Id held at the call, so
// calling this before AssignNewId links the previous Id.
void BasePATIENT::FillPhoneRec(int flag) {
    if (flag == 0) return;
    PhoneRec.Type.SetValue(kRecordType);
    PhoneRec.LinkedRec.SetValue(Id.Value());
    PhoneRec.Phone1 = HomePhone;
    PhoneRec.Phone2 = WorkPhone;
}

// The pieces are computed once for all modes. "name" is the nickname, or the first name when the
// nickname is empty. The initial is the middle name's first character, and the placeholder ' ' is
// never printed because every format that uses it checks middle first. With first A, middle B,
// last C and no nickname, mode 1 gives "C, A B." and mode 3 gives the same.
String BasePATIENT::FormatName(int mode) const {
    const char* first = Firstname.GetText();
    const char* last = Lastname.GetText();
    const char* name = (Nickname.GetLength() == 0) ? first : Nickname.GetText();
    const bool middle = (Middlename.GetLength() > 0);
    const char initial = middle ? Middlename.GetText()[0] : ' ';
    String text;
    switch (mode) {
        case 0:
        case 8:
            if (middle)
                text.Format("%s %c. %s", first, initial, last);
            else
                text.Format("%s %s", first, last);
            // The title is added only in mode 8 and only when it is non-empty, so an empty title
            // leaves mode 8 identical to mode 0.
            if (mode == 8 && (Title.GetLength() > 0)) {
                // Copying first means the argument does not point into the buffer that Format is
                // about to rewrite.
                const String named = text;
                text.Format("%s %s", Title.GetText(), named.GetText());
            }
            return text;
        case 1:
            if (middle)
                text.Format("%s, %s %c.", last, first, initial);
            else
                text.Format("%s, %s", last, first);
            return text;
        case 2:
            if (middle)
                text.Format("%s %c. %s", name, initial, last);
            else
                text.Format("%s %s", name, last);
            return text;
        case 3:
            if (middle)
                text.Format("%s, %s %c.", last, name, initial);
            else
                text.Format("%s, %s", last, name);
            return text;
        case 4:
            text.Format("%s %s", first, last);
            return text;
        case 5:
            text.Format("%s, %s", last, first);
            return text;
        case 6:
            text.Format("%s %s", name, last);
            return text;
        case 7:
            text.Format("%s, %s", last, name);
            return text;
        // The braces scope the local id. The id prints unsigned, followed by two blanks: Id 42
        // with no middle name gives "(42)  A C".
        case 9: {
            const auto id = static_cast<unsigned long>(Id.Value());
            if (middle)
                text.Format("(%lu)  %s %c. %s", id, first, initial, last);
            else
                text.Format("(%lu)  %s %s", id, first, last);
            return text;
        }
        // Any mode outside 0 to 9, negative ones included, gives an empty String.
        default:
            return String();
    }
}

// Recall 0 uses LastExam0, and every other value uses LastExam1.
SYSDATE BasePATIENT::NextRecallDate(int recall) const {
    return NextRecallDate(recall, recall == 0 ? LastExam0 : LastExam1);
}

// Any non-zero recall is treated as recall 1. A zero frequency on the record falls back to the
// system record's frequency for that recall. With Recall0_Freq 6 the last exam moves six months
// on; with 0 and a system frequency of 12 it moves twelve. The fallback is looked up even when an
// empty lastExam then returns today.
SYSDATE BasePATIENT::NextRecallDate(int recall, SYSDATE lastExam) const {
    const int which = recall == 0 ? 0 : 1;
    int months = (which == 0 ? Recall0_Freq : Recall1_Freq).Value();
    if (months == 0) months = SystemData().RecallFrequency[which].Value();
    if (lastExam.IsEmpty()) return SYSDATE::Today();
    SYSDATE due = lastExam;
    due.AddMonths(months);
    return due;
}

// Worked in signed 64-bit, so a NoPayments of 0 gives payments = -1 instead of an unsigned wrap.
// With a price of 100000 cents, 10 payments of 9500 and a down payment of 5000, the result is
// 100000 - 9*9500 - 5000 = 9500. A negative result is returned as is.
std::int64_t BasePATIENT::BudgetLastPayment() const {
    const std::int64_t payments = static_cast<std::int64_t>(NoPayments.Value()) - 1;
    return static_cast<std::int64_t>(BudgetPrice.Cents()) - payments * PaymentAmt.Cents() -
           DownPay.Cents();
}

// Reset clears anything left from an earlier search. The key is set to this patient's Id, today
// and time 0, the lowest key for today.
std::int32_t BasePATIENT::FindNextAppointment(BaseAPPOINTMENT& appointment) {
    appointment.Reset();
    appointment.Time.SetHHMM(0);
    appointment.Date.SetDate(SYSDATE::Today());
    appointment.Id.SetValue(Id.Value());
    std::int32_t position = 0;
    // When there is no file or no index of that name, position stays 0 and the failure path below
    // runs.
    if (appointment.File() != nullptr) {
        if (const IndexDefinition* index = IndexNamed(*appointment.File(), kNextAppointmentIndex))
            position = appointment.Find(*index, true, kSearchInRange, nullptr, nullptr);
    }
    // The index search returns the next entry at or after the key, which can belong to a patient
    // with a higher Id. Only a match on this Id counts.
    if (position > 0 && appointment.Id.Value() == Id.Value()) return position;
    // The message appears on every failure path: no file, no index, nothing found, or another
    // patient's appointment.
    ShowLibraryMessage(kNoNextAppointment, 0);
    return 0;
}

}  // namespace tekra
