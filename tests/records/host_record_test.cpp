/*
 * Tests a record class written by hand over the WEB_SITES file, the generic HostFieldRecord that
 * builds one field object per entry of the Userinfo table, the fallback in MakeFieldVar that picks
 * a class by width, and the ID counters. For the counters, TakeId advances by the counter's step,
 * and GiveIdBack rewinds only when the id given back is the most recently taken one. Each counter
 * test opens a new sys.dat in its own temporary folder.
 */
#include <gtest/gtest.h>

#include "QN_TEKRA/data/NumberVars.h"
#include "QN_TEKRA/data/StringVar.h"
#include "QN_TEKRA/records/host/HostFieldRecord.h"
#include "QN_TEKRA/records/host/HostRecord.h"
#include "QN_TEKRA/records/schema/HostSchema.h"
#include "tests/data/flat_record_fixture.h"
#include "tests/support/load_fixture.h"

namespace {

using namespace tekra;

// A record class written to the pattern, on the WEB_SITES file.
class WebSiteRecord : public DBRec {
  public:
    // Reset is expected to bring Name back to this constructor value, "new site", not to an empty
    // string.
    WebSiteRecord() : DBRec(*HostDBFile(HostFile::WebSites)) { Name = "new site"; }
    // The base state is copied first, then each member; a new member has to be added here as well,
    // or it will not be copied.
    void AssignRecord(const WebSiteRecord& other) {
        DBRec::Assign(other);
        ID = other.ID;
        Name = other.Name;
    }
    // Per the test below, Reset clears ID to 0, restores Name to "new site" and the position to 0,
    // and keeps the file.
    void Reset() override { ResetFromFresh(*this); }
    UlongVar ID;
    StringVar Name;
};

using HostRecordTest = recordstest::LoadedTest;

TEST_F(HostRecordTest, ResetAssignsAFreshObjectOfTheClass) {
    WebSiteRecord record;
    record.ID.SetValue(9);
    record.Name = "changed";
    record.SetPosition(1234);
    record.Reset();
    EXPECT_EQ(record.ID.Value(), 0u);
    EXPECT_STREQ(record.Name.GetText(), "new site");
    EXPECT_EQ(record.Position(), 0);
    EXPECT_EQ(record.File(), HostDBFile(HostFile::WebSites));
}

TEST_F(HostRecordTest, TheGenericRecordBuildsAFieldPerEntryByTypeCode) {
    HostFieldRecord user(*HostDBFile(HostFile::Userinfo));
    // Slots 0 and 1 point at the record's own DateCreated and LastUpdateTime members rather than
    // at newly built fields.
    EXPECT_EQ(user.GetFieldVar(0), &user.DateCreated);
    EXPECT_EQ(user.GetFieldVar(1), &user.LastUpdateTime);
    EXPECT_EQ(user.GetFieldVar(3)->TypeId(), kTypeUlong);   // Id
    EXPECT_EQ(user.GetFieldVar(4)->TypeId(), kTypeString);  // Name
    EXPECT_EQ(user.GetFieldVar(6)->TypeId(), kTypeBool);    // UseAsTemplate
    EXPECT_EQ(user.GetFieldVar(9)->TypeId(), kTypeChar);    // SecuritySettings
    // Index 34 is past the last field, so the lookup yields nullptr.
    EXPECT_EQ(user.GetFieldVar(34), nullptr);
    EXPECT_EQ(user.RecordType(), 66);
    // Codes without a class of their own take the class of their width.
    EXPECT_EQ(MakeFieldVar(16, 4)->TypeId(), kTypeUlong);
    EXPECT_EQ(MakeFieldVar(21, 2)->TypeId(), kTypeUint);
    EXPECT_EQ(MakeFieldVar(37, 1)->TypeId(), kTypeChar);
    EXPECT_EQ(MakeFieldVar(0, 0)->TypeId(), kTypeString);
}

class IdCounterTest : public testsupport::TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_EQ(system_.OpenCounters("sys.dat"), 1);
    }
    flattest::CounterRecord system_;
};

TEST_F(IdCounterTest, IdsAreTakenAndOnlyTheLastIsGivenBack) {
    // With a step of 100: the first take gives 1 and the second gives 101. Giving back 1 (not the
    // last) changes nothing, so the next take gives 201. Giving back 201 and then 101 rewinds
    // twice, so 101 is taken again.
    const IdCounter account{CounterKind::kUint32, system_.At(2), 100};
    const std::uint32_t first = TakeId(system_, account, 0);
    const std::uint32_t second = TakeId(system_, account, 0);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 101u);
    GiveIdBack(system_, account, first);  // not the last: kept
    EXPECT_EQ(TakeId(system_, account, 0), 201u);
    GiveIdBack(system_, account, 201);
    GiveIdBack(system_, account, second);
    EXPECT_EQ(TakeId(system_, account, 0), 101u);

    // Without a step, ids advance by 1.
    const IdCounter practice{CounterKind::kUint16, system_.At(0)};
    EXPECT_EQ(TakeId(system_, practice, 0), 1u);
    EXPECT_EQ(TakeId(system_, practice, 0), 2u);
    const IdCounter claim{CounterKind::kInt32, system_.At(22)};
    // This counter is signed, so its value is read back through an int32 cast.
    EXPECT_EQ(static_cast<std::int32_t>(TakeId(system_, claim, 0)), -5);
    // A counter with no slot gives 0.
    EXPECT_EQ(TakeId(system_, IdCounter{CounterKind::kUint32, nullptr}, 0), 0u);
}

}  // namespace
