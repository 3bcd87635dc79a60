#pragma once
// Record classes of four reference files of the host: diagnosis codes,
// pharmacies and laboratories, referring doctors, and the link from a dental
// procedure code to a medical one.
//
// clang-format off
// | class             | file (record)        | type | id counter      | description            |
// |-------------------|----------------------|------|-----------------|------------------------|
// | `BaseDIAG`        | ICD-9/DIAGNOSIS_CODE | 26   | none            | the base's             |
// | `BasePHARMACY`    | PHARMACY             | 25   | 2 bytes at 26   | `Name`                 |
// | `BaseREFDR`       | REFERRING DR         | 15   | 4 bytes at 12   | `Lastname, Firstname`  |
// | `BaseADA2CPTLINK` | ADA_T0_CPT_LINK      | 27   | none            | the text of `AdaCode`  |
// clang-format on
//
// Members after the three stamps (ADA_T0_CPT_LINK: before them, the stamps
// come last in its field table):
// - DIAG: `Code` (9), `Description` (41).
// - PHARMACY: `Type` (UintVar, 1 byte: 0 pharmacy, else laboratory), `Id`,
//   `Name`, `Address`, `Address1`, `Zip`, `Phone`, `FAX`, `Contact`, `Notes`,
//   `PhoneLink`, `WebLink`, `PickUpTimes0`-`5`, `Open0`-`5`, `DefaultDays`,
//   `LaserLabSlipsformNumber`, `RequiresInvoiceNumber`,
//   `AutomaticInvoiceNumbering`, `NextInvoiceNumber`. The "PHARMACY ..."
//   indexes key only `Type` 0, the "LAB ..." ones only `Type` not 0.
// - REFERRING DR: `Id` ... `TaxID` in the field table's order; `SSNumber` is
//   an `SSVar` and never reaches a log line or a computed text.
// - ADA_T0_CPT_LINK: `AdaCode`, `CptCode` (AdaCodeVar).
//
// New records: `DateCreated` today; a pharmacy is open on all six days with
// pick-up at 12:00, `DefaultDays` 14, `LaserLabSlipsformNumber` 1,
// `NextInvoiceNumber` 1; a referring doctor's `Sex` is a blank.
//
// Phone records: a pharmacy fills `Type` 25, `LinkedRec` `Id`, `Phone1`
// `Phone`, `Fax1` `FAX`; a referring doctor `Type` 15, `LinkedRec` `Id`,
// `Phone1` `Phone`, `Phone2` `SecPhone`.
//
// Referring-doctor names (`FormatName`), "the name" being first and last
// name, with the middle initial ("%s %c. %s") when `Middlename` is set:
//
// | mode | text                                                          |
// |------|---------------------------------------------------------------|
// | 0    | the name                                                      |
// | 1    | "Last, First", or "Last, First M."                            |
// | 2    | `Title` and the name (the name alone without a title)         |
// | 3    | the name, ", " and `Degree` (the name alone without a degree) |
// | 4    | mode 2, then ", " and `Degree` when there is one              |
// | else | empty                                                         |
#include <cstdint>

#include "QN_TEKRA/data/DateTimeVars.h"
#include "QN_TEKRA/data/NumberVars.h"
#include "QN_TEKRA/data/PhoneVar.h"
#include "QN_TEKRA/data/StringVar.h"
#include "QN_TEKRA/data/ZipVar.h"
#include "QN_TEKRA/records/host/AdaCode.h"
#include "QN_TEKRA/records/host/HostRecordBase.h"

namespace tekra {

struct DiagFields {
    StringVar Code;
    StringVar Description;
    OtherFields Others;
};

class BaseDIAG : public HostRecordBase<BaseDIAG, DiagFields> {
  public:
    static constexpr int kRecordType = 26;

    BaseDIAG() : HostRecordBase(HostFile::Icd9DiagnosisCode) {
        DateCreated.SetDate(SYSDATE::Today());
    }
    explicit BaseDIAG(DBFile& file) : HostRecordBase(file) {
        DateCreated.SetDate(SYSDATE::Today());
    }
    static MemberTable<BaseDIAG>& Members();

    // The member; the record's description stays the data layer's.
    using DiagFields::Description;
    int RecordType() const override { return kRecordType; }
};

struct PharmacyFields {
    UintVar Type;
    UintVar Id;
    StringVar Name, Address, Address1;
    ZipVar Zip;
    PhoneVar Phone, FAX;
    StringVar Contact, Notes;
    UlongVar PhoneLink, WebLink;
    TimeVar PickUpTimes0{1200}, PickUpTimes1{1200}, PickUpTimes2{1200}, PickUpTimes3{1200},
        PickUpTimes4{1200}, PickUpTimes5{1200};
    BoolVar Open0{true}, Open1{true}, Open2{true}, Open3{true}, Open4{true}, Open5{true};
    UintVar DefaultDays{14};
    UintVar LaserLabSlipsformNumber{1};
    BoolVar RequiresInvoiceNumber, AutomaticInvoiceNumbering;
    UlongVar NextInvoiceNumber{1};
    OtherFields Others;
};

class BasePHARMACY : public PhoneOwnerBase<BasePHARMACY, PharmacyFields> {
  public:
    static constexpr int kRecordType = 25;

    explicit BasePHARMACY(int usePhoneRec = 0) : PhoneOwnerBase(HostFile::Pharmacy, usePhoneRec) {
        DateCreated.SetDate(SYSDATE::Today());
    }
    explicit BasePHARMACY(DBFile& file, int usePhoneRec = 0) : PhoneOwnerBase(file, usePhoneRec) {
        DateCreated.SetDate(SYSDATE::Today());
    }
    static MemberTable<BasePHARMACY>& Members();

    int RecordType() const override { return kRecordType; }
    void AssignNewId() override;
    void ReleaseId() override;
    String Description() override { return Name; }
    int IsDescriptionBlank() override { return Name.IsBlank() ? 1 : 0; }
    void SetDefaultOffice(std::int32_t id, std::int32_t) override {
        Id.SetValue(static_cast<std::uint16_t>(id));
    }
    void FillPhoneRec(int flag) override;
};

struct RefDrFields {
    UlongVar Id;
    StringVar Lastname, Firstname, Middlename, Address;
    ZipVar Zip;
    PhoneVar Phone;
    StringVar SecAddr;
    ZipVar SecZip;
    PhoneVar SecPhone;
    StringVar Title, Degree;
    CharVar Sex{' '};
    StringVar ProviderId;
    UintVar Specialty;
    StringVar Notes;
    UintVar NoReferralsIn;
    DateVar DateLastRefIn;
    UintVar NoReferralsOut;
    DateVar DateLastRefOut;
    DollarVar ReferredAmount, CollectedAmount;
    UintVar NumPatientsSeen, NumNewPatientsSeen;
    BoolVar DebitBalance;
    UlongVar WebLink, PhoneLink;
    BoolVar _bIncludeRefPatListOnPalm;
    StringVar LicenseNumber, BCBSNumber, MedicareID, MedicaidID;
    SSVar SSNumber;
    StringVar TaxID;
    OtherFields Others;
};

class BaseREFDR : public PhoneOwnerBase<BaseREFDR, RefDrFields> {
  public:
    static constexpr int kRecordType = 15;

    explicit BaseREFDR(int usePhoneRec = 0) : PhoneOwnerBase(HostFile::ReferringDr, usePhoneRec) {
        DateCreated.SetDate(SYSDATE::Today());
    }
    explicit BaseREFDR(DBFile& file, int usePhoneRec = 0) : PhoneOwnerBase(file, usePhoneRec) {
        DateCreated.SetDate(SYSDATE::Today());
    }
    static MemberTable<BaseREFDR>& Members();

    int RecordType() const override { return kRecordType; }
    void AssignNewId() override;
    void ReleaseId() override;
    String Description() override;
    int IsDescriptionBlank() override { return Lastname.IsBlank() ? 1 : 0; }
    void SetDefaultOffice(std::int32_t id, std::int32_t) override {
        Id.SetValue(static_cast<std::uint32_t>(id));
    }
    void FillPhoneRec(int flag) override;
    String FormatName(int mode) const;
};

struct AdaToCptFields {
    AdaCodeVar AdaCode, CptCode;
    OtherFields Others;
};

class BaseADA2CPTLINK : public HostRecordBase<BaseADA2CPTLINK, AdaToCptFields> {
  public:
    static constexpr int kRecordType = 27;

    BaseADA2CPTLINK() : HostRecordBase(HostFile::AdaT0CptLink) {}
    explicit BaseADA2CPTLINK(DBFile& file) : HostRecordBase(file) {}
    static MemberTable<BaseADA2CPTLINK>& Members();

    int RecordType() const override { return kRecordType; }
    String Description() override { return AdaCode.Format(); }
};

}  // namespace tekra
