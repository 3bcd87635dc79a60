#pragma once
// `CAuthHelpDlg` (template 3178): the steps of a charge and of a refund, in
// two group boxes, titled "<AppName> <ProductName> Authorization Help".
#include "platform/window/dialog.h"

namespace tekra {

constexpr int kAuthHelpDialog = 3178;

// The template's group boxes and texts carry no ids; these are the
// dialog's own, so that each can be declared and found.
enum AuthHelpControl : int {
    kIdcHelpChargesBox = 3800,
    kIdcHelpChargesFirst = 3801,  // five lines
    kIdcHelpRefundsBox = 3810,
    kIdcHelpRefundsFirst = 3811,  // four lines
    kIdcHelpReference = 3820,
};

class CAuthHelpDlg : public platform::Dialog {
  public:
    explicit CAuthHelpDlg(platform::Wnd* parent = nullptr);

  protected:
    bool OnInitDialog() override;
};

}  // namespace tekra
