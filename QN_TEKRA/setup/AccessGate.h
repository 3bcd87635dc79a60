#pragma once
// The lock in front of the merchant settings: the entry dialog for the
// Velmor ID and the authorization number support gives out, and the gate
// both ways into the merchant dialogs run (the export and the set-up hub).
//
// Dialog 3250, caption "<AppName> <ProductName> Initialization", from the top:
//
// | id   | control        | text                                                        |
// |------|----------------|-------------------------------------------------------------|
// |      | static         | "This function requires an authorization code from Norvale  |
// |      |                | Technical Support."                                         |
// |      | static         | the request to call support at the support number           |
// | 3021 | edit, 8 most   | beside it "Velmor ID:"                                      |
// | 3009 | edit, 15 most  | beside it "Authorization Number:"                           |
// | 1    | default button | "&Enter" (enabled at start)                                 |
// | 2    | button         | "&Cancel"                                                   |
//
// A change of either edit removes every occurrence of each character of its
// text that is not a decimal digit (the caret then at the end) and enables
// Enter exactly when both texts are non-empty.
//
// Each code is checked at Enter. A wrong one shows the box
// `kAccessRefusedMessage` and leaves the dialog open: the Authorization
// Number cleared and focused, the Velmor ID kept, for the next try. The
// lines each step appends to the caller's log text (the typed numbers never
// reach the log), and the gate's outcome:
//
// | step                        | line                                       | dialog   |
// |-----------------------------|--------------------------------------------|----------|
// | the code checks             | "\tValid VR Authorization Code.\n"         | closes   |
// | Enter with a code that does | "\tRefused access: invalid VR              | stays    |
// | not check (after the box)   | Authorization Code.\n"                     |          |
// | Cancel or the close box     | "\tRefused access: VR Authorization Code   | closes   |
// |                             | dialog cancelled.\n"                       |          |
//
// The outcome is Valid after a code that checks; Refused when the gate
// ends after a wrong or paused code without one; Cancelled when it ends
// before any code was checked.
//
// Wrong codes are slowed down per workstation, whatever process types them:
// three wrong codes in a row are free; after the fourth and each further one
// the next code is taken only `AccessWaitAfter(failures)` seconds after the
// last (60 s, doubling with each wrong code, at most 15 minutes), so 20
// wrong codes take at least three hours (11,700 s). Enter during the wait checks nothing: the
// box `kAccessPausedMessage` (with the minutes left), the line "\tRefused
// access: VR Authorization Code entry paused after %d invalid codes.\n", the
// dialog closed and the outcome Refused; such an attempt is not counted. A wrong code that
// starts a wait adds "\tVR Authorization Code entry paused for %lld seconds
// after %d invalid codes.\n". A valid code ends the count. Kept in the
// registry store, HKEY_LOCAL_MACHINE "Software\Calvora\TEKRA":
//
// | value                   | type      | content                                  |
// |-------------------------|-----------|------------------------------------------|
// | "AccessCodeFailures"    | REG_DWORD | wrong codes in a row                     |
// | "AccessCodeLastFailure" | REG_SZ    | the last one's time, seconds since 1970  |
//
// A last failure that lies in the future (the clock was set back) counts
// from now. The count is read, the code checked and the count written under
// the workstation's lock (`platform::RegLock` "AccessCode" of the machine
// hive), so that codes typed at once in several processes are each counted
// and none is checked past the count. A code is counted before it is
// checked; when the lock cannot be had or the count cannot be written, no
// code is checked.
#include <cstdint>
#include <functional>
#include <string>

#include "QN_TEKRA/controls/BMButton.h"
#include "platform/window/dialog.h"

namespace tekra {

constexpr int kAccessCodeDialog = 3250;
constexpr int kIdcVelmorId = 3021;
constexpr int kIdcAuthNumber = 3009;
constexpr int kVelmorIdLimit = 8;
constexpr int kAuthNumberLimit = 15;

constexpr const char kAccessRefusedMessage[] =
    "Authorization code entered has expired or is incorrect.";
constexpr const char kAccessPausedMessage[] =
    "Too many incorrect authorization codes were entered on this workstation. Please try again "
    "in %lld minute(s).";
constexpr const char kAccessFailuresValue[] = "AccessCodeFailures";
constexpr const char kAccessLastFailureValue[] = "AccessCodeLastFailure";
constexpr int kFreeAccessFailures = 3;
constexpr std::int64_t kFirstAccessWaitSeconds = 60;
constexpr std::int64_t kLongestAccessWaitSeconds = 15 * 60;

// The wait after `failures` wrong codes in a row: 0 up to three.
std::int64_t AccessWaitAfter(int failures);

// What the check of a code typed at Enter tells the entry dialog.
enum class CodeAnswer { Right, Wrong, Paused };

class CEnterFunctionAuthNumDlg : public platform::Dialog {
  public:
    explicit CEnterFunctionAuthNumDlg(platform::Wnd* parent = nullptr);

    std::string AuthNumber;
    std::string VelmorId;
    // Checks the typed numbers at Enter (none: Enter closes the dialog). A
    // wrong code keeps the dialog open with the number cleared and focused;
    // a paused entry ends it with IDABORT.
    std::function<CodeAnswer(const std::string& velmorId, const std::string& authNumber)> CheckCode;

  protected:
    bool OnInitDialog() override;
    void DoDataExchange(platform::DataExchange& exchange) override;
    bool OnCmdMsg(int id, int code) override;
    void OnOK() override;

  private:
    // The digit filter of edit `id`.
    void OnEditChange(int id);

    CBMButton EnterButton;
    CBMButton CancelButton;
};

enum class AccessOutcome { Valid, Refused, Cancelled };

// The check of one code typed at `enteredAt` for a gate started at
// `startedAt`, counted for the workstation as above.
struct AccessCheck {
    AccessOutcome outcome = AccessOutcome::Refused;
    std::int64_t pausedFor = 0;  // > 0: not checked, the seconds left of the pause
    int failures = 0;            // wrong codes in a row after this one
};
AccessCheck CheckCountedAccessCode(const std::string& velmorId, const std::string& authNumber,
                                   std::int64_t startedAt, std::int64_t enteredAt);

// Takes the time, runs the entry dialog and checks the code; appends the
// outcome's line to `logText`.
AccessOutcome RunAccessGate(std::string& logText);

}  // namespace tekra
