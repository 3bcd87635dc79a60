// Transaction and batch numbers from the counter file "QN_TEKRA.DAT" in the
// data folder, held open and unshared from the read to the write so that no
// two workstations take the same number.
#include <algorithm>

#include "QN_TEKRA/data/LibraryMessages.h"
#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "QN_TEKRA/settings/SettingsFiles.h"
#include "platform/os/clock.h"
#include "platform/os/paths.h"
#include "platform/window/messagebox.h"

namespace tekra {

namespace {

// Quiet attempts before the question, and the pause between them.
constexpr int kCounterQuietTries = 3;
constexpr int kCounterTryPauseMs = 50;
constexpr std::uint16_t kLastTransID = 9999;
constexpr std::uint16_t kLastBatchID = 999;

// A step of the counters that did not reach the file: the number it would
// have given may be handed out again, so it is not handed out at all.
constexpr const char kCounterOpenFailedText[] = "Could not open %s.";
constexpr const char kCounterWriteFailedText[] =
    "Could not write %s: the next number was not taken. Check the data folder and try again.";

}  // namespace

bool PaymentSettings::ReadCounters(SettingsProblem* problem) {
    const std::string path = platform::FindExistingFileNoCase(MakeDataPath(kCounterFileName));
    bool created = false;
    int tries = 0;
    for (;;) {
        platform::FileStatus status =
            CounterFile.Open(path, platform::Access::ReadWrite, platform::ShareMode::Exclusive(),
                             platform::Disposition::OpenExisting);
        if (status == platform::FileStatus::NotFound) {
            // Made new, never truncated: a workstation that made it a moment
            // earlier keeps its numbers.
            status = CounterFile.Open(path, platform::Access::ReadWrite,
                                      platform::ShareMode::Exclusive(),
                                      platform::Disposition::CreateNew);
            // Exists: made meanwhile elsewhere; the next try opens it.
            created = status == platform::FileStatus::Ok;
        }
        if (status == platform::FileStatus::Ok) break;
        if (++tries < kCounterQuietTries) {
            platform::ActiveClock().SleepMs(kCounterTryPauseMs);
            continue;
        }
        tries = 0;
        if (problem != nullptr && problem->ask) {
            if (!problem->ask(
                    FormatText("Could not open %s, would you like to try again?", path.c_str()),
                    std::string(), false))
                return false;
            continue;
        }
        if (problem != nullptr) {
            // No one to ask: the failure the question is about.
            problem->text = FormatText(kCounterOpenFailedText, path.c_str());
            problem->caption.clear();
            problem->stop = false;
            WriteVitalLog(problem->text + "\n");
            return false;
        }
        const int answer = ShowLibraryMessage(
            FormatText("Could not open %s, would you like to try again?", path.c_str()),
            platform::MB_YESNO);
        if (answer != platform::IDYES) return false;
    }
    if (!CounterStream.Attach(CounterFile, "r+", counterBuffer_, sizeof counterBuffer_)) {
        CounterFile.Close();
        return false;
    }
    CounterFileOpen = 1;
    // An empty file was made a moment ago by another workstation whose
    // unshared open lost the race to this one (a share mode is taken just
    // after the creation): it holds no number yet.
    if (!created && CounterFile.Size() == 0) created = true;
    if (created) {
        NextBatchID.SetValue(1);
        NextTransID.SetValue(1);
        return true;
    }
    UintVar batch;
    UintVar trans;
    bool read = false;
    try {
        read = ReadSettingLine(CounterStream, &batch) == 0 &&
               ReadSettingLine(CounterStream, &trans) == 0;
    } catch (const SettingsFileError&) {
        read = false;
    }
    if (!read) {
        CounterStream.Close();
        CounterFile.Close();
        CounterFileOpen = 0;
        return false;
    }
    NextBatchID.SetValue(batch.Value());
    NextTransID.SetValue(trans.Value());
    return true;
}

bool PaymentSettings::WriteCounters() {
    if (CounterFileOpen == 0) return false;
    // Over the old lines, then cut: a crash never leaves an empty file.
    bool written =
        CounterStream.Seek(0) == 0 &&
        WriteSettingLine(CounterStream, "NextBatchID", NextBatchID.Format().ToStd()) == 0 &&
        WriteSettingLine(CounterStream, "NextTransID", NextTransID.Format().ToStd()) == 0;
    const std::int64_t end = written ? CounterStream.Tell() : -1;
    written = written && end > 0 &&
              CounterFile.Truncate(static_cast<std::uint64_t>(end)) == platform::FileStatus::Ok;
    written = CounterStream.Close() == 0 && written;
    written = CounterFile.Close() == 0 && written;
    CounterFileOpen = 0;
    return written;
}

std::uint16_t PaymentSettings::HandOut(std::uint16_t taken, std::uint16_t batchBefore,
                                       std::uint16_t transBefore, SettingsProblem* problem) {
    const std::string path = CounterFile.Path();
    if (WriteCounters()) return taken;
    NextBatchID.SetValue(batchBefore);
    NextTransID.SetValue(transBefore);
    const std::string text = FormatText(kCounterWriteFailedText, path.c_str());
    WriteVitalLog(text + "\n");
    if (problem != nullptr)
        problem->text = text, problem->caption.clear(), problem->stop = true;
    else
        ShowLibraryMessage(text, platform::MB_OK | platform::MB_ICONERROR);
    return 0;
}

std::uint16_t PaymentSettings::TakeNextTransID(SettingsProblem* problem) {
    if (!ReadCounters(problem)) return 0;
    const std::uint16_t batch = NextBatchID.Value();
    const std::uint16_t result = NextTransID.Value();
    NextTransID.SetValue(result < kLastTransID ? static_cast<std::uint16_t>(result + 1) : 1);
    return HandOut(result, batch, result, problem);
}

std::uint16_t PaymentSettings::TakeNextBatchID(SettingsProblem* problem) {
    if (!ReadCounters(problem)) return 1;
    const std::uint16_t before = NextBatchID.Value();
    const std::uint16_t result = before <= kLastBatchID ? before : 1;
    NextBatchID.SetValue(static_cast<std::uint16_t>(result + 1));
    return HandOut(result, before, NextTransID.Value(), problem);
}

}  // namespace tekra
