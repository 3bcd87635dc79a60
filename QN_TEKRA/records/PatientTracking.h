#pragma once
// Patient tracking records and provider matrices.
//
// `BasePATTRACK` (track.dat, record "TRACKING_RECORD", type 30): a generic
// block of members read through one of three views, chosen by `RecType`:
//
// clang-format off
// | bytes   | generic members            | missed (0) / late (2) view       | referral (1) view      |
// |---------|----------------------------|----------------------------------|------------------------|
// | 5-10    | stamps                     |                                  |                        |
// | 11-20   | `PTrackId`, `PatId`, `RecType` |                              |                        |
// | 21-30   | `Generic_DateFields0`-`4`  | missed / appointment date 21,    | `RefTrack_RefdOut` 21, |
// |         |                            | `MissedAppts_Created` 23         | `ExpdBack` 23, `DateRetd` 25 |
// | 31-42   | `Generic_UintFields0`-`5`  | `Dr` 31, `Hyg` 33, `Assistant`   |                        |
// |         |                            | 35, `ApptTime` 37, `Slots` 39,   |                        |
// |         |                            | `Office` 41                      |                        |
// | 43-52   | `Generic_IntFields0`-`4`   | `ApptFailureType` / `MinutesLate` 43 |                    |
// | 53-72   | `Generic_DollarFields0`-`4`| `ApptFee` 53                     |                        |
// | 73-120  | `Generic_UlongFields0`-`11`| `Codes0`-`11` 73-117             | `OutRefDr` 73, `InRefDr` 77 |
// | 121-130 | `Generic_FlagFields0`-`4`  |                                  |                        |
// | 131-231 | `Generic_StringFields0`    | `ApptNote` 131                   | `RefReason` 131        |
// | 232-332 | `Generic_StringFields1`    |                                  |                        |
// clang-format on
//
// `Pack` writes the generic block, then the view of `RecType` (any other
// value: no view), so the view decides the bytes it covers. `Unpack` reads
// the generic block, then the view of the `RecType` just read: after a read
// the two agree. The 200 bytes after the generic block (333-532) are named
// by no field and kept as the record holds them. Ids: `PTrackId` from the
// tracking counter (4 bytes at 156).
//
// `BasePMATRIX` (pmatrix.dat, record "PROVIDER MATRIX", type 0): three
// fields (`ProviderId` at 5, `ProviderType` in one byte at 7, `Month` at 8:
// 1-12 the months of an even year, 13-24 of an odd one) and the month's
// `Matrix` (MatrixVar.h), which the field table does not list: the class
// writes and reads its 558 bytes at 10-567. No ids.
#include <cstdint>

#include "QN_TEKRA/data/DateTimeVars.h"
#include "QN_TEKRA/data/MatrixVar.h"
#include "QN_TEKRA/data/NumberVars.h"
#include "QN_TEKRA/data/StringVar.h"
#include "QN_TEKRA/records/host/AdaCode.h"
#include "QN_TEKRA/records/host/HostRecordBase.h"

namespace tekra {

struct PatTrackFields {
    UlongVar PTrackId;
    UlongVar PatId;
    UintVar RecType;
    DateVar Generic_DateFields0;
    DateVar Generic_DateFields1;
    DateVar Generic_DateFields2;
    DateVar Generic_DateFields3;
    DateVar Generic_DateFields4;
    UintVar Generic_UintFields0;
    UintVar Generic_UintFields1;
    UintVar Generic_UintFields2;
    UintVar Generic_UintFields3;
    UintVar Generic_UintFields4;
    UintVar Generic_UintFields5;
    IntVar Generic_IntFields0;
    IntVar Generic_IntFields1;
    IntVar Generic_IntFields2;
    IntVar Generic_IntFields3;
    IntVar Generic_IntFields4;
    DollarVar Generic_DollarFields0;
    DollarVar Generic_DollarFields1;
    DollarVar Generic_DollarFields2;
    DollarVar Generic_DollarFields3;
    DollarVar Generic_DollarFields4;
    UlongVar Generic_UlongFields0;
    UlongVar Generic_UlongFields1;
    UlongVar Generic_UlongFields2;
    UlongVar Generic_UlongFields3;
    UlongVar Generic_UlongFields4;
    UlongVar Generic_UlongFields5;
    UlongVar Generic_UlongFields6;
    UlongVar Generic_UlongFields7;
    UlongVar Generic_UlongFields8;
    UlongVar Generic_UlongFields9;
    UlongVar Generic_UlongFields10;
    UlongVar Generic_UlongFields11;
    UintVar Generic_FlagFields0;
    UintVar Generic_FlagFields1;
    UintVar Generic_FlagFields2;
    UintVar Generic_FlagFields3;
    UintVar Generic_FlagFields4;
    StringVar Generic_StringFields0;
    StringVar Generic_StringFields1;
    DateVar MissedAppts_ApptMissed;
    DateVar MissedAppts_Created;
    UintVar MissedAppts_Dr;
    UintVar MissedAppts_Hyg;
    UintVar MissedAppts_Assistant;
    TimeVar MissedAppts_ApptTime;
    UintVar MissedAppts_Slots;
    UintVar MissedAppts_Office;
    IntVar MissedAppts_ApptFailureType;
    DollarVar MissedAppts_ApptFee;
    AdaCodeVar MissedAppts_Codes0;
    AdaCodeVar MissedAppts_Codes1;
    AdaCodeVar MissedAppts_Codes2;
    AdaCodeVar MissedAppts_Codes3;
    AdaCodeVar MissedAppts_Codes4;
    AdaCodeVar MissedAppts_Codes5;
    AdaCodeVar MissedAppts_Codes6;
    AdaCodeVar MissedAppts_Codes7;
    AdaCodeVar MissedAppts_Codes8;
    AdaCodeVar MissedAppts_Codes9;
    AdaCodeVar MissedAppts_Codes10;
    AdaCodeVar MissedAppts_Codes11;
    StringVar MissedAppts_ApptNote;
    DateVar LateAppts_ApptDate;
    UintVar LateAppts_Dr;
    UintVar LateAppts_Hyg;
    UintVar LateAppts_Assistant;
    TimeVar LateAppts_ApptTime;
    UintVar LateAppts_Slots;
    UintVar LateAppts_Office;
    IntVar LateAppts_MinutesLate;
    DollarVar LateAppts_ApptFee;
    AdaCodeVar LateAppts_Codes0;
    AdaCodeVar LateAppts_Codes1;
    AdaCodeVar LateAppts_Codes2;
    AdaCodeVar LateAppts_Codes3;
    AdaCodeVar LateAppts_Codes4;
    AdaCodeVar LateAppts_Codes5;
    AdaCodeVar LateAppts_Codes6;
    AdaCodeVar LateAppts_Codes7;
    AdaCodeVar LateAppts_Codes8;
    AdaCodeVar LateAppts_Codes9;
    AdaCodeVar LateAppts_Codes10;
    AdaCodeVar LateAppts_Codes11;
    StringVar LateAppts_ApptNote;
    DateVar RefTrack_RefdOut;
    DateVar RefTrack_ExpdBack;
    DateVar RefTrack_DateRetd;
    UlongVar RefTrack_OutRefDr;
    UlongVar RefTrack_InRefDr;
    StringVar RefTrack_RefReason;
    OtherFields Others;
};

class BasePATTRACK : public HostRecordBase<BasePATTRACK, PatTrackFields> {
  public:
    static constexpr int kRecordType = 30;
    static constexpr std::uint16_t kMissedAppointment = 0;
    static constexpr std::uint16_t kReferral = 1;
    static constexpr std::uint16_t kLateAppointment = 2;

    BasePATTRACK() : HostRecordBase(HostFile::TrackingRecord) {}
    explicit BasePATTRACK(DBFile& file) : HostRecordBase(file) {}
    static MemberTable<BasePATTRACK>& Members();

    int RecordType() const override { return kRecordType; }
    void AssignNewId() override;
    void ReleaseId() override;
    void Pack(unsigned char* image) override;
    void Unpack(unsigned char* image) override;

  private:
    template <class Visit>
    void VisitStored(unsigned char* image, Visit visit);
};

struct ProviderMatrixFields {
    UintVar ProviderId;
    UintVar ProviderType;
    UintVar Month;
    MatrixVar Matrix;
    OtherFields Others;
};

class BasePMATRIX : public HostRecordBase<BasePMATRIX, ProviderMatrixFields> {
  public:
    static constexpr int kMatrixOffset = 10;

    BasePMATRIX() : HostRecordBase(HostFile::ProviderMatrix) {}
    explicit BasePMATRIX(DBFile& file) : HostRecordBase(file) {}
    static MemberTable<BasePMATRIX>& Members();

    void Pack(unsigned char* image) override;
    void Unpack(unsigned char* image) override;
    void SetBit(int row, int bit, bool on) { Matrix.SetBit(row, bit, on); }
    bool TestBit(int row, int bit) const { return Matrix.TestBit(row, bit); }
};

}  // namespace tekra
