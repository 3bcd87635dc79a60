// Insurance plans, claims, the scheduler's records, tracking records and
// provider matrices: new-record values, templates, files chosen by flag,
// region indexes, ids, the tracking views and the month matrix; in real
// files.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "QN_TEKRA/data/CacheRec.h"
#include "QN_TEKRA/data/DataBaseCache.h"
#include "QN_TEKRA/records/host/Claim.h"
#include "QN_TEKRA/records/host/HostFieldRecord.h"
#include "QN_TEKRA/records/host/InsurancePlan.h"
#include "QN_TEKRA/records/host/PatientTracking.h"
#include "QN_TEKRA/records/host/Scheduling.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"
#include "tests/records/host/host_files_fixture.h"

namespace {

using namespace tekra;
using Image = std::vector<unsigned char>;

class PlanClaimScheduleTest : public recordstest::HostFilesTest {
  protected:
    // GroupIndexSetting is changed by the appointment test, so it is set back to 0 to keep the
    // region from reaching later tests.
    void TearDown() override {
        GroupIndexSetting() = 0;
        HostFilesTest::TearDown();
    }
    static const IndexDefinition& Index(HostFile file, const char* name) {
        return *IndexNamed(*HostDBFile(file), name);
    }
    // A stored dental plan to copy from; its id.
    static std::uint16_t AddTemplate(std::uint16_t feeType) {
        BasePLAN model;
        model.AssignNewId();
        model.Name = "Template";
        model.FeeType.SetValue(feeType);
        for (int row = 0; row < PlanFields::kCoverageRows; ++row) {
            CoverageRow& coverage = model.Class[static_cast<std::size_t>(row)];
            coverage.Percent.SetValue(static_cast<std::uint16_t>(10 + row));
            coverage.CoPay.SetCents(100 * (row + 1));
            coverage.Deductible.SetValue(row % 2 == 0);
        }
        model.MaxCoverage.SetCents(250000);
        model.UseEmplNo.SetValue(true);
        model.AcceptsCDTVersion.SetValue(7);
        EXPECT_EQ(model.Add(), 1);
        model.UnlockRecord();
        return model.Id.Value();
    }
};

TEST_F(PlanClaimScheduleTest, NewPlansAndTheirTemplates) {
    BasePLAN plan;
    EXPECT_EQ(plan.RecordType(), 3);
    EXPECT_EQ(plan.FeeType.Value(), 1);
    EXPECT_EQ(plan.PlanSubType.ToStd(), "15");
    EXPECT_EQ(plan.MaxCoverage.Cents(), 100000);
    EXPECT_EQ(plan.IndividualDed.Cents(), 2500);
    EXPECT_EQ(plan.AcceptsCDTVersion.Value(), 4u);
    // These are the default dental percents for each of the 14 rows; the deductible applies from
    // row 3 on.
    const int percent[] = {100, 100, 100, 80, 80, 80, 50, 50, 50, 80, 50, 80, 50, 80};
    for (int row = 0; row < 14; ++row) {
        EXPECT_EQ(plan.Class[static_cast<std::size_t>(row)].Percent.Value(), percent[row]) << row;
        EXPECT_EQ(plan.Class[static_cast<std::size_t>(row)].Deductible.Value(), row >= 3) << row;
    }
    // The medical rows are the dental ones under a second name.
    const DBFile& file = *plan.File();
    // The field named MedicalClass5_CoPay resolves to the same object as Class[5].CoPay, so the
    // medical and dental rows share storage.
    for (int i = 0; i < file.FieldCount(); ++i)
        if (file.Fields()[i].memberName &&
            std::string(file.Fields()[i].memberName) == "MedicalClass5_CoPay") {
            EXPECT_EQ(plan.GetFieldVar(i), &plan.Class[5].CoPay);
        }

    // No template: the defaults stay; a template id that finds nothing too.
    SystemData().TemplatePlanId.SetValue(0);
    BasePLAN plain;
    EXPECT_EQ(plain.InitNewRecord(), 1);
    EXPECT_EQ(plain.SameImage(plan), 1);
    SystemData().TemplatePlanId.SetValue(999);
    EXPECT_EQ(plain.InitNewRecord(), 1);
    EXPECT_EQ(plain.SameImage(plan), 1);

    struct Case {
        std::uint16_t feeType;
        bool copays;
    };
    // Fee type 2 takes the template's copays but keeps the default percents, and fee type 3 takes
    // the template's percents with zero copays; deductibles and the other plan fields come from
    // the template in both cases.
    for (const Case& c : {Case{2, true}, Case{3, false}}) {
        SystemData().TemplatePlanId.SetValue(AddTemplate(c.feeType));
        BasePLAN fresh;
        EXPECT_EQ(fresh.InitNewRecord(), 1);
        EXPECT_EQ(fresh.FeeType.Value(), c.feeType);
        EXPECT_EQ(fresh.MaxCoverage.Cents(), 250000);
        EXPECT_TRUE(fresh.UseEmplNo.Value());
        EXPECT_EQ(fresh.AcceptsCDTVersion.Value(), 7u);
        for (int row = 0; row < 14; ++row) {
            const CoverageRow& r = fresh.Class[static_cast<std::size_t>(row)];
            EXPECT_EQ(r.Deductible.Value(), row % 2 == 0);
            EXPECT_EQ(r.CoPay.Cents(), c.copays ? 100 * (row + 1) : 0) << c.feeType;
            EXPECT_EQ(r.Percent.Value(), c.copays ? percent[row] : 10 + row) << c.feeType;
        }
    }

    // Medical plans: no template; deductibles by the estimation category.
    for (const auto& [feeType, deductible] : {std::pair{7, true}, {3, false}, {2, true}}) {
        BasePLAN medical;
        medical.PlanType.SetValue(1);
        medical.FeeType.SetValue(static_cast<std::uint16_t>(feeType));
        EXPECT_EQ(medical.InitNewRecord(), 1);
        EXPECT_EQ(medical.MaxCoverage.Cents(), 0);
        EXPECT_TRUE(medical.UseDiags.Value());
        EXPECT_FALSE(medical.SubDedFirst.Value());
        for (const CoverageRow& r : medical.Class) {
            EXPECT_EQ(r.Percent.Value(), 100);
            EXPECT_EQ(r.Deductible.Value(), deductible) << feeType;
        }
    }
    // Fee types 0, 1, 2 and 8 map to themselves, 7 maps to 2, 3 and 6 map to 3, and 99 maps to 8;
    // a medical plan's deductible is on for category 2, as above.
    const int categories[][2] = {{0, 0}, {1, 1}, {2, 2}, {7, 2}, {3, 3}, {6, 3}, {8, 8}, {99, 8}};
    for (const auto& [feeType, category] : categories) {
        plan.FeeType.SetValue(static_cast<std::uint16_t>(feeType));
        EXPECT_EQ(plan.EstimationCategory(), category) << feeType;
    }
}

TEST_F(PlanClaimScheduleTest, PlanIndexesKeyDentalOrMedicalPlansByType) {
    struct Case {
        int planType;
        const char* index;
        bool keyed;
    };
    const Case cases[] = {
        {0, "DENT ID", true},       {1, "DENT ID", false},     {0, "MED ID", false},
        {1, "MED ID", true},        {0, "DENT NAME", true},    {1, "MED NAME", true},
        {0, "GROUPNO", true},       {1, "GROUPNO", true},      {0, "GROUPNO DENT", true},
        {1, "GROUPNO DENT", false}, {0, "GROUPNO MED", false}, {1, "GROUPNO MED", true},
    };
    BasePLAN plan;
    plan.Id.SetValue(5);
    plan.Name = "Delta";
    plan.GroupNo = "G100";
    for (const Case& c : cases) {
        plan.PlanType.SetValue(static_cast<std::uint16_t>(c.planType));
        unsigned char key[kMaxKeyLength] = {};
        // BuildKey returns nonzero only when the plan's type belongs in that index: DENT indexes
        // take type 0, MED indexes take type 1, and plain GROUPNO takes both.
        EXPECT_EQ(plan.BuildKey(Index(HostFile::InsurancePlan, c.index), key, true) != 0, c.keyed)
            << c.planType << " " << c.index;
    }
}

TEST_F(PlanClaimScheduleTest, ClaimsKeepTheirFileAcrossAReset) {
    BaseCLAIM open;
    // The constructor argument picks the file, 1 for completed claims and 0 for open ones; both
    // use record type 31.
    BaseCLAIM completed(1);
    EXPECT_EQ(open.File(), HostDBFile(HostFile::Claim));
    EXPECT_EQ(completed.File(), HostDBFile(HostFile::CompletedClaim));
    EXPECT_EQ(open.RecordType(), 31);
    EXPECT_EQ(completed.RecordType(), 31);
    EXPECT_EQ(completed.Track0_TrackNo.Value(), '0');
    EXPECT_EQ(completed.Track1_TrackNo.Value(), '1');
    EXPECT_TRUE(completed.Sig.Value());
    EXPECT_EQ(completed.SuppPaperwork.ToStd(), "  ");
    EXPECT_EQ(completed.Track1_ClaimAdjCode.ToStd(), "  ");

    completed.AssignNewId();
    const std::int32_t claimNo = completed.ClaimNo.Value();
    completed.Lastname = "Lee";
    completed.Sig.SetValue(false);
    // Reset clears the entered fields and restores the defaults, such as Sig true and ClaimNo 0,
    // but keeps the completed-claim file.
    completed.Reset();
    EXPECT_EQ(completed.File(), HostDBFile(HostFile::CompletedClaim));
    EXPECT_TRUE(completed.Sig.Value());
    EXPECT_EQ(completed.ClaimNo.Value(), 0);
    // A completed claim written after a reset lands in abatch.dat.
    completed.ClaimNo.SetValue(claimNo);
    ASSERT_EQ(completed.Add(), 1);
    completed.UnlockRecord();
    BaseCLAIM find(1);
    find.ClaimNo.SetValue(claimNo);
    EXPECT_EQ(find.FindUnlocked(Index(HostFile::CompletedClaim, "ACLAIM NO.")), 1);
    BaseCLAIM notOpen;
    notOpen.ClaimNo.SetValue(claimNo);
    EXPECT_EQ(notOpen.FindUnlocked(Index(HostFile::Claim, "CLAIM NO.")), 0);

    struct Case {
        HostFile file;
        const char* index;
        std::uint16_t region;
        const char* picked;
    };
    // With region 0, an -OFFICE or -GROUP index name maps back to its base index; with a nonzero
    // region, the regional variant is used where one exists, and indexes without one, such as
    // ACLAIM PATIENT ID, are returned unchanged.
    const Case cases[] = {
        {HostFile::CompletedClaim, "ACLAIM FSD PAT", 0, "ACLAIM FSD PAT"},
        {HostFile::CompletedClaim, "ACLAIM FSD PAT", 5, "ACLAIM FSD PAT -OFFICE"},
        {HostFile::CompletedClaim, "ACLAIM NO. -OFFICE", 0, "ACLAIM NO."},
        {HostFile::CompletedClaim, "ACLAIM PATIENT ID", 5, "ACLAIM PATIENT ID"},
        {HostFile::Claim, "CLAIM SECONDARY MAIL", 2, "CLAIM SEC MAIL-GROUP"},
        {HostFile::Claim, "CLAIM PAT NAME-GROUP", 0, "CLAIM PATIENT NAME"},
    };
    for (const Case& c : cases) {
        BaseCLAIM claim(c.file == HostFile::CompletedClaim ? 1 : 0);
        EXPECT_STREQ(claim.MapIndexForRegion(Index(c.file, c.index), c.region).index->name,
                     c.picked)
            << c.index << "/" << c.region;
    }
}

TEST_F(PlanClaimScheduleTest, AppointmentsAndTicklerEntriesByFlag) {
    // TemplateOption is read when the record is built, so it must be set first for it to become
    // option 0 of the tickler's DrTemplate.
    SystemData().TemplateOption.SetValue(3);
    // As with claims, the flag picks the file: 0 for appointments (type 12) and 1 for tickler
    // entries (type 13).
    BaseAPPOINTMENT appointment(0);
    BaseAPPOINTMENT tickler(1);
    EXPECT_EQ(appointment.File(), HostDBFile(HostFile::Appointment));
    EXPECT_EQ(tickler.File(), HostDBFile(HostFile::TicklerEntry));
    EXPECT_EQ(appointment.RecordType(), 12);
    EXPECT_EQ(tickler.RecordType(), 13);
    EXPECT_EQ(tickler.ConfirmedBy.ToStd(), "Unknown");
    EXPECT_EQ(tickler.DrTemplate.Option(0), 3u);
    // A tickler entry stays one across a reset.
    tickler.Lastname = "Lee";
    tickler.Reset();
    EXPECT_EQ(tickler.File(), HostDBFile(HostFile::TicklerEntry));
    EXPECT_EQ(tickler.RecordType(), 13);
    EXPECT_EQ(tickler.Lastname.ToStd(), "");
    // No ids of their own.
    tickler.AssignNewId();
    // AssignNewId leaves these records at id 0.
    EXPECT_EQ(tickler.Id.Value(), 0u);

    // A procedure line is copied whole, its unstored entries too.
    appointment.Proc[3].Fee.SetCents(4500);
    appointment.Proc[3].SubEntries[11].Text = "note";
    BaseAPPOINTMENT copy;
    copy.AssignRecord(appointment);
    EXPECT_EQ(copy.Proc[3].Fee.Cents(), 4500);
    EXPECT_EQ(copy.Proc[3].SubEntries[11].Text.ToStd(), "note");

    struct Case {
        HostFile file;
        const char* index;
        std::uint16_t current;
        const char* picked;
        std::uint16_t region;
    };
    const Case cases[] = {
        {HostFile::TicklerEntry, "TICK NAME", 0, "TICK NAME", 0},
        {HostFile::TicklerEntry, "TICK NAME", 3, "TICK NAME-GROUP", 3},
        {HostFile::TicklerEntry, "TICK SHORT CALL/LENGTH", 3, "TICK SHORT CALL/LGTH-GROUP", 3},
        {HostFile::TicklerEntry, "TICK PAT ID", 3, "TICK PAT ID", 3},
        {HostFile::Appointment, "APPT TP-GROUP", 0, "APPT TP", 0},
        {HostFile::Appointment, "APPT HIST ID DATE", 3, "APPT HIST ID DATE", 3},
    };
    for (const Case& c : cases) {
        // kCurrentRegion makes the mapping use GroupIndexSetting, and mapped.region reports the
        // region that was used.
        GroupIndexSetting() = c.current;
        BaseAPPOINTMENT record(c.file == HostFile::TicklerEntry ? 1 : 0);
        const RegionIndex mapped = record.MapIndexForRegion(Index(c.file, c.index), kCurrentRegion);
        EXPECT_STREQ(mapped.index->name, c.picked) << c.index;
        EXPECT_EQ(mapped.region, c.region);
    }
}

TEST_F(PlanClaimScheduleTest, RoomsSlotsHolidaysAndTheInOfficeList) {
    BaseSCHEDULERROOM room;
    EXPECT_EQ(room.RecordType(), 54);
    ASSERT_NE(room.Cache(), nullptr);
    EXPECT_EQ(room.Cache(), SchedulerRoomsCache());
    EXPECT_EQ(room.Cache()->Description(), "Scheduler Rooms");
    // The scheduler rooms cache is shared and holds 30 entries.
    EXPECT_EQ(room.Cache()->GetCapacity(), 30);
    room.Title = "   ";
    // A title made only of spaces counts as blank.
    EXPECT_EQ(room.IsDescriptionBlank(), 1);
    room.Title = "Op 1";
    EXPECT_EQ(room.Description().ToStd(), "Op 1");
    EXPECT_STREQ(room.MapIndexForRegion(Index(HostFile::SchedulerRooms, "SCHED ROOM LOGICALRM"), 5)
                     .index->name,
                 "SCHED ROOM LOGICALRM");
    EXPECT_STREQ(
        room.MapIndexForRegion(Index(HostFile::SchedulerRooms, "SCHED ROOM TITLE"), 5).index->name,
        "SCHED ROOM TITLE-GROUP");
    room.AssignNewId();
    const std::uint16_t roomId = room.Id.Value();
    ASSERT_EQ(room.Add(), 1);
    room.UnlockRecord();
    BaseSCHEDULERROOM read;
    read.Id.SetValue(roomId);
    ASSERT_EQ(read.FindUnlocked(Index(HostFile::SchedulerRooms, "SCHED ROOM ID")), 1);
    EXPECT_EQ(read.Title.ToStd(), "Op 1");

    BaseBLOCKEDSLOT slot;
    EXPECT_EQ(slot.RecordType(), 0);
    // The room value -2 is packed as a little-endian 16-bit two's-complement number at offsets 13
    // and 14, giving FE then FF.
    slot.Room.SetValue(-2);
    slot.AssignNewId();  // no ids
    Image image(static_cast<std::size_t>(slot.File()->Descriptor().recordLength), 0);
    slot.Pack(image.data());
    EXPECT_EQ(image[13], 0xFE);
    EXPECT_EQ(image[14], 0xFF);

    BaseINOFFICE entry;
    EXPECT_EQ(entry.RecordType(), 9);
    // 0x0304 is stored with its low byte first, at offset 52.
    entry.ApptLength.SetValue(0x0304);
    Image inOffice(static_cast<std::size_t>(entry.File()->Descriptor().recordLength), 0);
    entry.Pack(inOffice.data());
    EXPECT_EQ(inOffice[52], 0x04);
    EXPECT_EQ(inOffice[53], 0x03);
    // With the default region the INOFFICE DR index has no variant, so the same object comes back.
    EXPECT_EQ(&entry.MapIndexForRegion(Index(HostFile::Inoffice, "INOFFICE DR")),
              &Index(HostFile::Inoffice, "INOFFICE DR"));

    // Holidays: ids from a 32-bit counter, refused past 16 bits.
    BaseHOLIDAY holiday;
    EXPECT_EQ(holiday.RecordType(), 102);
    holiday.HolidayName = "New Year";
    EXPECT_EQ(holiday.Description().ToStd(), "New Year");
    holiday.AssignNewId();
    EXPECT_EQ(holiday.Id.Value(), 1);
    unsigned char* counter = SystemData().CounterAt(kHolidayCounter);
    // After this adjustment the counter stands at 65536, past the 16-bit maximum of 65535, so the
    // next id is refused as 0 and the counter does not advance.
    ASSERT_EQ(SystemData().AdjustUlongCounter(counter, 0, 65534, 1), 2u);
    EXPECT_EQ(GetU32(counter), 65536u);
    BaseHOLIDAY past;
    past.AssignNewId();
    EXPECT_EQ(past.Id.Value(), 0);
    EXPECT_EQ(GetU32(counter), 65536u);
}

TEST_F(PlanClaimScheduleTest, TrackingRecordsStoreTheViewOfTheirType) {
    BasePATTRACK track;
    EXPECT_EQ(track.RecordType(), 30);
    const int length = track.File()->Descriptor().recordLength;

    // RecType picks the view that is packed: the late-appointment fields overlay the generic
    // block, so MinutesLate 15 replaces Generic_IntFields0 at offset 43 and the note becomes
    // Generic_StringFields0.
    track.RecType.SetValue(BasePATTRACK::kLateAppointment);
    track.Generic_IntFields0.SetValue(99);
    track.LateAppts_MinutesLate.SetValue(15);
    track.MissedAppts_ApptFailureType.SetValue(7);
    track.LateAppts_ApptNote = "late";
    track.Generic_StringFields1 = "generic";
    Image image(static_cast<std::size_t>(length), 0);
    track.Pack(image.data());
    EXPECT_EQ(image[43], 15);
    EXPECT_EQ(image[44], 0);
    BasePATTRACK read;
    read.Unpack(image.data());
    EXPECT_EQ(read.Generic_IntFields0.Value(), 15);
    EXPECT_EQ(read.LateAppts_MinutesLate.Value(), 15);
    // The missed-appointment field belongs to another view, so its 7 is not packed.
    EXPECT_EQ(read.MissedAppts_ApptFailureType.Value(), 0);  // not its view
    EXPECT_EQ(read.Generic_StringFields0.ToStd(), "late");
    EXPECT_EQ(read.Generic_StringFields1.ToStd(), "generic");

    // A type of no view: the generic block alone.
    track.RecType.SetValue(5);
    Image generic(static_cast<std::size_t>(length), 0);
    track.Pack(generic.data());
    EXPECT_EQ(generic[43], 99);
    BasePATTRACK other;
    other.Unpack(generic.data());
    EXPECT_EQ(other.LateAppts_MinutesLate.Value(), 0);
    EXPECT_EQ(other.Generic_IntFields0.Value(), 99);

    // Through the file, with an id of its own.
    BasePATTRACK stored;
    stored.AssignNewId();
    stored.PatId.SetValue(40);
    stored.RecType.SetValue(BasePATTRACK::kReferral);
    // 70000 does not fit in 16 bits; the referral field shares storage with Generic_UlongFields1,
    // which reads back the same value.
    stored.RefTrack_InRefDr.SetValue(70000);
    ASSERT_EQ(stored.Add(), 1);
    stored.UnlockRecord();
    BasePATTRACK found;
    found.PTrackId.SetValue(stored.PTrackId.Value());
    ASSERT_EQ(found.FindUnlocked(Index(HostFile::TrackingRecord, "TRACK ID")), 1);
    EXPECT_EQ(found.RefTrack_InRefDr.Value(), 70000u);
    EXPECT_EQ(found.Generic_UlongFields1.Value(), 70000u);
}

TEST_F(PlanClaimScheduleTest, ProviderMatricesKeepTheirMonth) {
    MatrixVar matrix;
    // Rows are 18 bytes (144 bits), with bit b in byte b/8 and mask 0x80 >> (b % 8). For row 30,
    // bit 143: 30 × 18 + 17 = 557, mask 0x01.
    matrix.SetBit(30, 143, true);
    EXPECT_EQ(matrix.Bytes()[557], 0x01);
    // kWholeRow sets all 18 bytes of the row, and nothing beyond them.
    matrix.SetBit(0, MatrixVar::kWholeRow, true);
    for (int b = 0; b < 18; ++b) EXPECT_EQ(matrix.Bytes()[static_cast<std::size_t>(b)], 0xFF);
    EXPECT_EQ(matrix.Bytes()[18], 0);
    EXPECT_TRUE(matrix.TestBit(0, 7));
    matrix.SetBit(0, 7, false);
    EXPECT_EQ(matrix.Bytes()[0], 0xFE);
    // Outside the matrix nothing changes.
    const MatrixVar before = matrix;
    // Rows outside 0 to 30 and bits outside 0 to 143 are ignored, so Equals still returns 0, which
    // means equal.
    for (const auto& [row, bit] : {std::pair{31, 0}, {-1, 0}, {2, 144}, {2, -2}, {40, -1}})
        matrix.SetBit(row, bit, true);
    EXPECT_EQ(matrix.Equals(before), 0);
    EXPECT_FALSE(matrix.TestBit(2, 144));

    MatrixVar low, high;
    high.SetBit(30, 143, true);
    // Equals orders matrices, returning -1 when the first is lower and 1 when it is higher.
    EXPECT_EQ(low.Equals(high), -1);
    EXPECT_EQ(high.Equals(low), 1);
    EXPECT_EQ(low.Format().ToStd(), "");
    // 558 bytes is 31 rows × 18 bytes.
    EXPECT_EQ(MakeFieldVar(kTypeMatrix, 558)->TypeId(), kTypeMatrix);
    EXPECT_EQ(MakeFieldVar(kTypeUserCode, 11)->TypeId(), kTypeUserCode);
    // Cloning a user-code value gives a plain string value.
    EXPECT_EQ(UserCodeVar("AB").Clone()->TypeId(), kTypeString);

    // The matrix reaches the file and comes back.
    BasePMATRIX provider;
    EXPECT_EQ(provider.RecordType(), 0);
    provider.ProviderId.SetValue(4);
    provider.Month.SetValue(13);
    provider.SetBit(30, 143, true);
    provider.SetBit(0, MatrixVar::kWholeRow, true);
    ASSERT_EQ(provider.Add(), 1);
    provider.UnlockRecord();
    // The stored record is 568 bytes with the matrix starting at offset 10: row 0 is at bytes 10
    // to 27, and byte 557 of the matrix lands at 567.
    Image stored(568, 0);
    ASSERT_EQ(provider.ReadRawAt(provider.Position(), stored.data()), 0);
    EXPECT_EQ(stored[10], 0xFF);
    EXPECT_EQ(stored[567], 0x01);
    BasePMATRIX read;
    read.ProviderId.SetValue(4);
    read.Month.SetValue(13);
    ASSERT_EQ(read.FindUnlocked(Index(HostFile::ProviderMatrix, "PMATRIX MONTH")), 1);
    EXPECT_EQ(read.Matrix.Equals(provider.Matrix), 0);
    EXPECT_TRUE(read.TestBit(30, 143));
    // Reset clears the matrix along with the other fields.
    read.Reset();
    EXPECT_FALSE(read.TestBit(30, 143));
}

}  // namespace
