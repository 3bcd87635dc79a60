#pragma once
// The yes/no/yes-to-all question: dialog template 9 with a Yes button
// (control 6), a No button (7), a yes-to-all button (1000) and the message
// text (static control 1001). The result is the button pressed: 6, 7 or
// 1000; a dialog closed by Escape or the close box answers 7 (No), as
// nothing else may be read from it.
#include <cstdint>
#include <string>

#include "platform/window/dialog.h"

namespace tekra {

constexpr int kYesNoYesAllTemplate = 9;
constexpr int kIdYesButton = 6;
constexpr int kIdNoButton = 7;
constexpr int kIdYesToAllButton = 1000;
constexpr int kIdQuestionText = 1001;

class CYesNoYesAllDialog : public platform::Dialog {
  public:
    CYesNoYesAllDialog();
    explicit CYesNoYesAllDialog(std::string text);
    // The text of string resource `id`, with "%1" replaced by `argument` when
    // one is given.
    CYesNoYesAllDialog(std::uint32_t id, const char* argument);

    int GetResult() const { return result_; }
    const std::string& Message() const { return message_; }

  protected:
    bool OnInitDialog() override;

  private:
    void DeclareControls();
    void Answer(int result);

    std::string message_;
    int result_ = kIdNoButton;
};

}  // namespace tekra
