#pragma once
// Cards on file: the dialogs that take a card without charging it.
//
// `CardCaptureForm` is what both share: the controls, the field checks, the
// typing filters, the status line and the swipe. `CCaptureCCDlg` (template
// 3246) stores the card as a card-data record; `EditStoredCCDlg` (template
// 3266, EditStoredCCDlg.h) lets the user replace a stored one.
//
// Controls:
//
// | id   | kind   | caption / label                        | member    | max |
// |------|--------|----------------------------------------|-----------|-----|
// | 3143 | status | "Please swipe the Credit Card now."    | StatusText|     |
// | 3024 | edit   | "Card Holder" "Last name:"             | LastName  | 15  |
// | 3027 | edit   | "First name:"                          | FirstName | 15  |
// | 3020 | edit   | "Acct #:"                              | Account   | 19  |
// | 3029 | edit   | "Exp Date: (mmyy)"                     | Expiry    | 4   |
// | 3030 | edit   | "Zip Code:" 3260 / "Postal Code:" 3261 | Zip       | 10  |
// | 1, 2 | button | "O&K", "&Cancel"                       |           |     |
//
// Field states: 0 valid, 1 empty, 2 and 3 invalid. The status rows:
//
// | field  | state | status text                                   | colour | box   |
// |--------|-------|-----------------------------------------------|--------|-------|
// | account| 1     | "PLEASE ENTER ACCOUNT NUMBER"                 | green  | 32774 |
// | account| 2     | "INVALID ACCOUNT NUMBER - PLEASE RE-ENTER"    | red    | 32786 |
// | account| 3     | "INVALID ACCOUNT TYPE - PLEASE RE-ENTER"      | red    | 32788 |
// | expiry | 1     | "PLEASE ENTER EXPIRATION DATE"                | green  | 32776 |
// | expiry | 2     | "THIS CREDIT CARD HAS EXPIRED"                | red    | 32790 |
// | expiry | 3     | "INVALID EXPIRATION DATE - PLEASE RE-ENTER"   | red    | 32776 |
// | ZIP    | 1     | "PLEASE ENTER ZIP CODE" (840) /               | red    | none  |
// |        |       | "PLEASE ENTER POSTAL CODE" (124)              |        |       |
// | ZIP    | 2, 3  | "INVALID ZIP CODE - PLEASE RE-ENTER" (840) /  | red    | none  |
// |        |       | "INVALID POSTAL CODE - PLEASE RE-ENTER" (124) |        |       |
// | all    | 0     | "PLEASE PRESS OK, IF ALL FIELDS ARE CORRECT"  | green  | none  |
//
// The field check runs validators by the control that triggered it:
//
// | trigger | validators                                          |
// |---------|-----------------------------------------------------|
// | 0       | ZIP, expiry, account                                |
// | 3030    | ZIP, expiry, account (the editor: ZIP only)         |
// | 3029    | expiry, account                                     |
// | 3020    | account                                             |
// | other   | none; status "PLEASE PRESS OK, IF ALL FIELDS ..."   |
//
// and gives the first invalid of account, expiry, ZIP (0 when all are
// valid). Trigger 0 shows no row for a failing field; a quiet check shows
// no box.
//
// The number held: a swiped card (or the editor's stored card) is shown
// masked while the form holds its full number; as long as the account edit
// shows that masked text the checks and the stored record use the held
// number. A typed number replaces it.
#include <cstdint>
#include <memory>
#include <string>

#include "QN_TEKRA/controls/BMButton.h"
#include "QN_TEKRA/controls/DescTextCtl.h"
#include "QN_TEKRA/payments/CardFieldChecks.h"
#include "QN_TEKRA/records/payments/GlobalTransLib.h"
#include "QN_TEKRA/records/payments/VisanetTransLib.h"
#include "platform/window/dialog.h"

namespace CardSwiper {
class CCardReaderBase;
class CCardData;
}  // namespace CardSwiper

namespace tekra {

constexpr int kCaptureCCDialog = 3246;
constexpr int kEditStoredCCDialog = 3266;

enum CaptureControl : int {
    kCapLastName = 3024,
    kCapFirstName = 3027,
    kCapStatus = 3143,
    kCapZipLabel = 3260,
    kCapPostalLabel = 3261,
    // The dialog's own ids.
    kCapStatusBox = 3910,
    kCapCardBox = 3911,
    kCapHolderLabel = 3912,
};

constexpr const char kPressOkText[] = "PLEASE PRESS OK, IF ALL FIELDS ARE CORRECT";
constexpr const char kSwipeOrKeyText[] = "SWIPE THE CARD OR MANUALLY ENTER THE ACCOUNT NUMBER";
constexpr const char kNoSwiperText[] = "SWIPER NOT AVAILABLE, PLEASE MANUALLY ENTER INFORMATION";

// A new linked id for a card on file: today's serial day plus
// int(r / 9999.0 * 9999.0 + 1000.0), r the runtime generator's next value
// (seeded once a process).
std::uint32_t DrawStoredCardId();

class CardCaptureForm : public platform::Dialog {
  public:
    CardCaptureForm(int templateId, const char* caption, platform::Wnd* parent);
    ~CardCaptureForm() override;
    CardCaptureForm(const CardCaptureForm&) = delete;
    CardCaptureForm& operator=(const CardCaptureForm&) = delete;

    // 0 United States records, 1 Canadian; the country code 840 or 124.
    int Mode = 0;
    int Country = 840;
    // The five texts of the edits.
    std::string Account, FirstName, LastName, Zip, Expiry;
    // The full number the form holds and the masked text that stands for
    // it in the account edit (both empty when none).
    std::string HeldAccount, HeldShown;
    bool Swiped = false;
    int AccountState = 1, ExpiryState = 1, ZipState = 1;
    // The control that keeps the focus because it was left invalid (0 none).
    int PendingControl = 0;
    // The field the check took the focus back to (0 none): left again
    // unchanged, it lets the focus go, so that Tab always gets on.
    int FocusReturnedTo = 0;
    std::string StatusText = "Please swipe the Credit Card now.";
    StatusColour StatusColor = kStatusRed;

    BaseVISANETTRANS_LIB VisaNetRecord;
    BaseGLOBALTRANS_LIB GatewayRecord;
    std::unique_ptr<CardSwiper::CCardReaderBase> Reader;

    // The field check (tables above); refreshes the status line.
    int ValidateFields(int triggerId, bool quiet);
    // The number the account check uses: the held one while the edit shows
    // it, else the typed text without '-' and '*', trimmed.
    std::string AccountNumber() const;

    platform::LRESULT OnCardSwiped(int kind, const CardSwiper::CCardData* card);
    bool PreTranslateMessage(platform::Message& message) override;

  protected:
    bool OnInitDialog() override;
    void DoDataExchange(platform::DataExchange& exchange) override;

    // What the two dialogs do differently.
    virtual const char* TitleWord() const = 0;
    virtual const char* CancelTip() const = 0;
    virtual const char* OkTip() const = 0;
    // The trigger 3030 runs the ZIP validator alone.
    virtual bool ZipAloneOn3030() const { return false; }
    virtual void OnAccountLeft();
    virtual void OnZipLeft();
    // The trigger of the check after a swipe.
    virtual int SwipeCheckTrigger() const { return kCtlPostal; }

    void ShowStatus();
    // Runs the check quietly with trigger 0 and enables OK by it.
    void UpdateOk();
    // The record of the mode's number, expiry, ZIP and name fields.
    void PutIntoRecord(const char* which, const std::string& text);
    // Selects the control's text and gives it the focus once the move that
    // left it is complete (it becomes the pending control).
    void HoldFocus(int id);
    // The same for a field found invalid as it is left, unless the focus
    // was taken back to it already and it is left again unchanged.
    void HoldFocusOnce(int id);
    // The held field's text selected (an expired date: the caret at its end).
    void SelectHeld(int id);

  private:
    void CheckAccount();
    void CheckExpiry();
    void CheckZip();
    void FilterField(int id);
    void OnFieldLeft(int id);
    void OnFieldEntered(int id);
    void OnExpiryLeft();
    void ReturnFocus(int id);
    // The focus left for Cancel, for a box or another window: no check.
    bool LeftTheForm() const;
    void WriteControlText(int id, const std::string& text);

    bool writingControls_ = false;
    CBMButton okButton_, cancelButton_;
    StringVar statusField_;
    CDescTextCtl statusLine_;
};

// `CCaptureCCDlg`: takes a card and stores it as a card-data record; the
// dialog ends with OK only once the record was added (`ResultId`).
class CCaptureCCDlg : public CardCaptureForm {
  public:
    explicit CCaptureCCDlg(platform::Wnd* parent = nullptr);
    std::uint32_t ResultId = 0;
    // Stores the card: true when the record was added.
    bool StoreCard();

  protected:
    void OnOK() override;
    const char* TitleWord() const override { return "Capture Credit Card"; }
    const char* CancelTip() const override { return "Cancel - Do not add the record"; }
    const char* OkTip() const override { return "OK - Add the record and close the window"; }

  private:
    void PrepareRecord();
};

}  // namespace tekra
