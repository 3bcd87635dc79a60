#pragma once
// `CAddressPromptDlg` (template 3259): asks for the card holder's street
// address when a keyed card needs address verification. The caller reads
// `StreetAddress` after DoModal gives IDOK; the data exchange refuses more
// than 40 characters and the dialog stays open.
#include <string>

#include "platform/window/dialog.h"

namespace tekra {

constexpr int kAddressPromptDialog = 3259;
constexpr int kIdcStreetAddress = 3046;
constexpr int kStreetAddressMax = 40;

class CAddressPromptDlg : public platform::Dialog {
  public:
    explicit CAddressPromptDlg(platform::Wnd* parent = nullptr);

    std::string StreetAddress;

  protected:
    void DoDataExchange(platform::DataExchange& exchange) override;
};

}  // namespace tekra
