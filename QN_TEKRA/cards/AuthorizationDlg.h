#pragma once
// `CAuthorizationDlg`: the dialog (template 3001) in which a user charges or
// refunds a patient's card. The interactive exports fill its members and run
// it modally. It is a view over the transaction's rules
// (`CAuthorizationService`, AuthorizationService.h: request, answer, record,
// and the silent transactions that run without any dialog): it binds the
// service's inputs to its controls, shows the status line and the answer,
// and turns its buttons, swipes and progress codes into the service's calls.
//
// Controls (maximum lengths are also enforced by the data exchange):
//
// | id   | kind            | caption / label                        | member              | max |
// |------|-----------------|----------------------------------------|---------------------|-----|
// | 3010 | edit            | "Amount $:"                            | Fields.Amount       | 9   |
// | 3024 | edit            | "Card Holder (Last):"                  | LastName            | 15  |
// | 3027 | edit            | "First:"                               | FirstName           | 15  |
// | 3020 | edit            | "Acct #:"                              | Fields.Account      | 19  |
// | 3029 | edit            | "Exp Date:" "(mmyy)"                   | Fields.Expiry       | 4   |
// | 3033 | edit            | "CVD Number:" (label 3904)             | Fields.Cvd          | 4   |
// | 3030 | edit            | "Zip Code:" 3260 / "Postal Code:" 3261 | Fields.Postal       | 10  |
// | 3031 | edit            | "Authorization #:" (label 3253)        | Fields.AuthNumber   | 6   |
// | 3154 | check           | "Print a receipt?"                     | PrintReceipt        |     |
// | 3035 | check           | "Off &Line (no modem)"                 | Fields.OffLine      |     |
// | 3156 | check           | "Place in batch to authorize later?"   | Fields.PlaceInBatch |     |
// | 3148 | check           | "Card is present?"                     | CardPresent (1)     |     |
// | 3301 | check           | "CVD Illegable"                        | CvdIllegible        |     |
// | 3137 | static          | "Name" beside "Patient:"               | PatientName         |     |
// | 3139 | static          | "Acct ID" beside "Account ID:"         | AccountId           |     |
// | 3140 | static          | "Dr/Prac ID" beside "Merchant ID:"     | MerchantIdText      |     |
// | 3145 | static          | "Balance $" (label 3142 "Balance:")    | BalanceText         |     |
// | 3143 | description     | "Please swipe the Credit Card now."    | Fields.StatusText   |     |
//
// The status line is a description text control (CDescTextCtl) bound to a
// copy of Fields.StatusText; it shows it in Fields.StatusColor on the button
// face.
//
// Buttons 3003 "&Submit", 1 "O&K", 2 "&Cancel", 3167 "&Use Last Card",
// 3150 "Preview &Rcpt", 3147 "&Help"; group boxes "Status", "Off Line
// Transactions", "Credit Card Information" and "Transaction Information".
// Labels and boxes that the template leaves without an id have ids of this
// dialog's own (3900-3905).
//
// Field checks: `ValidateFields` reads the controls, runs the checks of
// CardFieldChecks.h from the start control on, keeps the number and expiry
// of the mode's record in step with the fields, and shows the status line.
// While the dialog writes its own controls, their change notifications are
// not acted on.
//
// Checks on leaving a field (amount, account number, expiry, CVD, postal
// code, authorization number; the amount is first rewritten normalised).
// The fields stand in the form in this order, Off Line last:
//
//   amount, account number, expiry, CVD, postal code, authorization #, Off Line
//
// | the focus leaves field F and ...                | then                              |
// |-------------------------------------------------|-----------------------------------|
// | no check is pending                             | F and the fields before it are    |
// |                                                 | checked quietly; when F is the    |
// |                                                 | first to fix, its check is        |
// |                                                 | pending, its text selected and    |
// |                                                 | the focus returns to it (the      |
// |                                                 | authorization # is only selected) |
// | the pending check is of a field after F         | F's check is pending and the      |
// |                                                 | focus returns to F, unchecked     |
// | the pending check is of F or a field before it  | nothing (that field takes the     |
// |                                                 | focus)                            |
// | goes to Cancel, or out of the dialog (a box or  | nothing: no check, no hand-over   |
// | another dialog over it), or a call runs, or an  |                                   |
// | answer was approved or the record written       |                                   |
//
// A field that gets the focus clears its own pending check (Off Line too);
// Off Line losing the focus takes over a pending authorization # check
// (unless the focus goes to the authorization # itself).
// The focus returns only once the move that left the field is complete
// (a posted message), and only when the field is still pending, usable and
// the dialog is the window the user is at; otherwise the pending check is
// dropped. So two failing fields never pull the focus back and forth, and
// a click on Cancel is never swallowed by a check.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QN_TEKRA/controls/BMButton.h"
#include "QN_TEKRA/controls/DescTextCtl.h"
#include "QN_TEKRA/payments/AuthorizationService.h"
#include "QN_TEKRA/payments/MoneyGate.h"
#include "QN_TEKRA/payments/Outbox.h"
#include "platform/window/dialog.h"

namespace CardSwiper {
class CCardReaderBase;
class CCardData;
}  // namespace CardSwiper

namespace tekra {

constexpr int kAuthorizationDialog = 3001;

enum AuthorizationDlgControl : int {
    kIdcSubmit = 3003,
    kIdcLastName = 3024,
    kIdcFirstName = 3027,
    kIdcOffLine = 3035,
    kIdcPatientName = 3137,
    kIdcAccountId = 3139,
    kIdcMerchantId = 3140,
    kIdcBalanceLabel = 3142,
    kIdcStatus = 3143,
    kIdcBalance = 3145,
    kIdcHelp = 3147,
    kIdcCardPresent = 3148,
    kIdcPreviewReceipt = 3150,
    kIdcPrintReceipt = 3154,
    kIdcPlaceInBatch = 3156,
    kIdcUseLastCard = 3167,
    kIdcAuthNumberLabel = 3253,
    kIdcReferenceLabel = 3255,
    kIdcReference = 3265,
    kIdcZipLabel = 3260,
    kIdcPostalLabel = 3261,
    kIdcCvdIllegible = 3301,
    // The dialog's own ids.
    kIdcStatusBox = 3900,
    kIdcOffLineBox = 3901,
    kIdcCardBox = 3902,
    kIdcTransactionBox = 3903,
    kIdcCvdLabel = 3904,
    kIdcExpiryHint = 3905,
};

// Faces of the bitmap buttons: normal, pressed, hover, disabled.
constexpr std::uint32_t kSubmitFaces[4] = {3184, 3188, 3235, 3186};
constexpr std::uint32_t kUseLastCardFaces[4] = {3203, 3207, 3241, 3205};
constexpr std::uint32_t kPreviewFaces[4] = {3197, 3201, 3238, 3199};
// Registers the twelve faces with the library's resources (once).
void AddAuthorizationFaces();

// What the refund vendor service said about a card brand.
struct RefundVendorAnswer {
    bool listed = false;
    // What the status line says when the lookup failed ("" when the
    // service answered with its list).
    std::string errorText;
};

class CAuthorizationDlg : public platform::Dialog,
                          public CAuthorizationService,
                          public LinkObserver {
  public:
    // A dialog for the merchant the process holds when it opens.
    explicit CAuthorizationDlg(platform::Wnd* parent = nullptr);
    // A dialog for `merchant`. Its notices are the library's boxes.
    explicit CAuthorizationDlg(MerchantContext merchant, platform::Wnd* parent = nullptr);
    ~CAuthorizationDlg() override;
    CAuthorizationDlg(const CAuthorizationDlg&) = delete;
    CAuthorizationDlg& operator=(const CAuthorizationDlg&) = delete;

    // What the dialog alone shows and keeps.
    std::string BalanceText;
    int PrintReceipt = 0;
    bool AmountLocked = false;
    // Keeps the final prompt off the status line once an answer is shown.
    bool ResponseShown = false;
    // The field whose check on leaving is pending (0: none).
    int PendingCheck = 0;
    // The field the check took the focus back to (0: none): left again
    // unchanged, it lets the focus go, so that Tab always gets on.
    int FocusReturnedTo = 0;
    // The host's transaction lines (the receipt's treatment table, one line
    // a transaction, columns apart by tabs).
    std::string TransList;
    // The host hides "Place in batch to authorize later?" of a Sale.
    bool HideAuthLater = false;
    // The card reader, made with the dialog.
    std::unique_ptr<CardSwiper::CCardReaderBase> Reader;

    // The request went out and no answer was stored: the transaction is
    // kept, waiting for a check (it may be on the card).
    bool SentUnanswered() const { return sentUnanswered_; }
    // The refusal of a sale (`refund` false) or refund that may already be
    // on the card, in the front desk's words.
    static const char* MayBeOnTheCardText(bool refund);

    // The id of the first control to fix, or 0. Reads the controls first;
    // start 0 runs every check without a text for a failing field, 3031
    // every check with its text, another control id that control and the
    // ones after it. Quiet 0 adds the message boxes and writes the
    // normalised amount back into its field. The status line is refreshed.
    int ValidateFields(int startId, bool quiet) override;
    void CheckAmount();
    void CheckAccountNumber();
    void CheckExpiry();
    void CheckCvd();
    void CheckPostalCode();
    void CheckAuthNumber();

    // Reads the protocol object's response (`ReadAnswer`; nothing without a
    // protocol object). Unless silent, the controls and the status line are
    // refreshed and `AfterInterpretation` runs. Returns the reading.
    ResponseReading InterpretResponse();

    // The amount field's typing filter (EN_CHANGE of 3010): the text keeps
    // what `FilterAmountText` keeps, the caret goes to its end, the cents
    // follow, then `UpdateButtons`.
    void OnAmountChanged();
    // Re-checks the form (from the start with `all`, else from the
    // authorization number) quietly, and enables Submit or OK and Preview
    // Rcpt by the outcome; with `focus` the failing control takes the focus
    // with its text selected.
    void UpdateButtons(bool all = false, bool focus = false);

    // The handlers (message map in the constructor).
    void OnSubmit();
    virtual platform::LRESULT OnAuthProgress(int code);
    platform::LRESULT OnCardSwiped(int kind, const CardSwiper::CCardData* card);
    void OnUseLastCard();
    void OnOffLine();
    void OnPlaceInBatch();
    void OnCardPresent();
    void OnCvdIllegible();
    void OnPreviewReceipt();
    // Input on (the fields a card source or an approval has not fixed, the
    // check boxes, then `UpdateButtons`) or off (every input and Submit).
    void EnableEntry(bool on);

    // The status control shows `Fields.StatusText` in `Fields.StatusColor`.
    void ShowStatus();

    bool OnCmdMsg(int id, int code) override;
    bool PreTranslateMessage(platform::Message& message) override;

    // The link's reports (the dialog makes its links with itself as their
    // observer): progress as `OnAuthProgress`, notices as the library's box.
    void OnLinkProgress(int code) override;
    void OnLinkNotice(const std::string& text, const std::string& caption,
                      NoticeIcon icon) override;

  protected:
    bool OnInitDialog() override;
    void DoDataExchange(platform::DataExchange& exchange) override;
    void OnOK() override;
    void OnCancel() override;
    // The refund vendor service's answer about a card type; the dialog asks
    // once for each account number.
    virtual RefundVendorAnswer LookUpRefundVendor(int cardType);

    // What the dialog does with its controls after an answer was read
    // (enables OK or Cancel, the focus, writes the record on approval); the
    // base changes nothing more.
    virtual void AfterInterpretation(const ResponseReading& reading);

  private:
    // Writes a control's text without acting on its change notification.
    void WriteControlText(int id, const std::string& text);
    void RefreshControls();
    void MapHandlers();
    void LayOut();
    void BindButtons();
    void ArrangeControls();
    // The default button follows the form: OK once it can be used (the
    // record is written or may be), else Submit while it can send.
    void FollowState();
    // After an approval: the number shown masked as on the receipt, the
    // CVD cleared.
    void HideCardData();
    // The typing filters of the other fields.
    void FilterField(int id);
    // The checks on leaving a field, and the focus returning to it.
    void OnFieldFocusLost(int id);
    void OnFieldFocusGained(int id);
    void ReturnFocus(int id);
    // The text of field `id` held for a fix selected (an expired date: the
    // caret at its end).
    void SelectHeld(int id);
    // The dialog is the window the user is at (no box or dialog over it).
    bool UserIsHere() const;
    // The focus-loss checks do nothing now.
    bool FocusChecksOff() const;
    void PrintOrPreviewReceipt(bool preview);
    bool CloseCancelled();
    // Retires the protocol object (deleted once no handler of it runs).
    void DropAuthorization();
    // Leaves a call from the protocol object: the link's own handler is
    // still on the stack, so what was retired goes on the next turn.
    void LeaveLinkCall();

    // Made without a merchant: it takes the one the process holds.
    bool heldMerchant_ = false;
    // True while the dialog writes its own controls.
    bool writingControls_ = false;
    // Depth of calls into the protocol object.
    int inProtocol_ = 0;
    std::vector<std::unique_ptr<CCreditCardAuthorization>> retired_;
    bool usedLastCard_ = false;
    // The sale's request went out and no answer came: it may have been
    // charged, so it is not sent again from this dialog.
    bool sentUnanswered_ = false;
    // The gate of the current attempt's request (MoneyGate.h; none between
    // attempts): the table asked of the new linked id, its entry written
    // "sending" before it goes, its record added and held until the answer
    // is stored or the request is over.
    std::unique_ptr<MoneyGate> gate_;
    // Before a request goes out: refused (told, logged) when the outbox
    // holds one of this transaction already or cannot be read.
    bool MayNotSend();
    // The gate opened for the attempt, up to its send: the table asked, the
    // entry written (refused when another workstation's stands), the record
    // added and held. False (told, logged) when nothing may go.
    bool WriteSending();
    // The attempt is over: with its answer stored the entry goes; a request
    // that left without one stays unknown (the user is told, the log says
    // so); one that never left goes, its record first.
    void SendEnded(bool answerStored);
    // The answer's text on the status line: a passing check leaves it there
    // only while no check has put its own text over it.
    std::string answerStatus_;
    // The vendor answer kept for this account number.
    std::string vendorNumber_;
    RefundVendorAnswer vendorAnswer_;
    CBMButton submitButton_, okButton_, cancelButton_, lastCardButton_, previewButton_, helpButton_;
    // The text the status line is bound to, and the status line.
    StringVar statusField_;
    CDescTextCtl statusLine_;
};

}  // namespace tekra
