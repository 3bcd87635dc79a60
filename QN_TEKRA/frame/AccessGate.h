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
// Gate outcomes and the line each appends to the caller's log text (the
// typed numbers never reach the log):
//
// | outcome   | when                        | line                                       |
// |-----------|-----------------------------|--------------------------------------------|
// | Valid     | the code checks             | "\tValid VR Authorization Code.\n"         |
// | Refused   | Enter with a code that does | "\tRefused access: invalid VR              |
// |           | not check (after the box)   | Authorization Code.\n"                     |
// | Cancelled | Cancel or the close box     | "\tRefused access: VR Authorization Code   |
// |           |                             | dialog cancelled.\n"                       |
#include <string>

#include "QN_TEKRA/controls/BMButton.h"
#include "platform/dialog.h"

namespace tekra {

constexpr int kAccessCodeDialog = 3250;
constexpr int kIdcVelmorId = 3021;
constexpr int kIdcAuthNumber = 3009;
constexpr int kVelmorIdLimit = 8;
constexpr int kAuthNumberLimit = 15;

constexpr const char kAccessRefusedMessage[] =
    "Authorization code entered has expired or is incorrect.";

class CEnterFunctionAuthNumDlg : public platform::Dialog {
  public:
    explicit CEnterFunctionAuthNumDlg(platform::Wnd* parent = nullptr);

    std::string AuthNumber;
    std::string VelmorId;

  protected:
    bool OnInitDialog() override;
    void DoDataExchange(platform::DataExchange& exchange) override;
    bool OnCmdMsg(int id, int code) override;

  private:
    // The digit filter of edit `id`.
    void OnEditChange(int id);

    CBMButton EnterButton;
    CBMButton CancelButton;
};

enum class AccessOutcome { Valid, Refused, Cancelled };

// Takes the time, runs the entry dialog and checks the code; appends the
// outcome's line to `logText`.
AccessOutcome RunAccessGate(std::string& logText);

}  // namespace tekra
