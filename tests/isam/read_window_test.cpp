// Walks through a data file opened exclusively read ahead in windows; every
// read must still give what the file holds, whatever this open wrote since.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/isam/engine_fixture.h"

namespace isam::test {
namespace {

constexpr int kLength = 100;   // records at 200, 300, ... (behind the header)
constexpr int kRecords = 800;  // 80 KB: more than two windows
constexpr std::uint32_t kFirst = 200;

class ReadWindowTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        Start();
    }
    void Fill(int mode) {
        ASSERT_EQ(MakeDataFile(0, "w.dat", kLength, 0, kModeExclusive), 0);
        for (int i = 0; i < kRecords; ++i) Append(i);
        if (mode != kModeExclusive) {
            ASSERT_EQ(CloseFileNumber(0), 0);
            ASSERT_EQ(OpenFileNumber(0, "w.dat", mode), 0);
        }
    }
    static std::string Image(int serial, char fill) {
        std::string record(kLength, fill);
        record[0] = 0;
        record.replace(1, 8, std::to_string(10000000 + serial));
        return record;
    }
    void Append(int serial) {
        const std::uint32_t position = AllocateRecord(0);
        ASSERT_EQ(position, kFirst + kLength * model.size());
        model.push_back(Image(serial, 'a' + serial % 26));
        ASSERT_EQ(WriteRecordAt(0, position, model.back().data()), 0);
    }
    // Reads record `i` and checks it against what was written.
    void Check(std::size_t i) {
        std::string record(kLength, '?');
        ASSERT_EQ(ReadRecordAt(0, kFirst + kLength * i, record.data()), 0) << i;
        ASSERT_EQ(record, model[i]) << "record " << i;
    }
    std::uint32_t Reads() { return Instance()->stats.reads; }

    std::vector<std::string> model;
};

TEST_F(ReadWindowTest, ExclusiveWalksTakeAFewTransfersBothWays) {
    Fill(kModeExclusive);
    std::uint32_t before = Reads();
    for (std::size_t i = 0; i < model.size(); ++i) Check(i);
    EXPECT_LE(Reads() - before, 1u + kRecords * kLength / ReadWindows::kWindowSize + 1);
    before = Reads();
    for (std::size_t i = model.size(); i-- > 0;) Check(i);
    EXPECT_LE(Reads() - before, 1u + kRecords * kLength / ReadWindows::kWindowSize + 1);
    before = Reads();
    for (std::size_t i : {700u, 560u, 780u, 620u}) Check(i);  // lookups: one transfer each
    EXPECT_EQ(Reads() - before, 4u);
}

TEST_F(ReadWindowTest, SharedOpensReadEveryRecordFromTheFile) {
    Fill(kModeShared);
    const std::uint32_t before = Reads();
    for (std::size_t i = 0; i < 100; ++i) Check(i);
    EXPECT_EQ(Reads() - before, 100u);
}

// A process that looks records up often enough reads them out of the view
// of the file; another process's rewrites, deletes and new records (past the
// end the view was made at) are still seen at once.
TEST_F(ReadWindowTest, SharedLookupsFromTheViewSeeAnotherProcessesWrites) {
    Fill(kModeShared);
    std::mt19937 random(77);
    auto lookups = [&](int count) {
        for (int n = 0; n < count && !HasFatalFailure(); ++n) Check(random() % model.size());
    };
    lookups(2000);
    ASSERT_NE(Slot(0)->dataView, nullptr);  // the reads come from the view
    testsupport::ChildProcess writer([](testsupport::ChildProcess&) {
        if (StartEngine(16, 16, 4) != 0 || OpenFileNumber(0, "w.dat", kModeShared) != 0) return 1;
        for (int i = 10; i < 20; ++i) {
            const std::string record = Image(5000 + i, 'R');
            if (SetRecordLock(0, kLockModeTrial, kFirst + kLength * i) != 0 ||
                WriteRecordAt(0, kFirst + kLength * i, record.data()) != 0 ||
                SetRecordLock(0, kLockModeRelease, kFirst + kLength * i) != 0)
                return 2;
        }
        if (SetRecordLock(0, kLockModeTrial, kFirst + kLength * 30) != 0 ||
            FreeRecord(0, kFirst + kLength * 30) != 0)
            return 3;
        for (int i = 0; i < 50; ++i) {
            const std::uint32_t position = AllocateRecord(0);
            const std::string record = Image(6000 + i, 'N');
            if (position == 0 || WriteRecordAt(0, position, record.data()) != 0 ||
                SetRecordLock(0, kLockModeRelease, position) != 0)
                return 4;
        }
        return StopEngine() == 0 ? 0 : 5;
    });
    ASSERT_EQ(writer.Wait(), 0);
    for (int i = 10; i < 20; ++i) model[i] = Image(5000 + i, 'R');
    // The freed slot went to the first new record.
    model[30] = Image(6000, 'N');
    for (int i = 1; i < 50; ++i) model.push_back(Image(6000 + i, 'N'));
    for (std::size_t i = 0; i < model.size(); ++i) Check(i);
    lookups(2000);
}

// A record read again at once (a delete's check of its mark, the free
// chain's link an add follows) is one visit of its part of the file, however
// often: the view's first touch waits for an eleventh visit.
TEST_F(ReadWindowTest, ARecordReadAgainAtOnceIsOneVisit) {
    Fill(kModeShared);
    for (int n = 0; n < 5; ++n) Check(790);
    for (int visit = 2; visit <= 10; ++visit) {
        Check(5);
        Check(790);
    }
    EXPECT_EQ(Slot(0)->dataView, nullptr);
    Check(5);
    Check(790);
    EXPECT_NE(Slot(0)->dataView, nullptr);
}

// Walks both ways, lookups, rewrites, deletes and new records in a random
// mix, each read checked against the model of the file.
TEST_F(ReadWindowTest, EveryReadSeesTheOpensOwnWrites) {
    Fill(kModeExclusive);
    std::mt19937 random(1313);
    std::size_t at = 0;
    int serial = kRecords;
    for (int step = 0; step < 20000 && !HasFatalFailure(); ++step) {
        const int what = static_cast<int>(random() % 100);
        if (what < 40) {
            at = (at + 1) % model.size();
            Check(at);
        } else if (what < 70) {
            at = at == 0 ? model.size() - 1 : at - 1;
            Check(at);
        } else if (what < 78) {
            at = random() % model.size();
            Check(at);
        } else if (what < 92) {
            const std::size_t i = random() % model.size();
            model[i] = Image(serial++, 'A' + static_cast<int>(random() % 26));
            ASSERT_EQ(WriteRecordAt(0, kFirst + kLength * i, model[i].data()), 0);
        } else if (what < 96) {
            Append(serial++);
        } else {
            // A delete marks the record and chains it; the next new record
            // takes its place again.
            const std::size_t i = random() % model.size();
            if (model[i][0] != 0) continue;
            ASSERT_EQ(FreeRecord(0, kFirst + kLength * i), 0);
            std::string record(kLength, '?');
            ASSERT_EQ(ReadRecordAt(0, kFirst + kLength * i, record.data()), 0);
            EXPECT_EQ(static_cast<unsigned char>(record[0]), 0xFF);
            ASSERT_EQ(AllocateRecord(0), kFirst + kLength * i);
            model[i] = Image(serial++, '#');
            ASSERT_EQ(WriteRecordAt(0, kFirst + kLength * i, model[i].data()), 0);
        }
    }
}

// Once the file is closed, another program may change it: a new open reads
// it afresh.
TEST_F(ReadWindowTest, AReopenedFileIsReadAfresh) {
    Fill(kModeExclusive);
    for (std::size_t i = 0; i < 50; ++i) Check(i);
    ASSERT_EQ(CloseFileNumber(0), 0);
    std::string bytes = Bytes("w.dat");
    model[20] = Image(99, 'Q');
    bytes.replace(kFirst + kLength * 20, kLength, model[20]);
    testsupport::WriteFileBytes(PathOf("w.dat"), bytes);
    ASSERT_EQ(OpenFileNumber(0, "w.dat", kModeExclusive), 0);
    for (std::size_t i = 0; i < 50; ++i) Check(i);
}

}  // namespace
}  // namespace isam::test
