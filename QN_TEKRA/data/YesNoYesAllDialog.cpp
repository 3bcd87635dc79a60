/*
 * Builds the yes/no/yes-to-all question from one of three message sources. Each of its three
 * buttons records its own control id as the result and closes the dialog, and the message goes
 * into the static text once the base dialog has initialised.
 */
#include "QN_TEKRA/data/YesNoYesAllDialog.h"

#include "QN_TEKRA/data/Prompts.h"

namespace tekra {

CYesNoYesAllDialog::CYesNoYesAllDialog()
    : platform::Dialog(kYesNoYesAllTemplate, kApplicationTitle) {
    DeclareControls();
}

CYesNoYesAllDialog::CYesNoYesAllDialog(std::string text)
    : platform::Dialog(kYesNoYesAllTemplate, kApplicationTitle), message_(std::move(text)) {
    DeclareControls();
}

CYesNoYesAllDialog::CYesNoYesAllDialog(std::uint32_t id, const char* argument)
    : platform::Dialog(kYesNoYesAllTemplate, kApplicationTitle),
      message_(FormatOneArgument(PromptResourceText(id), argument)) {
    DeclareControls();
}

void CYesNoYesAllDialog::DeclareControls() {
    DeclareControl({kIdQuestionText, platform::ControlKind::Static, ""});
    DeclareControl({kIdYesButton, platform::ControlKind::Button, "&Yes"});
    DeclareControl({kIdNoButton, platform::ControlKind::Button, "&No"});
    DeclareControl({kIdYesToAllButton, platform::ControlKind::Button, "Yes to &All"});
    // Each button's id is captured by value, so pressing it stores exactly that id as the result.
    for (int id : {kIdYesButton, kIdNoButton, kIdYesToAllButton})
        MapCommand(id, [this, id] { Answer(id); });
}

bool CYesNoYesAllDialog::OnInitDialog() {
    // The base initialisation runs first, so the static control exists when its text is set.
    platform::Dialog::OnInitDialog();
    SetDlgItemText(kIdQuestionText, message_);
    return true;
}

void CYesNoYesAllDialog::Answer(int result) {
    result_ = result;
    OnOK();
}

}  // namespace tekra
