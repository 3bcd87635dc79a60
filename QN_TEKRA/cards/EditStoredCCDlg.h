#pragma once
// `EditStoredCCDlg` (template 3266): the user replaces the card of a card on
// file by swiping a new card or typing it. It stores nothing itself: the
// export loads the stored card into it and writes back what it holds.
//
// It is the capture form (CaptureCCDlg.h) with these differences:
//
// | what                | the editor                                           |
// |---------------------|------------------------------------------------------|
// | check from 3030     | the ZIP alone                                        |
// | leaving the account | nothing                                              |
// | leaving the ZIP     | invalid (nothing pending): OK is disabled, the focus |
// |                     | goes on                                              |
// | after a swipe       | the whole check (trigger 0) decides OK               |
// | OK                  | the check from 3030 with boxes; ends with OK         |
//
// The stored number is shown masked; while the account edit shows it
// unchanged the checks use the stored number and `NumberToStore` gives it
// back, so a change of the ZIP alone keeps the card.
#include <string>

#include "QN_TEKRA/cards/CaptureCCDlg.h"

namespace tekra {

class EditStoredCCDlg : public CardCaptureForm {
  public:
    explicit EditStoredCCDlg(platform::Wnd* parent = nullptr);

    // The stored card's five texts; the number is shown masked.
    void SetStoredCard(const std::string& number, const std::string& firstName,
                       const std::string& lastName, const std::string& zip,
                       const std::string& expiry);
    // The number to write back: the held one while the edit shows it,
    // else the text as the dialog holds it, without '-' and '*' and cut of
    // white space at both ends when it holds either.
    std::string NumberToStore() const;

  protected:
    void OnOK() override;
    const char* TitleWord() const override { return "Edit Credit Card Information"; }
    const char* CancelTip() const override {
        return "Cancel - Do not save and changes to the record";
    }
    const char* OkTip() const override {
        return "OK - Save changes to the record and close the window";
    }
    bool ZipAloneOn3030() const override { return true; }
    void OnAccountLeft() override {}
    void OnZipLeft() override;
    int SwipeCheckTrigger() const override { return 0; }
};

}  // namespace tekra
