// The discount and override-access flat files: their header and records,
// new discounts numbered one above the records already there, the cleared
// records, the override table made with its entries, and two processes
// appending discounts at once.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

#include "QN_TEKRA/records/host/DiscountRecords.h"
#include "platform/os/file.h"
#include "tests/records/host/host_files_fixture.h"
#include "tests/support/testsupport.h"

namespace {

using namespace tekra;

// Built on HostFilesTest, so each test starts with the data folder, the engine session and the
// system counters set up in the test's own folder.
class FlatFilesTest : public recordstest::HostFilesTest {
  protected:
    // Full path of the discount file in the test folder, used to read and rewrite its raw bytes.
    std::string DiscountPath() const { return PathOf(kDiscountFileName); }
    // Appends a discount named `name`; its id (0 when refused).
    static std::uint16_t AddDiscount(const char* name) {
        // SeekEnd gives the id the new record will take, one above the records already there, or 0
        // when it refuses. CurrentIndex is then the zero-based place of that id, as in id 5 at
        // place 4.
        DISCOUNT discount;
        const std::int32_t id = discount.SeekEnd();
        if (id == 0) return 0;
        discount.Name = name;
        // Every discount added here gets Percent 10, which the read-back of "D3" checks.
        discount.Percent.SetValue(10);
        // Returns the id only when Write reports 1; a failed write gives 0, like a refused
        // SeekEnd.
        return discount.Write(discount.CurrentIndex()) == 1 ? static_cast<std::uint16_t>(id) : 0;
    }
};

TEST_F(FlatFilesTest, TheFilesAreBuiltAtLoadWithTheirTables) {
    ASSERT_NE(TheDiscountFile(), nullptr);
    ASSERT_NE(TheOverrideAccessFile(), nullptr);
    // Discount records are 163 bytes after a 14-byte header, so a file of n records is 14 + 163n
    // bytes long, as the size checks below rely on.
    EXPECT_EQ(TheDiscountFile()->RecordLength(), 163);
    EXPECT_EQ(TheDiscountFile()->FieldCount(), 16);
    EXPECT_EQ(TheDiscountFile()->HeaderLength(), 14);
    EXPECT_EQ(TheOverrideAccessFile()->RecordLength(), 107);
    EXPECT_EQ(TheOverrideAccessFile()->FieldCount(), 7);
    EXPECT_STREQ(DiscountFields()[4].displayName, "Form Type");
    EXPECT_EQ(DiscountFields()[15].recordOffset, 122);
    EXPECT_STREQ(OverrideAccessFields()[3].displayName, "Override Password");
    EXPECT_EQ(OverrideAccessFields()[6].recordOffset, 96);

    // A null path text is refused where it is set; nothing escapes.
    DiscountFile file;
    // A null path is refused at both setters: SetPath throws invalid_argument and SetPathText
    // returns false, after which a real text is still taken.
    EXPECT_THROW(file.SetPath(nullptr), std::invalid_argument);
    EXPECT_FALSE(file.SetPathText(nullptr));
    EXPECT_TRUE(file.SetPathText("other.dat"));
    EXPECT_EQ(file.Name(), "other.dat");
    EXPECT_EQ(file.Refresh(), 0);
}

TEST_F(FlatFilesTest, NewDiscountsTakeTheIdAboveTheRecordsThere) {
    // A freshly built record is cleared: FormType holds 1 and the id, amount, date and rounding
    // fields hold 0.
    DISCOUNT cleared;
    EXPECT_EQ(cleared.FormType.Value(), 1);
    EXPECT_EQ(cleared.Id.Value(), 0);
    EXPECT_EQ(cleared.Amount.Cents(), 0);
    EXPECT_EQ(cleared.Date0.Serial(), 0);
    EXPECT_EQ(cleared.RoundValue.Value(), 0);

    // Four adds to the empty file give ids 1 to 4 in order.
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(AddDiscount(("D" + std::to_string(n)).c_str()), n);
    DISCOUNT discount;
    // SeekEnd already puts id 5 in the record and place 4 in CurrentIndex before anything is
    // written.
    EXPECT_EQ(discount.SeekEnd(), 5);
    EXPECT_EQ(discount.CurrentIndex(), 4);
    EXPECT_EQ(discount.Id.Value(), 5);
    discount.Name = "Senior";
    discount.Amount.SetCents(1250);
    discount.Code.SetValue(2150);
    ASSERT_EQ(discount.Write(4), 1);
    // Once the record is written it no longer holds the end of the file.
    EXPECT_FALSE(discount.HoldsEnd());

    const std::string bytes = testsupport::ReadFileBytes(DiscountPath());
    // Five records: 14 + 5 * 163 = 829 bytes, starting with the "HXFLATFILE" mark.
    ASSERT_EQ(bytes.size(), 14u + 5u * 163u);
    EXPECT_EQ(bytes.substr(0, 10), "HXFLATFILE");
    // The fifth record starts at 14 + 4 * 163 = 666. Its id is in the first two bytes, the name at
    // 2, the amount as four bytes at 45 and FormType at 49.
    const auto* record = reinterpret_cast<const unsigned char*>(bytes.data() + 14 + 4 * 163);
    EXPECT_EQ(GetU16(record), 5);
    EXPECT_EQ(std::memcmp(record + 2, "Senior", 6), 0);
    EXPECT_EQ(GetU32(record + 45), 1250u);
    EXPECT_EQ(record[49], 1);  // FormType

    DISCOUNT read;
    ASSERT_EQ(read.Read(2), 1);
    EXPECT_EQ(read.Id.Value(), 3);
    EXPECT_EQ(read.DiscountName().ToStd(), "D3");
    EXPECT_EQ(read.Percent.Value(), 10);
    // A place past the last record reads as 0, not as a cleared record.
    EXPECT_EQ(read.Read(9), 0);
    // A rewrite keeps the bytes no field covers; an insert moves the rest on.
    std::string changed = bytes;
    // Byte 150 of the record at place 2 is set by hand. The rewrite below must keep it, and the
    // insert at place 0 moves that record to place 3, so the 'k' is then looked for at 14 + 3 *
    // 163 + 150.
    changed[14 + 2 * 163 + 150] = 'k';
    testsupport::WriteFileBytes(DiscountPath(), changed);
    read.Percent.SetValue(15);
    // Lock, Write and Unlock of the same place each report 1.
    ASSERT_EQ(read.Lock(2), 1);
    ASSERT_EQ(read.Write(2), 1);
    EXPECT_EQ(read.Unlock(2), 1);
    read.Name = "Inserted";
    // Insert at place 0 grows the file by one record and puts the new name at byte 14 + 2.
    ASSERT_EQ(read.Insert(0), 1);
    const std::string after = testsupport::ReadFileBytes(DiscountPath());
    ASSERT_EQ(after.size(), 14u + 6u * 163u);
    EXPECT_EQ(after[14 + 3 * 163 + 150], 'k');
    EXPECT_EQ(after.substr(14 + 2, 8), "Inserted");
    DISCOUNT moved;
    // The record that held id 5 now sits at place 5 and still holds id 5, so an insert moves
    // records without renumbering them.
    ASSERT_EQ(moved.Read(5), 1);
    EXPECT_EQ(moved.Id.Value(), 5);
}

TEST_F(FlatFilesTest, AnIdPastTheSixteenBitRangeIsRefused) {
    {
        // CreateAlways drops earlier contents. The block closes the handle before DISCOUNT opens
        // the file.
        platform::File file;
        ASSERT_EQ(file.Open(DiscountPath(), platform::Access::ReadWrite,
                            platform::ShareMode::None(), platform::Disposition::CreateAlways),
                  platform::FileStatus::Ok);
        // 0xFFFF records already fill the file, so the next id would be 0x10000, which does not
        // fit in 16 bits.
        ASSERT_EQ(file.Truncate(14u + 0xFFFFu * 163u), platform::FileStatus::Ok);
    }
    DISCOUNT discount;
    // The refused SeekEnd gives 0 and leaves no end held.
    EXPECT_EQ(discount.SeekEnd(), 0);
    EXPECT_FALSE(discount.HoldsEnd());
    DISCOUNT shorter;
    shorter.Read(0);
    // Writing over a place that already exists still works, and the file size stays at 0xFFFF
    // records.
    ASSERT_EQ(shorter.Write(0xFFFF - 1), 1);  // an existing place is written as before
    EXPECT_EQ(platform::FileSizeOf(DiscountPath()), 14 + 0xFFFF * 163);
}

TEST_F(FlatFilesTest, TheOverrideTableIsMadeWithItsClearedEntries) {
    OverrideAccessFile& file = *TheOverrideAccessFile();
    // OpenTable fills the empty table with one entry per event. The size check puts that count at
    // 129 records of 107 bytes.
    ASSERT_EQ(file.OpenTable(), 1);
    EXPECT_EQ(file.RecordCount(), kOverrideEvents);
    const std::string bytes = testsupport::ReadFileBytes(PathOf(kOverrideAccessFileName));
    ASSERT_EQ(bytes.size(), 14u + 129u * 107u);
    // A cleared entry: its password empty in the scrambled form.
    PasswordVar empty("");
    unsigned char scrambled[8];
    empty.ToRecord(scrambled, 8);
    // The last entry, at place 128, holds event id 128, so entries are numbered from 0 by place.
    // The password starts at byte 6 and the delete flag sits at 96.
    const auto* entry = reinterpret_cast<const unsigned char*>(bytes.data() + 14 + 128 * 107);
    EXPECT_EQ(GetU16(entry), 128);
    // The cleared password is compared with what PasswordVar itself writes for an empty text, so
    // the test does not depend on the scrambled bytes.
    EXPECT_EQ(std::memcmp(entry + 6, scrambled, 8), 0);
    EXPECT_EQ(entry[6], PasswordVar::kMarker);
    EXPECT_EQ(entry[96], '0');  // the delete flag

    OVERRIDEACCESS access;
    EXPECT_EQ(access.DeleteFlag.Value(), '0');
    // Reading place 7 gives event 7, the same numbering as in the raw bytes.
    ASSERT_EQ(access.Read(7), 1);
    EXPECT_EQ(access.EventId.Value(), 7);
    access.AllowSecurityOverride.SetValue(true);
    access.Password = "s3cret";
    access.ErrorString = "Not allowed";
    ASSERT_EQ(access.Write(7), 1);
    const std::string stored = testsupport::ReadFileBytes(PathOf(kOverrideAccessFileName));
    // The stored bytes never hold the password as plain text, yet reading them back gives the text
    // again.
    EXPECT_EQ(stored.find("s3cret"), std::string::npos);  // never in clear
    OVERRIDEACCESS read;
    ASSERT_EQ(read.Read(7), 1);
    EXPECT_EQ(read.Password.ToStd(), "s3cret");
    EXPECT_TRUE(read.AllowSecurityOverride.Value());
    // Clear blanks the password and sets the delete flag back to '0'.
    read.Clear();
    EXPECT_TRUE(read.Password.IsBlank());
    EXPECT_EQ(read.DeleteFlag.Value(), '0');
    // A second OpenTable on a table that already has its entries keeps the count and the written
    // entry.
    ASSERT_EQ(file.OpenTable(), 1);  // a table with entries is left as it is
    EXPECT_EQ(file.RecordCount(), kOverrideEvents);
}

TEST_F(FlatFilesTest, TwoProcessesAppendingAtOnceTakeDistinctIdsAndLoseNone) {
    // Forty adds in each process give enough overlap for clashing ids or lost records to show.
    constexpr int kEach = 40;
    const auto addAll = [](std::ostringstream& ids) {
        for (int n = 0; n < kEach; ++n) {
            const std::uint16_t id = AddDiscount("Same");
            if (id == 0) return false;
            ids << id << '\n';
        }
        return true;
    };
    // The shared file is closed before the child starts; both processes then add through fresh
    // DISCOUNT objects.
    TheDiscountFile()->Close();
    // The child signals before its adds and the parent waits for that signal, so both loops run at
    // the same time. The child writes its ids to a file and exits with 2 if any add was refused.
    testsupport::ChildProcess child([&](testsupport::ChildProcess& self) {
        self.TellParent();
        std::ostringstream ids;
        const bool ok = addAll(ids);
        testsupport::WriteFileBytes(PathOf("child.ids"), ids.str());
        return ok ? 0 : 2;
    });
    ASSERT_EQ(child.Hear(), 'x');
    std::ostringstream mine;
    EXPECT_TRUE(addAll(mine));
    ASSERT_EQ(child.Wait(), 0);

    // Each id is put into a set. Eighty distinct ids, the smallest 1 and the largest 80, means the
    // ids are exactly 1 to 80, with none taken twice and none skipped.
    std::set<int> ids;
    std::istringstream parentIds(mine.str()),
        childIds(testsupport::ReadFileBytes(PathOf("child.ids")));
    for (std::istringstream* in : {&parentIds, &childIds})
        for (int id; *in >> id;) ids.insert(id);
    EXPECT_EQ(ids.size(), 2u * kEach);
    EXPECT_EQ(*ids.begin(), 1);
    EXPECT_EQ(*ids.rbegin(), 2 * kEach);
    EXPECT_EQ(TheDiscountFile()->RecordCount(), 2 * kEach);
    // Every record holds the id of its place.
    DISCOUNT read;
    // Every place i holds id i + 1, so no write landed on another process's place.
    for (int i = 0; i < 2 * kEach; ++i) {
        ASSERT_EQ(read.Read(i), 1);
        EXPECT_EQ(read.Id.Value(), i + 1);
    }
}

TEST_F(FlatFilesTest, ADiscountBeingAddedHoldsTheEndUntilItIsWritten) {
    // One record exists, so the child's SeekEnd gives 2.
    ASSERT_EQ(AddDiscount("First"), 1);
    TheDiscountFile()->Close();
    testsupport::ChildProcess child([&](testsupport::ChildProcess& self) {
        DISCOUNT discount;
        if (discount.SeekEnd() != 2) return 1;
        // The child stops between taking id 2 and writing it, while the parent probes the file.
        self.TellParent('s');  // counted, not yet written
        if (self.HearParent() != 'w') return 2;
        discount.Name = "Child";
        return discount.Write(discount.CurrentIndex()) == 1 ? 0 : 3;
    });
    ASSERT_EQ(child.Hear(), 's');
    platform::File probe;
    ASSERT_EQ(probe.Open(DiscountPath(), platform::Access::ReadWrite, platform::ShareMode::None()),
              platform::FileStatus::Ok);
    // While the child holds the end, a one-byte range at kFlatEndLock is locked by another
    // process.
    EXPECT_TRUE(probe.RangeLockedElsewhere(kFlatEndLock, 1));
    child.Tell('w');
    ASSERT_EQ(child.Wait(), 0);
    // After the child's write the range is free again. The parent's next add gets 3, and the
    // child's record sits at place 1.
    EXPECT_FALSE(probe.RangeLockedElsewhere(kFlatEndLock, 1));
    EXPECT_EQ(AddDiscount("Parent"), 3);
    DISCOUNT read;
    ASSERT_EQ(read.Read(1), 1);
    EXPECT_EQ(read.DiscountName().ToStd(), "Child");
}

}  // namespace
