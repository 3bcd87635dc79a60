/*
 * Tests the system record kept in system.dat: what a fresh file holds, how reading it sets the
 * date, slot units and schedule bounds, and how counters hand out and take back ids. Each test
 * opens the record through OpenSystemFile, which passes the layout from SystemDataFields and a
 * record length. Counter calls go through CounterAt and rewrite the file, so a second record or a
 * child process on the same file sees each change. The counter tests lock byte ranges in the
 * shared file, and TearDown undoes the global UI backend and slot-unit settings that tests change.
 */
#include "QN_TEKRA/records/host/SystemData.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "QN_TEKRA/data/SysDate.h"
#include "QN_TEKRA/data/TimeOfDay.h"
#include "platform/window/messagebox.h"
#include "tests/support/testsupport.h"

namespace {

using namespace tekra;
using testsupport::ChildProcess;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// Every test opens and reads back this one file name, so the record and ReadFileBytes agree on
// which file they mean.
constexpr char kSystemFile[] = "system.dat";

// Returns what OpenSystemData returns: 1 when the file opened. A length one byte over
// kSystemDataRecordLength makes it return 0, as AnUnopenedOrOversizedRecordHandsOutNoIds shows.
int OpenSystemFile(SYSTEMDATA& record, std::int32_t recordLength = kSystemDataRecordLength) {
    const auto fields = SystemDataFields();
    return record.OpenSystemData(kSystemFile, fields.data(),
                                 static_cast<std::int32_t>(fields.size()), recordLength, 0, 0);
}

// Reads four bytes least significant first, walking from bytes[at+3] down to bytes[at]; for bytes
// 01 02 00 00 this gives 0x0201 = 513.
std::uint32_t StoredU32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}
// The two-byte form of StoredU32, also low byte first: bytes 2A 00 give 42.
std::uint16_t StoredU16(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// Each test starts with an empty headless box list, so a test can check that no message box was
// shown.
class SystemDataTest : public testsupport::TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        platform::Headless().Clear();
    }
    void TearDown() override {
        // NoBackend lives on one test's stack, so the global pointer has to be cleared before that
        // object goes away.
        platform::SetUiBackend(nullptr);
        platform::Headless().Clear();
        // Reading the record sets the global slot units (4 and then 6 in the test below), so this
        // puts them back to 0 for the next test.
        SetSlotUnitsPerHour(0);
        TempDirTest::TearDown();
    }
};

// Answers No to every box and counts them.
class NoBackend : public platform::UiBackend {
  public:
    // Returning IDNO means any wait for a lock ends at once with the No answer, and the caller
    // gets 0 instead of an id.
    int MessageBox(const std::string&, const std::string&, unsigned) override {
        ++boxes;
        return platform::IDNO;
    }
    int boxes = 0;
};

TEST_F(SystemDataTest, ANewSystemFileHoldsTheDefaultsAtTheirPlaces) {
    SYSTEMDATA record;
    ASSERT_EQ(OpenSystemFile(record), 1);
    const std::string bytes = ReadFileBytes(kSystemFile);
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(kSystemDataRecordLength));
    struct Counter {
        std::size_t at;
        int width;
        std::uint32_t value;
    };
    // No host files are registered: the three counted counters start at 1.
    const Counter counters[] = {
        {kPracticeCounter, 2, 1},
        {kAccountCounter, 4, 100},
        {kClaimCounter, 4, 1},
        {kWebsiteCounter, 4, 101},
        {kMedHistConditionsCounter, 2, 1},
        {kAdaCaseDetailsCounter, 4, 1},
        {kTransCounter, 4, 1},
        {kDataSyncDocumentCounter, 4, 1},
        {kHolidayCounter, 4, 1},
        {kIntegrationCounter1, 2, 1},
    };
    // Picks the read width from the table: two-byte counters go through StoredU16, the rest
    // through StoredU32.
    for (const Counter& c : counters) {
        const std::uint32_t stored = c.width == 2 ? StoredU16(bytes, c.at) : StoredU32(bytes, c.at);
        EXPECT_EQ(stored, c.value) << "counter at " << c.at;
    }
    // Bytes between the counters that no field covers stay zero.
    EXPECT_EQ(StoredU32(bytes, 70), 0u);
    // Offsets 70 and 134 are gaps in the field table, so the packed image leaves them at their
    // initial zero.
    EXPECT_EQ(StoredU32(bytes, 134), 0u);
    // Texts are blank-filled with a NUL in their last byte.
    EXPECT_EQ(bytes.substr(232, 41), "CORPORATION NAME" + std::string(24, ' ') + '\0');
    EXPECT_EQ(bytes.substr(293, 31), "Left message on machine" + std::string(7, ' ') + '\0');
    EXPECT_EQ(bytes.substr(603, 16), "User Field 1" + std::string(3, ' ') + '\0');
    EXPECT_EQ(bytes.substr(651, 8), "User 1" + std::string(1, ' ') + '\0');
    // These numbers are what a new file holds; they are compared as stored and are not derived
    // here.
    EXPECT_EQ(StoredU32(bytes, 691), 111000u);
    EXPECT_EQ(StoredU32(bytes, 715), 10000100u);
    EXPECT_EQ(StoredU32(bytes, 723), 0xFFFFFFu);
    EXPECT_EQ(bytes[731], 'Y');
    // Entries read back through the record's members, not the raw bytes: entry 4 has default text
    // and entry 5 formats as empty.
    EXPECT_EQ(record.ContactResult[4].Format().ToStd(), "Contacted; not scheduled");
    EXPECT_EQ(record.ContactResult[5].Format().ToStd(), "");
    EXPECT_EQ(record.UserFieldShortName[2].Format().ToStd(), "User 3");
}

TEST_F(SystemDataTest, ReadingSetsTodayTheSlotUnitsAndTheScheduleBounds) {
    SYSTEMDATA record;
    EXPECT_EQ(record.TransId.Value(), 0u);  // built empty, on a closed file
    ASSERT_EQ(OpenSystemFile(record), 1);
    // Opening reads the record, and reading sets CurrentDate to today's serial and not to anything
    // stored in the file.
    EXPECT_EQ(record.CurrentDate.Serial(), SYSDATE::Today().Serial());
    EXPECT_EQ(SlotUnitsPerHour(), 4);
    // No day has hours: the quarter-hour grid's fall-backs.
    EXPECT_EQ(record.EarliestSlot.Value(), 24u);
    EXPECT_EQ(record.LatestSlot.Value(), 72u);

    // Write stores the new unit count and Reread reads it again, which recomputes the fall-back
    // bounds for six units per hour.
    record.UnitsPerHour.SetValue(6);
    ASSERT_EQ(record.Write(), 1);
    ASSERT_EQ(record.Reread(), 1);
    EXPECT_EQ(record.EarliestSlot.Value(), 26u);
    EXPECT_EQ(record.LatestSlot.Value(), 108u);

    // With hours set on days 1 and 3, EarliestSlot is the smallest start, min(40, 30) = 30, and
    // LatestSlot is the largest end, max(100, 80) = 100.
    record.DayStart[1].SetValue(40);
    record.DayEnd[1].SetValue(100);
    record.DayStart[3].SetValue(30);
    record.DayEnd[3].SetValue(80);
    ASSERT_EQ(record.Write(), 1);
    ASSERT_EQ(record.Reread(), 1);
    EXPECT_EQ(record.EarliestSlot.Value(), 30u);
    EXPECT_EQ(record.LatestSlot.Value(), 100u);
    EXPECT_EQ(SlotUnitsPerHour(), 6);
}

TEST_F(SystemDataTest, CountersAreTakenAndGivenBackThroughTheOpenedImage) {
    SYSTEMDATA record;
    ASSERT_EQ(OpenSystemFile(record), 1);
    // Two takes return 1 and then 2 and leave the stored counter at 3, the next id to hand out.
    EXPECT_EQ(record.AdjustUlongCounter(record.CounterAt(kTransCounter), 0, 1, 1), 1u);
    EXPECT_EQ(record.AdjustUlongCounter(record.CounterAt(kTransCounter), 1, 1, 1), 2u);
    EXPECT_EQ(record.TransId.Value(), 3u);
    EXPECT_EQ(record.AdjustLongCounter(record.CounterAt(kClaimCounter), 0, 1, 1), 1);
    EXPECT_EQ(record.AdjustUintCounter(record.CounterAt(kPracticeCounter), 0, 1, 1), 1u);
    // Giving back the last id steps back; an older one does not.
    EXPECT_EQ(record.AdjustUlongCounter(record.CounterAt(kTransCounter), 1, 1, 0), 3u);
    EXPECT_EQ(record.TransId.Value(), 3u);
    EXPECT_EQ(record.AdjustUlongCounter(record.CounterAt(kTransCounter), 2, 1, 0), 3u);
    EXPECT_EQ(record.TransId.Value(), 2u);
    // The step back is written to the file, not only to the member.
    EXPECT_EQ(StoredU32(ReadFileBytes(kSystemFile), kTransCounter), 2u);
}

TEST_F(SystemDataTest, AnUnopenedOrOversizedRecordHandsOutNoIds) {
    SYSTEMDATA closed;
    // A record that was never opened hands out 0, the value callers treat as no id.
    EXPECT_EQ(closed.AdjustUlongCounter(closed.CounterAt(kTransCounter), 0, 1, 1), 0u);
    SYSTEMDATA oversized;
    // A record length one byte too long is refused: the record stays closed and nothing is
    // written, so the file reads back empty.
    EXPECT_EQ(OpenSystemFile(oversized, kSystemDataRecordLength + 1), 0);
    EXPECT_FALSE(oversized.IsOpen());
    EXPECT_EQ(oversized.AdjustUlongCounter(oversized.CounterAt(kTransCounter), 0, 1, 1), 0u);
    EXPECT_EQ(ReadFileBytes(kSystemFile), "");
}

TEST_F(SystemDataTest, TwoProcessesTakingIdsFromOneSystemFileGetDistinctIds) {
    constexpr int kTakes = 500;
    {
        // The file is created here so that neither process's first open has to create it while the
        // other is opening it.
        SYSTEMDATA creator;  // the file exists before both start
        ASSERT_EQ(OpenSystemFile(creator), 1);
    }
    // Each caller opens its own record and takes kTakes ids in a row, writing one id per line. It
    // fails on an open error or on a 0 id.
    auto take = [](std::ostream& out) {
        SYSTEMDATA record;
        if (OpenSystemFile(record) != 1) return false;
        for (int i = 0; i < kTakes; ++i) {
            const std::uint32_t id =
                record.AdjustUlongCounter(record.CounterAt(kTransCounter), 0, 1, 1);
            if (id == 0) return false;
            out << id << '\n';
        }
        return true;
    };
    // The child signals the parent before it starts taking, so both processes take ids at the same
    // time. It writes its ids to child.ids for the parent to read.
    ChildProcess child([&](ChildProcess& self) {
        self.TellParent();
        std::ostringstream ids;
        const bool ok = take(ids);
        WriteFileBytes("child.ids", ids.str());
        return ok ? 0 : 1;
    });
    child.Hear();
    std::ostringstream mine;
    EXPECT_TRUE(take(mine));
    ASSERT_EQ(child.Wait(), 0);
    // Both lists go into one set: 1000 distinct entries running from 1 to 1000 mean no id was
    // handed out twice and none was skipped, and the file is left holding 1001.
    std::set<std::uint32_t> all;
    std::istringstream parentIds(mine.str()), childIds(ReadFileBytes("child.ids"));
    for (std::uint32_t id; parentIds >> id;) all.insert(id);
    for (std::uint32_t id; childIds >> id;) all.insert(id);
    EXPECT_EQ(all.size(), 2u * kTakes);
    EXPECT_EQ(*all.begin(), 1u);
    EXPECT_EQ(*all.rbegin(), 2u * kTakes);
    EXPECT_EQ(StoredU32(ReadFileBytes(kSystemFile), kTransCounter), 2u * kTakes + 1);
}

TEST_F(SystemDataTest, AdjacentCountersOfTwoProcessesNeverWaitForEachOther) {
    SYSTEMDATA record;
    ASSERT_EQ(OpenSystemFile(record), 1);
    // Another process holds the conditions counter at 120 (2 bytes).
    ChildProcess child([](ChildProcess& self) {
        SYSTEMDATA holder;
        // The child locks only bytes 120 and 121, the two-byte conditions counter, and then waits
        // for the parent before it unlocks.
        if (OpenSystemFile(holder) != 1 || holder.LockRange(kMedHistConditionsCounter, 2, 1) != 1)
            return 1;
        self.TellParent();
        self.HearParent();
        return holder.LockRange(kMedHistConditionsCounter, 2, 0) == 1 ? 0 : 2;
    });
    // 'x' is the signal the child sends once it holds the lock.
    ASSERT_EQ(child.Hear(), 'x');
    NoBackend ui;
    platform::SetUiBackend(&ui);
    // The case-details counter right behind it goes ahead without asking.
    EXPECT_EQ(record.AdjustUlongCounter(record.CounterAt(kAdaCaseDetailsCounter), 0, 1, 1), 1u);
    EXPECT_EQ(ui.boxes, 0);
    // The held one asks; No gives 0.
    EXPECT_EQ(record.AdjustUintCounter(record.CounterAt(kMedHistConditionsCounter), 0, 1, 1), 0u);
    EXPECT_EQ(ui.boxes, 1);
    child.Tell();
    EXPECT_EQ(child.Wait(), 0);
    // After the child unlocks, the same take goes through and returns the first id, 1.
    EXPECT_EQ(record.AdjustUintCounter(record.CounterAt(kMedHistConditionsCounter), 0, 1, 1), 1u);
}

// Turns a pointer to a SYSTEMDATA member into a plain function that returns that member's address
// as a DBVar*, so the table below can compare it with the member each field entry points to.
template <auto Member>
DBVar* At(SYSTEMDATA& record) {
    return &(record.*Member);
}

TEST_F(SystemDataTest, EveryCounterLiesAtItsFixedPlaceAndEveryFieldRoundTrips) {
    SYSTEMDATA record;
    ASSERT_EQ(OpenSystemFile(record), 1);
    struct Counter {
        std::int32_t position;
        std::int32_t width;
        DBVar* (*member)(SYSTEMDATA& record);
    };
    // clang-format off
    const Counter counters[] = {
        {0, 2, At<&SYSTEMDATA::PracticeId>},
        {2, 4, At<&SYSTEMDATA::AccountId>},
        {6, 4, At<&SYSTEMDATA::PatientId>},
        {10, 2, At<&SYSTEMDATA::DentistId>},
        {12, 4, At<&SYSTEMDATA::RefDrId>},
        {16, 2, At<&SYSTEMDATA::EmployerId>},
        {18, 2, At<&SYSTEMDATA::InsCoId>},
        {20, 2, At<&SYSTEMDATA::PlanId>},
        {22, 4, At<&SYSTEMDATA::ClaimId>},
        {26, 2, At<&SYSTEMDATA::PharmacyId>},
        {28, 2, At<&SYSTEMDATA::DrugId>},
        {30, 4, At<&SYSTEMDATA::ReminderId>},
        {34, 4, At<&SYSTEMDATA::TicklerId>},
        {38, 4, At<&SYSTEMDATA::PMHQuestionId>},
        {42, 4, At<&SYSTEMDATA::PMHResponseId>},
        {46, 4, At<&SYSTEMDATA::PMHTestDescriptId>},
        {50, 4, At<&SYSTEMDATA::PMHTestId>},
        {54, 4, At<&SYSTEMDATA::PMHPatResponseId>},
        {58, 4, At<&SYSTEMDATA::PMHPatTestId>},
        {62, 4, At<&SYSTEMDATA::IntegrationId0>},
        {66, 2, At<&SYSTEMDATA::OtherFacilityId>},
        {68, 2, At<&SYSTEMDATA::EfficacyId>},
        {74, 2, At<&SYSTEMDATA::SchedulerBookId>},
        {76, 2, At<&SYSTEMDATA::SchedulerRoomId>},
        {78, 2, At<&SYSTEMDATA::SchedulerBookDefId>},
        {96, 4, At<&SYSTEMDATA::PopupNoteId>},
        {100, 4, At<&SYSTEMDATA::PopupId>},
        {104, 2, At<&SYSTEMDATA::IntegrationId1>},
        {106, 2, At<&SYSTEMDATA::IntegrationId2>},
        {108, 2, At<&SYSTEMDATA::RptMgrId>},
        {110, 2, At<&SYSTEMDATA::BatRepId>},
        {112, 4, At<&SYSTEMDATA::GroupUserInfoId>},
        {116, 4, At<&SYSTEMDATA::WebsiteId>},
        {120, 2, At<&SYSTEMDATA::MedHistConditionsId>},
        {122, 4, At<&SYSTEMDATA::AdaCaseDetailsId>},
        {126, 4, At<&SYSTEMDATA::ImageItemId>},
        {130, 4, At<&SYSTEMDATA::ImageDocumentItemId>},
        {144, 4, At<&SYSTEMDATA::TransId>},
        {152, 4, At<&SYSTEMDATA::ContactId>},
        {156, 4, At<&SYSTEMDATA::PatTrackId>},
        {160, 4, At<&SYSTEMDATA::PhoneRecId>},
        {164, 4, At<&SYSTEMDATA::LabWorkId>},
        {168, 4, At<&SYSTEMDATA::ProgNotesId>},
        {176, 4, At<&SYSTEMDATA::DataSyncDocumentId>},
        {192, 4, At<&SYSTEMDATA::ChartConditionsId>},
        {196, 4, At<&SYSTEMDATA::ChartedConditionId>},
        {228, 4, At<&SYSTEMDATA::HolidayId>},
    };
    // clang-format on
    const auto fields = SystemDataFields();
    // For each fixed offset, finds the field entry stored there. That entry must have the listed
    // width and point to the same member of the same record.
    for (const Counter& counter : counters) {
        const FlatFieldDefinition* entry = nullptr;
        for (const FlatFieldDefinition& field : fields)
            if (field.recordOffset == counter.position) entry = &field;
        ASSERT_NE(entry, nullptr) << counter.position;
        EXPECT_EQ(entry->width, counter.width) << counter.position;
        EXPECT_EQ(entry->member(record), counter.member(record)) << counter.position;
    }
    // Fields lie inside the record, one after another without overlapping.
    std::int32_t end = 0;
    // Requires the table to be sorted by offset: each field must start at or after the end of the
    // one before it, so a field listed out of order fails here as an overlap.
    for (const FlatFieldDefinition& field : fields) {
        EXPECT_GE(field.recordOffset, end) << field.fieldId;
        end = field.recordOffset + field.width;
    }
    EXPECT_LE(end, kSystemDataRecordLength);

    // Each field with a value of its own comes back from the packed image.
    std::vector<std::string> texts;
    // Each field gets a value tied to its index (text "V" plus the index, a letter, Y, or the
    // index plus one), so two fields that share bytes would not come back equal.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        DBVar* field = fields[i].member(record);
        if (field->TypeId() == kTypeString)
            field->Parse(("V" + std::to_string(i)).c_str());
        else if (field->TypeId() == kTypeChar)
            field->Parse(std::string(1, static_cast<char>('A' + i % 26)).c_str());
        else if (field->TypeId() == kTypeBool)
            field->Parse("Y");
        else
            field->Parse(std::to_string(i + 1).c_str());
        texts.push_back(field->Format().ToStd());
    }
    // Packs into a zeroed buffer and unpacks into a second open record, so only the packed bytes
    // can carry the values across.
    std::vector<unsigned char> image(kSystemDataRecordLength, 0);
    record.Pack(image.data());
    SYSTEMDATA read;
    ASSERT_EQ(OpenSystemFile(read), 1);
    read.Unpack(image.data());
    for (std::size_t i = 0; i < fields.size(); ++i)
        EXPECT_EQ(fields[i].member(read)->Format().ToStd(), texts[i]) << fields[i].fieldId;
}

}  // namespace
