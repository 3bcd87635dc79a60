#pragma once
// Runs the host driver tekra-host in a scratch setting of its own: a
// registry store, application-data folders and a current folder, all inside
// `scratch`, which the caller owns and removes.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct HostResult {
    int exitCode = -1;  // -1: did not exit normally
    std::string out;
    std::string err;
};

struct HostScratch {
    std::string root;  // holds reg/, appdata/, common/, cwd/ and tmp/
    // Started by root, the driver runs as the user nobody (65534), so that
    // file permissions hold for it; the scratch folders are then open to all.
    bool unprivileged = false;
    // The address sanitizer's leak check at the driver's exit. It scans
    // every library the driver loaded, a third of a short run's time, so
    // the drivers of most tests skip it; the tests that walk each family of
    // exports through to its end turn it on, and a leak fails them.
    bool checkLeaks = false;
    std::string Registry() const { return root + "/reg"; }
    std::string AppData() const { return root + "/appdata"; }
    std::string Current() const { return root + "/cwd"; }
};

// Makes the scratch folders under `root` (open to all when `unprivileged`).
HostScratch MakeHostScratch(const std::string& root, bool unprivileged = false);

// The driver as built with the tests.
std::string HostProgram();

// Why a driver started unprivileged (by root, as the user nobody) could not
// run `program`: a folder above it that others may not enter, or the file
// not theirs to run (a checkout in a home folder only its owner enters).
// Empty when it can, or when the tests do not run as root.
std::string UnprivilegedCannotRun(const std::string& program);

// This process's environment ("NAME=value" each) with `changes` made: a name
// given a value is set to it, one given none is left out.
std::vector<std::string> EnvironmentWith(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& changes);

// The arguments of the host's initialisation of the data folder `data` as the
// default merchant 59999 at the front desk, with receipt option
// `receiptOption`: "InitQN_TEKRA Merchant.ini Practice.ini <data> 59999
// "Front Desk" "" "" "" "" <receiptOption> """.
std::vector<std::string> InitCall(const std::string& data, const std::string& receiptOption = "0");

// Runs the driver with `args` in the scratch setting and waits for it.
HostResult RunHost(const HostScratch& scratch, const std::vector<std::string>& args);

// The same, started and left running: `Start` gives the process id, `Finish`
// waits for it.
struct RunningHost {
    int pid = -1;
    std::string outPath;
    std::string errPath;
    // With `input`: the end of the pipe that is the driver's standard input
    // (closed by `FinishHost`); else -1.
    int input = -1;
};
RunningHost StartHost(const HostScratch& scratch, const std::vector<std::string>& args,
                      const std::string& tag, bool input = false);
HostResult FinishHost(const RunningHost& running);
// Whether the driver has ended (it is left to `FinishHost` to collect).
bool HostEnded(const RunningHost& running);
// Another program of the build (a command of tools/) run the same way;
// `standardInput`, when given, is the descriptor it reads as its standard
// input.
RunningHost StartProgram(const HostScratch& scratch, const std::string& program,
                         const std::vector<std::string>& args, const std::string& tag,
                         int standardInput = -1);
HostResult RunProgram(const HostScratch& scratch, const std::string& program,
                      const std::vector<std::string>& args);
// The same with a guard against a hang: a driver still running after
// `guardSeconds` (real time) is killed, and its exit code is -1.
HostResult FinishHost(const RunningHost& running, int guardSeconds);

// Writes `calls` (each the export's name and its words) to a driver's
// standard input `input` in --input form: a call a line, words separated by
// tabs, with `\t`, `\n` and `\\` escaped. A driver that has ended reads
// nothing more: what it did not take is dropped, to be seen as its end.
void WriteCalls(int input, const std::vector<std::vector<std::string>>& calls);

// A driver kept open with --input, as a front desk keeps its program open
// through the day: `SendCalls` hands it calls and waits until it has
// answered them all, `FinishHost(open.running, ...)` ends it.
struct OpenHost {
    RunningHost running;      // pid -1 once it has ended
    std::size_t outSeen = 0;  // the bytes of output and errors already given
    std::size_t errSeen = 0;
    int rounds = 0;  // the batches of calls sent
};
// Starts the driver with `args` after --input and waits for the answers of
// the calls among them; what it wrote meanwhile.
HostResult OpenHostWith(OpenHost& open, const HostScratch& scratch,
                        const std::vector<std::string>& args, const std::string& tag);
// Sends `calls` (each the export's name and its words) and waits, under the
// hang guard, until the driver has answered them all or ended. The result
// is what it wrote to its output and errors meanwhile; its exit code 0 while
// it runs on, else the one it ended with.
HostResult SendCalls(OpenHost& open, const std::vector<std::vector<std::string>>& calls);
// Ends a driver kept open (its input closed, under the hang guard) and
// checks its end as a test's own run is checked: exit code 0, no failure of
// its user left unread, and no card number in what it wrote or in the
// record at `recordPath` (written as it ends; none when empty). Its pid is -1
// after; a driver already ended is left as it is.
void CloseOpenHost(OpenHost& open, const std::string& recordPath);
// A run of a driver kept open saved the record so far at `path`
// (`TekraHostSaveRecord`, whose answer is in `out`): checks that it answered
// 1 and that the record goes on from `saved` (the one saved after the run
// before), then leaves at `path` only the run's own part. `saved` becomes
// the whole record.
void TakeRunRecord(const std::string& out, const std::string& path, std::string& saved);

}  // namespace testsupport
