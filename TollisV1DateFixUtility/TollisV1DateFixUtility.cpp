/*
 * Runs the date-fix program's single pass. ParseCommandLine fills the script and record paths.
 * InitInstance then installs the window backend, loads and starts any script, shows the main
 * dialog modally, and turns the dialog's outcome into the exit code. Later checks can override
 * that result: a failure of the headless script, or of saving the record, sets the exit code to
 * not-repaired and replaces the one line reported. exitCode_ starts as not-repaired, so any early
 * stop keeps that code unless it sets another.
 */
#include "TollisV1DateFixUtility/TollisV1DateFixUtility.h"

#include <cstdio>

#include "TollisV1DateFixUtility/TollisV1DateFixUtilityDlg.h"
#include "platform/gtk/gtkbackend.h"
#include "platform/os/debugout.h"
#include "platform/window/headless.h"
#include "platform/window/script.h"
#include "platform/window/uienvironment.h"

namespace datefix {
namespace {

void SayOnStandardError(const std::string& line) {
    // Each line is prefixed with the program caption and goes out through the platform's
    // debug-output call.
    platform::OutputDebugString(std::string(kProgramCaption) + ": " + line + "\n");
}

}  // namespace

bool CTollisV1DateFixUtilityApp::ParseCommandLine(const std::vector<std::string>& arguments) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        if (option == "--help" || option == "-h") {
            std::fputs(
                "usage: TollisV1DateFixUtility [--ui-script F] [--ui-record F]\n"
                "Repairs the United States card transactions stored with the year 1921 for "
                "2021. Run it from a folder that holds it, libQN_TEKRA.so with libQuillon.so.1 "
                "and the message files, the settings files and the data files (see the "
                "support guide's \"The date-fix program\", docs/support.md).\n",
                stdout);
            exitCode_ = kExitRepaired;  // 0: the help was asked for
            return false;
        }
        // Each of these options needs a following value, so "--ui-script" given last falls through
        // to the usage error. Repeating an option keeps its last path.
        if ((option == "--ui-script" || option == "--ui-record") && i + 1 < arguments.size()) {
            (option == "--ui-script" ? scriptPath_ : recordPath_) = arguments[++i];
            continue;
        }
        SayOnStandardError("usage: TollisV1DateFixUtility [--ui-script F] [--ui-record F]");
        exitCode_ = kExitUsage;
        return false;
    }
    return true;
}

bool CTollisV1DateFixUtilityApp::InitInstance() {
    // The desktop start-up (common controls, control containment, the shell
    // manager, the visual manager, the registry key) has nothing to do here.
    // TEKRA_UI=gtk shows the dialog as a real window, as it shows the
    // library's; without a display it stays headless, said once.
    platform::RegisterGtkBackend();
    // Passing SayOnStandardError lets the backend report its own notice in the same prefixed form.
    platform::UseEnvironmentBackend(SayOnStandardError);
    if (!scriptPath_.empty()) {
        platform::Script script;
        std::string error;
        // An unreadable script is a usage failure (exit 2), and the dialog is never shown.
        if (!platform::Script::Read(scriptPath_, script, error)) {
            SayOnStandardError("user-interface script " + scriptPath_ + ": " + error);
            exitCode_ = kExitUsage;
            return false;
        }
        // The script is handed to the headless backend before the dialog is built.
        platform::Headless().Run(script);
    }

    std::string outcome;
    {
        // The inner block destroys the dialog before the script failure and the record are
        // checked.
        CTollisV1DateFixUtilityDlg dialog;
        dialog.DoModal();
        outcome = dialog.OutcomeText();
        exitCode_ = dialog.Outcome() == RunOutcome::Repaired ? kExitRepaired : kExitNotRepaired;
    }
    // A script failure outranks the dialog's outcome, even a repair. A record-save failure checked
    // after it outranks both, so only the last failure found is reported.
    const std::string failure = platform::Headless().Failure();
    if (!failure.empty()) {
        outcome = "user-interface script: " + failure;
        exitCode_ = kExitNotRepaired;
    }
    std::string error;
    if (!platform::SaveRecord(recordPath_, error)) {
        outcome = "user-interface record: " + error;
        exitCode_ = kExitNotRepaired;
    }
    // A repair with no later failure leaves the outcome empty, and nothing is printed.
    if (!outcome.empty()) SayOnStandardError(outcome);
    // The program ends when the dialog closes.
    return false;
}

}  // namespace datefix
