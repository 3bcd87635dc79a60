#pragma once
// Record classes of the "Trj" files the host imports from the Trojan
// insurance data service. Plain records with text keys: no id counter, no
// region indexes, nothing stamped at construction. Every file stores the
// stamps in the order `DateCreated`, `LastUpdateTime`, `LastUpdate`.
//
// clang-format off
// | class            | record                       | type | description             |
// |------------------|------------------------------|------|-------------------------|
// | `BaseTRJADACODE` | MANAGED_CARE_PROCEDURE_CODES | 56   | `Code`                  |
// | `BaseTRJBENCODE` | BENEFIT_CODES                | 57   | `BenCode`               |
// | `BaseTRJFEES`    | TRADITIONAL_FEE_SCHED        | 65   | empty                   |
// | `BaseTRJMCPLAN`  | MANAGED_CARE_PLAN            | 61   | `MCName`                |
// | `BaseTRJMCFEE`   | MANAGED_CARE_FEES            | 60   | `PlanId` + " " + `Code` |
// | `BaseTRJMODCODE` | MODIFIERS                    | 62   | `ModifierCode`          |
// | `BaseTRJNOTES`   | TROJAN_NOTES                 | 63   | empty                   |
// clang-format on
//
// `Standard` and `LabPaidBy` start as a blank. BENEFIT_CODES and
// MANAGED_CARE_FEES leave 24 bytes at their end without a field (their
// siblings 20).
#include <cstdint>

#include "QN_TEKRA/data/NumberVars.h"
#include "QN_TEKRA/data/PhoneVar.h"
#include "QN_TEKRA/data/StringVar.h"
#include "QN_TEKRA/records/host/AdaCode.h"
#include "QN_TEKRA/records/host/HostRecordBase.h"

namespace tekra {

struct TrjAdaCodeFields {
    StringVar Code;
    CharVar Standard{' '};
    StringVar Description;
    LongVar LastTrjUpdate;
    OtherFields Others;
};

class BaseTRJADACODE : public HostRecordBase<BaseTRJADACODE, TrjAdaCodeFields> {
  public:
    BaseTRJADACODE() : HostRecordBase(HostFile::ManagedCareProcedureCodes) {}
    explicit BaseTRJADACODE(DBFile& file) : HostRecordBase(file) {}
    static MemberTable<BaseTRJADACODE>& Members();
    int RecordType() const override { return 56; }
    String Description() override { return Code; }
};

struct TrjBenCodeFields {
    StringVar BenCode, Description;
    LongVar Unstored;
    OtherFields Others;
};

class BaseTRJBENCODE : public HostRecordBase<BaseTRJBENCODE, TrjBenCodeFields> {
  public:
    BaseTRJBENCODE() : HostRecordBase(HostFile::BenefitCodes) {}
    explicit BaseTRJBENCODE(DBFile& file) : HostRecordBase(file) {}
    static MemberTable<BaseTRJBENCODE>& Members();
    int RecordType() const override { return 57; }
    String Description() override { return BenCode; }
};

struct TrjFeesFields {
    StringVar PlanId;
    AdaCodeVar Code;
    DollarVar Payment;
    LongVar FileTime;
    OtherFields Others;
};

class BaseTRJFEES : public HostRecordBase<BaseTRJFEES, TrjFeesFields> {
  public:
    BaseTRJFEES() : HostRecordBase(HostFile::TraditionalFeeSched) {}
    explicit BaseTRJFEES(DBFile& file) : HostRecordBase(file) {}
    static MemberTable<BaseTRJFEES>& Members();
    int RecordType() const override { return 65; }
    String Description() override { return String(); }
};

struct TrjMcPlanFields {
    static constexpr int kBenefitCodes = 50;
    StringVar TrojanId, MCName, MCNumber, AdminId, CarrierId, PreapproveId;
    UintVar FeeSched;
    PhoneVar EligibilityPhone;
    StringVar BenefitCode[kBenefitCodes];
    UintVar HXPlanId, Tagged;
    LongVar LastTrjUpdate;
    OtherFields Others;
};

class BaseTRJMCPLAN : public HostRecordBase<BaseTRJMCPLAN, TrjMcPlanFields> {
  public:
    BaseTRJMCPLAN() : HostRecordBase(HostFile::ManagedCarePlan) {}
    explicit BaseTRJMCPLAN(DBFile& file) : HostRecordBase(file) {}
    static MemberTable<BaseTRJMCPLAN>& Members();
    int RecordType() const override { return 61; }
    String Description() override { return MCName; }
};

struct TrjMcFeeFields {
    StringVar PlanId, Code, Modifier, Copay, LabPayment;
    CharVar LabPaidBy{' '};
    StringVar SupPayment;
    OtherFields Others;
};

class BaseTRJMCFEE : public HostRecordBase<BaseTRJMCFEE, TrjMcFeeFields> {
  public:
    BaseTRJMCFEE() : HostRecordBase(HostFile::ManagedCareFees) {}
    explicit BaseTRJMCFEE(DBFile& file) : HostRecordBase(file) {}
    static MemberTable<BaseTRJMCFEE>& Members();
    int RecordType() const override { return 60; }
    String Description() override { return PlanId + " " + Code; }
};

struct TrjModCodeFields {
    StringVar ModifierCode, Description;
    LongVar LastTrjUpdate;
    OtherFields Others;
};

class BaseTRJMODCODE : public HostRecordBase<BaseTRJMODCODE, TrjModCodeFields> {
  public:
    BaseTRJMODCODE() : HostRecordBase(HostFile::Modifiers) {}
    explicit BaseTRJMODCODE(DBFile& file) : HostRecordBase(file) {}
    static MemberTable<BaseTRJMODCODE>& Members();
    int RecordType() const override { return 62; }
    String Description() override { return ModifierCode; }
};

struct TrjNotesFields {
    UintVar File;
    StringVar CarrierId;
    UintVar Sequence;
    StringVar Notes;
    OtherFields Others;
};

class BaseTRJNOTES : public HostRecordBase<BaseTRJNOTES, TrjNotesFields> {
  public:
    BaseTRJNOTES() : HostRecordBase(HostFile::TrojanNotes) {}
    explicit BaseTRJNOTES(DBFile& file) : HostRecordBase(file) {}
    static MemberTable<BaseTRJNOTES>& Members();
    // The record's file object (the member `File` is
    // `TrjNotesFields::File`).
    using DBRec::File;
    int RecordType() const override { return 63; }
    String Description() override { return String(); }
};

}  // namespace tekra
