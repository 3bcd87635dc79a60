#pragma once
// The application object of the date-fix program: runs the main dialog once
// and gives the program's exit code.
//
//   TollisV1DateFixUtility [--ui-script F] [--ui-record F]
//
// The program has its own copy of the platform layer, so its own dialog and
// boxes take their scripted user and record from these options; the
// library's dialogs take theirs from TEKRA_UI_SCRIPT and TEKRA_UI_RECORD.
// TEKRA_UI=gtk shows both in real windows.
//
// | exit code | when                                                          |
// |-----------|---------------------------------------------------------------|
// | 0         | the library's date repair (ResetDatesUtility) was called      |
// | 1         | it was not: the library or an export missing, no settings     |
// |           | files, InitQN_TEKRA failed, the dialog closed before Run, or  |
// |           | the script failed; one line on standard error says which      |
// | 2         | usage: an unknown option, a script that cannot be read        |
#include <string>
#include <vector>

namespace datefix {

constexpr int kExitRepaired = 0;
constexpr int kExitNotRepaired = 1;
constexpr int kExitUsage = 2;

class CTollisV1DateFixUtilityApp {
  public:
    // Reads the options; false (and the exit code kExitUsage) on a bad one, or
    // after printing the usage for --help (exit code 0).
    bool ParseCommandLine(const std::vector<std::string>& arguments);
    // The start-up steps, the dialog, the record; the program then ends.
    bool InitInstance();
    int ExitCode() const { return exitCode_; }

  private:
    std::string scriptPath_;
    std::string recordPath_;
    int exitCode_ = kExitNotRepaired;
};

}  // namespace datefix
