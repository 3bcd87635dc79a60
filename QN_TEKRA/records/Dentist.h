#pragma once
// `BaseDENTIST`: the record of the provider file ("dentist.dat", record
// "PROVIDER", record type 4), a record with a linked phone record.
//
// Members after the stamps, in field-table order:
//
// clang-format off
// | member                                   | class        | offset    |
// |------------------------------------------|--------------|-----------|
// | Id                                       | UintVar      | 11        |
// | Firstname, Lastname, Middlename          | StringVar    | 13, 29, 45|
// | Title, Degree                            | StringVar    | 61, 72    |
// | Zip, BusZip                              | ZipVar       | 83, 93    |
// | BusAddress                               | StringVar    | 103       |
// | Phone, BusPhone                          | PhoneVar     | 144, 162  |
// | PhoneLink                                | UlongVar     | 180       |
// | DrOnClaim, DrToPay, PreferredAsst,       | UintVar      | 184-193   |
// | SchedBook, AutoSchedBook                 |              |           |
// | Schedule[2].Day[7]: Start[3], End[3]     | TimeVar      | 194-445   |
// |   (Schedule<s>_Day<d>_Start<k> ...),     |              |           |
// |   Office[3]                              | OfficeVar    |           |
// | Merchant (the merchant group of the      | (its own)    | 991-1122  |
// | VisaNet terminal settings, ids 35030-)   |              |           |
// clang-format on
//
// `VisaNet` is not stored: after every read it takes the held practice
// record's terminal settings (when the library holds one); the stored
// merchant group is the provider's own and round-trips through `Merchant`.
//
// Provider name text by mode (base: "%s %s" Firstname, Lastname, or
// "%s %c. %s" with a middle name's first character):
//
// | mode  | text                                                       |
// |-------|------------------------------------------------------------|
// | 0     | the base                                                   |
// | 1     | "%s, %s" Lastname, Firstname; with a middle name "%s, %s %c." |
// | 2     | Title, a blank, the base (the base alone for a blank title) |
// | 3     | the base, ", ", Degree (the base alone for a blank degree) |
// | 4     | both: title first, degree last                             |
// | other | the base                                                   |
#include <cstdint>

#include "QN_TEKRA/data/DateTimeVars.h"
#include "QN_TEKRA/data/NumberVars.h"
#include "QN_TEKRA/data/PhoneVar.h"
#include "QN_TEKRA/data/StringVar.h"
#include "QN_TEKRA/data/ZipVar.h"
#include "QN_TEKRA/records/host/HostRecordBase.h"
#include "QN_TEKRA/records/payments/VisaNetSettings.h"

namespace tekra {

struct DentistFields {
    struct WeekDay {
        TimeVar Start[3];
        TimeVar End[3];
        OfficeVar Office[3];
    };
    struct WeeklySchedule {
        WeekDay Day[7];
    };

    UintVar Id;
    StringVar Firstname, Lastname, Middlename;
    StringVar Title, Degree;
    ZipVar Zip, BusZip;
    StringVar BusAddress;
    PhoneVar Phone, BusPhone;
    UlongVar PhoneLink;
    UintVar DrOnClaim, DrToPay, PreferredAsst, SchedBook, AutoSchedBook;
    WeeklySchedule Schedule[2];
    VisaNetMerchantSettings Merchant;
    // Kept in memory only.
    VisaNetSettingsVar VisaNet;
    OtherFields Others;
};

class BaseDENTIST : public PhoneOwnerBase<BaseDENTIST, DentistFields> {
  public:
    static constexpr int kRecordType = 4;

    BaseDENTIST() : PhoneOwnerBase(HostFile::Provider, 0) {}
    explicit BaseDENTIST(DBFile& file) : PhoneOwnerBase(file, 0) {}
    static MemberTable<BaseDENTIST>& Members();

    // The base unpack, then `VisaNet` from the held practice record.
    void Unpack(unsigned char* image) override;
    int RecordType() const override { return kRecordType; }
    void AssignNewId() override;
    void ReleaseId() override;
    // A new provider takes the current office's practice data: zip codes,
    // address and phone, and both weekly schedules from its opening hours.
    int InitNewRecord() override;
    // Lastname, ", ", Firstname.
    String Description() override;
    int IsDescriptionBlank() override { return Lastname.IsBlank() ? 1 : 0; }
    void SetId(std::uint32_t id) override { Id.SetValue(static_cast<std::uint16_t>(id)); }
    // Type 4, `LinkedRec` := `Id`, `Phone1` := `Phone`, `Phone2` := `BusPhone`.
    void FillPhoneRec(int flag) override;

    String NameText(int mode) const;
};

}  // namespace tekra
