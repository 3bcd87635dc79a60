#pragma once
// Record classes of three files of the Trojan insurance-data service (no id
// counters: their ids come with the service's data):
//
// clang-format off
// | class          | file (record)        | type | members after the stamps                        |
// |----------------|----------------------|------|-------------------------------------------------|
// | `BaseTRJINSCO` | CARRIERS             | 59   | CarrierCode, HXInscoId, Name, PayorId           |
// | `BaseTRJADMIN` | PLAN_ADMINISTRATORS  | 64   | AdminId, HXInscoId, Name, Addr1, Zip            |
// | `BaseTRJPLAN`  | EMPLOYER_PLANS       | 58   | TrojanId, CarrierCode, HXPlanId, Name           |
// clang-format on
//
// `Description` is `Name` for all three. The field tables' other entries
// are kept as they are read.
#include "QN_TEKRA/data/NumberVars.h"
#include "QN_TEKRA/data/StringVar.h"
#include "QN_TEKRA/data/ZipVar.h"
#include "QN_TEKRA/records/host/HostRecordBase.h"

namespace tekra {

struct TrjInsCoFields {
    StringVar CarrierCode;
    UintVar HXInscoId;
    StringVar Name;
    StringVar PayorId;
    OtherFields Others;
};

class BaseTRJINSCO : public HostRecordBase<BaseTRJINSCO, TrjInsCoFields> {
  public:
    static constexpr int kRecordType = 59;
    BaseTRJINSCO() : HostRecordBase(HostFile::Carriers) {}
    explicit BaseTRJINSCO(DBFile& file) : HostRecordBase(file) {}
    static MemberTable<BaseTRJINSCO>& Members();
    int RecordType() const override { return kRecordType; }
    String Description() override { return Name; }
};

struct TrjAdminFields {
    StringVar AdminId;
    UintVar HXInscoId;
    StringVar Name;
    StringVar Addr1;
    ZipVar Zip;
    OtherFields Others;
};

class BaseTRJADMIN : public HostRecordBase<BaseTRJADMIN, TrjAdminFields> {
  public:
    static constexpr int kRecordType = 64;
    BaseTRJADMIN() : HostRecordBase(HostFile::PlanAdministrators) {}
    explicit BaseTRJADMIN(DBFile& file) : HostRecordBase(file) {}
    static MemberTable<BaseTRJADMIN>& Members();
    int RecordType() const override { return kRecordType; }
    String Description() override { return Name; }
};

struct TrjPlanFields {
    StringVar TrojanId;
    StringVar CarrierCode;
    UintVar HXPlanId;
    StringVar Name;
    OtherFields Others;
};

class BaseTRJPLAN : public HostRecordBase<BaseTRJPLAN, TrjPlanFields> {
  public:
    static constexpr int kRecordType = 58;
    BaseTRJPLAN() : HostRecordBase(HostFile::EmployerPlans) {}
    explicit BaseTRJPLAN(DBFile& file) : HostRecordBase(file) {}
    static MemberTable<BaseTRJPLAN>& Members();
    int RecordType() const override { return kRecordType; }
    String Description() override { return Name; }
};

}  // namespace tekra
