// Transaction and batch numbers from QN_TEKRA.DAT, and the settings files
// held by another process.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "platform/os/file.h"
#include "tests/settings/settings_fixture.h"

namespace settingstest {
namespace {

using testsupport::ChildProcess;

// Uses the settings fixture's directory, file helpers and recorded boxes; the counters live in
// QN_TEKRA.DAT inside that directory.
class CountersTest : public SettingsTest {};

// Each take returns the stored number and writes its successor. After transactions 1 and 2 and
// batch 1, the file holds 2 and 3, batch line first. CounterFileOpen of 0 shows the file was left
// closed.
TEST_F(CountersTest, ANewCounterFileStartsAtOneAndHoldsTwoLines) {
    PaymentSettings s;
    EXPECT_EQ(s.TakeNextTransID(), 1);
    EXPECT_EQ(s.TakeNextTransID(), 2);
    EXPECT_EQ(s.TakeNextBatchID(), 1);
    EXPECT_EQ(FileBytes("QN_TEKRA.DAT"), Lines({"NextBatchID=2", "NextTransID=3"}));
    EXPECT_EQ(s.CounterFileOpen, 0);
}

TEST_F(CountersTest, TheNumbersWrap) {
    // Each case gives the file before, which counter to take, the number handed out and the lines
    // expected after.
    const struct {
        const char* file;
        bool trans;
        std::uint16_t result;
        const char* after;
    } cases[] = {
        {"NextBatchID=5\r\nNextTransID=9999\r\n", true, 9999, "NextBatchID=5|NextTransID=1"},
        {"NextBatchID=5\r\nNextTransID=0\r\n", true, 0, "NextBatchID=5|NextTransID=1"},
        {"NextBatchID=999\r\nNextTransID=8\r\n", false, 999, "NextBatchID=1000|NextTransID=8"},
        {"NextBatchID=1000\r\nNextTransID=8\r\n", false, 1, "NextBatchID=2|NextTransID=8"},
        {"", true, 1, "NextBatchID=1|NextTransID=2"},  // made a moment ago elsewhere
    };
    // Transaction 9999 is handed out and the next becomes 1, and a stored 0 is handed out as 0 and
    // also moves to 1. Batch 999 goes out and 1000 is stored, while a stored 1000 is not handed
    // out but wraps to 1, leaving 2. An empty file acts like a fresh one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        WriteFile("QN_TEKRA.DAT", c.file);
        PaymentSettings s;
        EXPECT_EQ(c.trans ? s.TakeNextTransID() : s.TakeNextBatchID(), c.result);
        std::vector<std::string> lines;
        std::stringstream after(c.after);
        // Splits the expected text at each bar into the lines it names.
        for (std::string line; std::getline(after, line, '|');) lines.push_back(line);
        EXPECT_EQ(FileBytes("QN_TEKRA.DAT"), Lines(lines));
    }
}

TEST_F(CountersTest, AFileWithoutBothLinesGivesNoNumberAndKeepsTheCounters) {
    // The transaction line is missing, so the transaction take gives 0 and keeps the in-memory 40.
    // The batch take gives 1 rather than the stored 5, and the file keeps its bytes.
    WriteFile("QN_TEKRA.DAT", "NextBatchID=5\r\n");
    PaymentSettings s;
    s.NextTransID.SetValue(40);
    EXPECT_EQ(s.TakeNextTransID(), 0);
    EXPECT_EQ(s.TakeNextBatchID(), 1);
    EXPECT_EQ(s.NextTransID.Value(), 40);
    EXPECT_EQ(FileBytes("QN_TEKRA.DAT"), "NextBatchID=5\r\n") << "nothing written";
}

// A step that cannot reach the file (here: no write past byte 10, as on a
// full disk) would let the number be taken again: it is not handed out.
TEST_F(CountersTest, ANumberWhoseStepCannotBeWrittenIsNotHandedOut) {
    WriteFile("QN_TEKRA.DAT", Lines({"NextBatchID=5", "NextTransID=9"}));
    const std::string text = "Could not write " + PathOf("QN_TEKRA.DAT") +
                             ": the next number was not taken. Check the data folder and try "
                             "again.";
    // The child caps file size at 10 bytes, and the first counter line alone is 13, so every
    // rewrite fails. It counts each unmet expectation and returns the count, which the parent
    // requires to be 0.
    ChildProcess child([&](ChildProcess&) {
        testsupport::LimitFileSize(10);
        platform::Headless().Clear();
        PaymentSettings s;
        int failures = 0;
        failures += s.TakeNextTransID() != 0;
        failures += s.TakeNextBatchID() != 0;
        failures += s.NextTransID.Value() != 9 || s.NextBatchID.Value() != 5;
        failures += s.CounterFileOpen != 0;
        // One box per failed take, both with the same text.
        failures += BoxTexts() != std::vector<std::string>{text, text};
        return failures;
    });
    ASSERT_EQ(child.Wait(), 0);
    // Neither number went out: both are still there to take.
    PaymentSettings s;
    EXPECT_EQ(s.TakeNextTransID(), 9);
    EXPECT_EQ(s.TakeNextBatchID(), 5);
}

TEST_F(CountersTest, AHeldCounterFileAsksAfterThreeQuietTriesAndNoGivesUp) {
    // A fake clock makes the pauses between tries measurable without real waiting.
    platform::FakeClock clock;
    platform::SetClock(&clock);
    WriteFile("QN_TEKRA.DAT", Lines({"NextBatchID=1", "NextTransID=1"}));
    // Holding the file exclusively here makes every open by the settings code fail.
    platform::File holder;
    ASSERT_EQ(holder.Open(PathOf("QN_TEKRA.DAT"), platform::Access::ReadWrite,
                          platform::ShareMode::Exclusive()),
              platform::FileStatus::Ok);
    // The box appears only after the quiet tries fail, and the queued No ends the take with 0
    // instead of another round.
    platform::Headless().QueueAnswer(platform::IDNO);
    PaymentSettings s;
    EXPECT_EQ(s.TakeNextTransID(), 0);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Could not open " + PathOf("QN_TEKRA.DAT") +
                                                   ", would you like to try again?"});
    EXPECT_EQ(clock.SteadyMs(), 100) << "two pauses between three tries";
}

// A run cannot be asked: what a settings screen is asked or shown (the
// counter file held or not written, a settings file held past the load's
// wait, a pair without a merchant number) is told to the run, the answer
// that stops is taken and no box opens.
TEST_F(CountersTest, ARunIsToldWhatAScreenWouldAskAndNoBoxOpens) {
    // Saves known settings first, so the held-practice and missing-merchant cases have files to
    // read and rewrite.
    PaymentSettings known;
    FillKnown(known);
    ASSERT_EQ(known.SaveSettings("Practice.ini", "Merchant.ini", Dir(), 1, 1), 1);
    WriteFile("QN_TEKRA.DAT", Lines({"NextBatchID=5", "NextTransID=9"}));
    platform::FakeClock clock;
    platform::SetClock(&clock);
    {
        SCOPED_TRACE("counter file held");
        platform::File holder;
        ASSERT_EQ(holder.Open(PathOf("QN_TEKRA.DAT"), platform::Access::ReadWrite,
                              platform::ShareMode::Exclusive()),
                  platform::FileStatus::Ok);
        PaymentSettings s;
        SettingsProblem problem;
        // With a problem record passed, the text ends in a full stop rather than a question and
        // stop stays false. Only the 100 ms of quiet tries pass, since nothing is asked.
        EXPECT_EQ(s.TakeNextTransID(&problem), 0);
        EXPECT_EQ(problem.text, "Could not open " + PathOf("QN_TEKRA.DAT") + ".");
        EXPECT_FALSE(problem.stop);
        EXPECT_EQ(clock.SteadyMs(), 100) << "the quiet tries only";
    }
    {
        SCOPED_TRACE("practice file held");
        ChildProcess child(testsupport::HoldUnshared(PathOf("Practice.ini")));
        // The child answers 'h' once it holds the file, and Tell releases it with 'r' confirming,
        // so the load meets the file held throughout.
        ASSERT_EQ(child.Hear(), 'h');
        PaymentSettings s;
        SetDataDir(Dir());
        SettingsProblem problem;
        EXPECT_EQ(s.LoadSettings("Practice.ini", "Merchant.ini", Dir(), &problem), 0);
        child.Tell();
        EXPECT_EQ(child.Hear(), 'r');
        EXPECT_EQ(child.Wait(), 0);
        EXPECT_EQ(problem.text,
                  "There was an error attempting to access the practice.ini file at "
                  "location:\n" +
                      PathOf("Practice.ini"));
        EXPECT_EQ(problem.caption, "Tollis Service");
    }
    {
        SCOPED_TRACE("no merchant number");
        PaymentSettings s(known);
        s.Merchant.VisaMerchantNumber = "";
        SettingsProblem problem;
        // An empty merchant number makes the save refuse with 0 and report the reason through
        // problem.
        EXPECT_EQ(s.SaveSettings("Practice.ini", "Merchant.ini", Dir(), 1, 0, &problem), 0);
        EXPECT_EQ(problem.text, "Invalid Merchant Id settings will not be saved.");
        EXPECT_EQ(problem.caption, "Tollis Service");
    }
    // The real clock is restored before the child starts, since the child's takes need no measured
    // pauses.
    platform::SetClock(nullptr);
    const std::string unwritten = "Could not write " + PathOf("QN_TEKRA.DAT") +
                                  ": the next number was not taken. Check the data folder and "
                                  "try again.";
    // Unlike the held-file case, this failure sets stop, and the child must open no box.
    ChildProcess child([&](ChildProcess&) {
        testsupport::LimitFileSize(10);
        platform::Headless().Clear();
        PaymentSettings s;
        SettingsProblem problem;
        int failures = s.TakeNextTransID(&problem) != 0;
        failures += problem.text != unwritten || !problem.stop;
        failures += !BoxTexts().empty();
        return failures;
    });
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_TRUE(BoxTexts().empty());
    PaymentSettings s;
    EXPECT_EQ(s.TakeNextTransID(), 9) << "no number was taken";
}

TEST_F(CountersTest, TwoProcessesTakingAThousandNumbersEachNeverShareOne) {
    // Builds a child body that takes 1000 transaction numbers and writes them, one per line, to
    // the file named out.
    const auto take = [this](const char* out) {
        return [this, out](ChildProcess&) {
            PaymentSettings s;
            std::string ids;
            for (int i = 0; i < 1000; ++i) ids += std::to_string(s.TakeNextTransID()) + "\n";
            testsupport::WriteFileBytes(PathOf(out), ids);
            return 0;
        };
    };
    // Both children run at once against the same counter file.
    ChildProcess first(take("first.txt"));
    ChildProcess second(take("second.txt"));
    ASSERT_EQ(first.Wait(), 0);
    ASSERT_EQ(second.Wait(), 0);
    // 2000 distinct positive numbers whose largest is 2000 can only be 1 to 2000, so the processes
    // shared none and skipped none.
    std::set<int> seen;
    for (const char* name : {"first.txt", "second.txt"}) {
        std::stringstream lines(FileBytes(name));
        int count = 0;
        for (std::string line; std::getline(lines, line); ++count) {
            const int id = std::stoi(line);
            EXPECT_GT(id, 0);
            EXPECT_TRUE(seen.insert(id).second) << "taken twice: " << id;
        }
        EXPECT_EQ(count, 1000);
    }
    EXPECT_EQ(seen.size(), 2000u);
    EXPECT_EQ(*seen.rbegin(), 2000);
}

// ---- settings files held by another process ---------------------------------

class HeldFilesTest : public SettingsTest {};

// Held past the load's wait: the user is asked.
TEST_F(HeldFilesTest, AHeldPracticeFileAsksAndRetryAfterTheReleaseLoads) {
    // The child keeps Practice.ini open unshared past the load's wait, so the load must ask.
    PaymentSettings known;
    FillKnown(known);
    ASSERT_EQ(known.SaveSettings("Practice.ini", "Merchant.ini", Dir(), 1, 1), 1);
    ChildProcess child(testsupport::HoldUnshared(PathOf("Practice.ini")));
    ASSERT_EQ(child.Hear(), 'h');
    platform::FakeClock clock;
    platform::SetClock(&clock);

    BoxHook hook;
    std::string caption;
    // On the first box the child is released and its 'r' awaited before answering Retry, so the
    // retry finds the file free. Any later box answers OK and leaves the child alone.
    hook.onBox = [&](const std::string&, const std::string& boxCaption) {
        caption = boxCaption;
        if (hook.texts.size() > 1) return platform::IDOK;  // not expected; keeps the child
        child.Tell();
        EXPECT_EQ(child.Hear(), 'r');
        return platform::IDRETRY;
    };
    platform::SetUiBackend(&hook);
    PaymentSettings s;
    SetDataDir(Dir());
    EXPECT_EQ(s.LoadSettings("Practice.ini", "Merchant.ini", Dir()), 1);
    platform::SetUiBackend(nullptr);
    EXPECT_EQ(child.Wait(), 0);

    ASSERT_EQ(hook.texts.size(), 1u);
    // At least 2000 ms of fake time must pass before the question, and the reloaded settings must
    // equal those saved.
    EXPECT_GE(clock.SteadyMs(), 2000) << "asked only after the wait";
    EXPECT_EQ(hook.texts[0],
              "There was an error attempting to access the practice.ini file at "
              "location:\n" +
                  PathOf("Practice.ini") +
                  "\n\nWould you like to retry to load the Practice.ini file?");
    EXPECT_EQ(caption, "Tollis Service");
    EXPECT_EQ(s, known);
    const std::string log = Log();
    EXPECT_NE(log.find("Access Violation on Practice.ini\r\n"), std::string::npos);
    EXPECT_NE(log.find("Attempting To Reload Practice.ini file: " + PathOf("Practice.ini")),
              std::string::npos);
}

// Another workstation saving a settings file lets go of it while a load
// waits: the load goes on and asks nothing.
TEST_F(HeldFilesTest, ALoadMeetingAHeldFileWaitsAndLoadsWhenItIsLetGo) {
    PaymentSettings known;
    FillKnown(known);
    ASSERT_EQ(known.SaveSettings("Practice.ini", "Merchant.ini", Dir(), 1, 1), 1);
    // Each file is held in turn, and the pausing clock lets the child go at the first pause, so
    // exactly one pause occurs. Any box raised would show up in hook.texts.
    for (const char* name : {"Practice.ini", "Merchant.ini"}) {
        SCOPED_TRACE(name);
        ChildProcess child(testsupport::HoldUnshared(PathOf(name)));
        ASSERT_EQ(child.Hear(), 'h');
        testsupport::PausingClock clock;
        clock.LetGoAtFirstPause(child);
        platform::SetClock(&clock);
        BoxHook hook;
        hook.onBox = [](const std::string&, const std::string&) { return platform::IDCANCEL; };
        platform::SetUiBackend(&hook);
        PaymentSettings s;
        SetDataDir(Dir());
        EXPECT_EQ(s.LoadSettings("Practice.ini", "Merchant.ini", Dir()), 1);
        platform::SetUiBackend(nullptr);
        platform::SetClock(nullptr);
        EXPECT_EQ(child.Wait(), 0);
        EXPECT_EQ(clock.pauses, 1);
        EXPECT_TRUE(hook.texts.empty());
        EXPECT_EQ(s, known);
    }
}

// Another workstation saving Practice.ini lets go of it during the one wait:
// the save goes on and asks nothing.
TEST_F(HeldFilesTest, ASaveBlockedByAnotherProcessWaitsOnceAndGoesOnWhenItLetsGo) {
    PaymentSettings known;
    FillKnown(known);
    ASSERT_EQ(known.SaveSettings("Practice.ini", "Merchant.ini", Dir(), 1, 1), 1);
    // The save pauses once for 1000 ms, the clock releases the child then, and the retry writes.
    // rfind at 0 checks that Merchant.ini now starts with the changed name.
    ChildProcess child(testsupport::HoldUnshared(PathOf("Practice.ini")));
    ASSERT_EQ(child.Hear(), 'h');
    testsupport::PausingClock clock;
    clock.LetGoAtFirstPause(child);
    platform::SetClock(&clock);
    BoxHook hook;
    platform::SetUiBackend(&hook);
    known.Merchant.Name = "Changed";
    EXPECT_EQ(known.SaveSettings("Practice.ini", "Merchant.ini", Dir(), 1, 0), 1);
    platform::SetUiBackend(nullptr);
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(clock.pauses, 1);
    EXPECT_EQ(clock.SteadyMs(), 1000);
    EXPECT_TRUE(hook.texts.empty());
    EXPECT_EQ(FileBytes("Merchant.ini").rfind("Name=Changed", 0), 0u);
    const std::string log = Log();
    EXPECT_NE(log.find("Access Violation on Practice.ini attempting rety"), std::string::npos);
    EXPECT_EQ(log.find("Retry Failed to open Practice.ini"), std::string::npos);
}

TEST_F(HeldFilesTest, ASaveStillBlockedAfterASecondAsksAndCancelGivesZero) {
    PaymentSettings known;
    FillKnown(known);
    ASSERT_EQ(known.SaveSettings("Practice.ini", "Merchant.ini", Dir(), 1, 1), 1);
    const std::string merchantBefore = FileBytes("Merchant.ini");
    ChildProcess child(testsupport::HoldUnshared(PathOf("Practice.ini")));
    ASSERT_EQ(child.Hear(), 'h');
    // A plain fake clock never releases the child, so after the single 1000 ms wait the save asks.
    // Cancel returns 0 before Merchant.ini is touched.
    platform::FakeClock clock;
    platform::SetClock(&clock);
    BoxHook hook;
    hook.onBox = [](const std::string&, const std::string&) { return platform::IDCANCEL; };
    platform::SetUiBackend(&hook);
    known.Merchant.Name = "Changed";
    EXPECT_EQ(known.SaveSettings("Practice.ini", "Merchant.ini", Dir(), 1, 0), 0);
    platform::SetUiBackend(nullptr);
    EXPECT_EQ(clock.SteadyMs(), 1000);
    ASSERT_EQ(hook.texts.size(), 1u);
    EXPECT_EQ(hook.texts[0],
              "There was an error attempting to access the practice.ini file at "
              "location:\n" +
                  PathOf("Practice.ini") +
                  "\n\nWould you like to retry to save the Practice.ini file?");
    // Released only now, so the child can exit and Wait can collect it.
    child.Tell();
    EXPECT_EQ(child.Hear(), 'r');
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(FileBytes("Merchant.ini"), merchantBefore) << "nothing written";
    const std::string log = Log();
    EXPECT_NE(log.find("Access Violation on Practice.ini attempting rety"), std::string::npos);
    EXPECT_NE(log.find("Retry Failed to open Practice.ini"), std::string::npos);
    EXPECT_NE(log.find("Canceled Saving Practice.ini file: "), std::string::npos);
}

}  // namespace
}  // namespace settingstest
