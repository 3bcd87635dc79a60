#pragma once
// `CPendingAuthDlg` (template 3244): the card transactions that wait for
// batch authorization (the queue the batch run sends: the second "BY
// PROVIDER NOT SETTLED" index, read from its lowest key while `bAuthorized`
// is unset). From it the user views one, authorizes one by hand with a
// number obtained by other means (`CManualAuthorizeDlg2`, when the caller
// allows it) or chooses "Send To Bank" (the caller reads `SendToBank` and
// runs the batch dialog). The merchant its maker gives numbers the manual
// authorizations from its counter file.
//
// | id   | control              | tooltip / action                                   |
// |------|----------------------|----------------------------------------------------|
// | 3144 | list (report)        | one row a queued record, item data `LinkedTransId` |
// | 3119 | "View Trans"         | "View the selected transaction"                    |
// | 3171 | "Manually Authorize" | "Manually authorize the selected transaction"      |
// |      |                      | (enabled only with the caller's permission)        |
// | 3173 | "Send To Bank"       | "Start the authorization process with the bank"    |
// |      |                      | (`SendToBank`, closes with OK; first, when sales   |
// |      |                      | wait for a check, asks whether to send them again) |
// | 1    | "Close"              | "Close the window"                                 |
//
// Faces of the painted buttons (normal, pressed, hover, disabled): View
// 3209, 3215, 3242, 3213; Manually Authorize 3218, 3221, 3236, 3264; Send
// To Bank 3226, 3228, 3240, 3227. Close has none.
//
// Columns: "Amount" 60 (right), "Patient Name" 160, "Card Name" 160,
// "Dr ID" 60, "Date" 60, "Time" 60, "Swiped" 60, "Card" the list's width
// (kPendingAuthListWidth) less 620.
//
// | column       | United States record                | Canadian record                 |
// |--------------|-------------------------------------|---------------------------------|
// | Amount       | `AuthAmt` "%.2lf", "-" before when  | `AuthAmt_100` the same, "-"     |
// |              | `Code` is "CR"                      | when `TransType` is "Return"    |
// | Patient Name | `PatientName`                       | the same                        |
// | Card Name    | "%s %s" of `FName`, `LName`         | the same                        |
// | Dr ID        | `ProviderId` "%u"                   | the same                        |
// | Date         | `Date` MM/DD/YY                     | the same                        |
// | Time         | `Time` "%u"                         | the same                        |
// | Swiped       | "N" when `AcctDataSourceCode` 'X'   | "N" when `EntryMode` "MANUAL"   |
// | Card         | brand of `AcctNo`                   | brand of `CardNum`              |
//
// A sale whose batch request went out with no answer stored (it may have
// been charged) shows "SENT - MAY BE CHARGED: " before its patient name; one
// a processor declined (an answer's text stored that is not the text of a
// record written without a call) "DECLINED: ". It
// is sent by no run until it is authorized by hand (with the bank's number)
// or the operator, asked at "Send To Bank", has it sent again. Both ask the
// money table (MoneyState.h) under the record's lock: a record another
// workstation holds (its request may still be on its way) keeps its mark and
// is not authorized by hand ("kSentOnesKept", the table's reason).
//
// Brands by card type: 1 "Visa", 2 "MC", 3 "AmEx", 5 "Disc", 6 "Dine";
// any other is "Unknown" and shows "Unknown credit card account number
// processed in batch report!" once for that row.
//
// `CManualAuthorizeDlg2` (template 3245): the selected transaction, read
// only, with the authorization number (3031, at most 6 characters) to type.
//
// | id   | label                        | member        | from the record            |
// |------|------------------------------|---------------|----------------------------|
// | 3020 | "Acct #:"                    | AccountNumber | `AcctNo` / `CardNum`,      |
// |      |                              |               | masked to its last four    |
// | 3031 | "Authorization #:"           | AuthNumber    | (typed)                    |
// | 3010 | "Amount:"                    | Amount        | "$" and the amount "%.2lf" |
// | 3148 | "Card Was Present?" (check)  | CardPresent   | `CardholderIdCode` not 'N' |
// | 3029 | "Exp Date:"                  | Expiry        | `ExpDate` as "MM/YY"       |
// | 3027 | "Card Holder Name:"          | FirstName     | `FName`                    |
// | 3024 | (beside it) "Last Name:"     | LastName      | `LName`                    |
// | 3035 | "Was Authorization Offline?" | Offline       | never set                  |
// | 3030 | "Zip Code:"                  | Zip           | `ZipCode` / `Zip`          |
// | 3140 | "Merchant ID:"               | MerchantId    | `ProviderId` (MerchantText)|
// | 3137 | "Patient:"                   | Patient       | `PatientName`              |
// | 3139 | "Account ID:"                | AccountId     | `strAccountID`             |
//
// OK with an empty number shows "A valid authorization number must be
// entered." and stays open. Otherwise the record is found and locked; under
// the lock it is read again, and only a record still neither authorized nor
// settled is changed (one that another workstation's batch run authorized
// since the list was filled keeps its processor's answer: "This transaction
// has already been authorized!"). The values written:
//
// | United States      | value             | Canada           | value             |
// |--------------------|-------------------|------------------|-------------------|
// | AuthCode           | the typed number  | ApprovalCode     | the typed number  |
// | strResponseText    | "Manual Auth."    | ResultText       | "Manual Auth."    |
// | bAuthorized        | 1                 | bAuthorized      | 1                 |
// | AuthSourceCode     | 'E'               | IsOffLine        | 1                 |
// | ReturnedACI        | ' '               | TransactionId    | "000000000000000" |
// | ResponseCode       | "  "              | PNRef, Result    | -1                |
// | AVSResultCode      | '0'               | AVSResp          | '0'               |
// | Identifier         | "000000000000000" | ValCode          | four blanks       |
// | ValidationCode     | four blanks       | SequenceNo       | next transaction  |
// | strRefNumber       | twelve blanks     |                  | number            |
// | SequenceNo         | next trans. no.   |                  |                   |
// | IsOffLine          | 1                 |                  |                   |
//
// Log: "***** Transaction for <patient> was manually authorized *****";
// a record that cannot be locked: "Cannot Lock the Visanet record". The
// dialog closes with OK in every case once a number was given (a record
// that could not be changed keeps its row when the list fills again).
#include <cstdint>
#include <functional>
#include <string>

#include "QN_TEKRA/cards/CardTotals.h"
#include "QN_TEKRA/controls/BMButton.h"
#include "QN_TEKRA/payments/MerchantContext.h"
#include "platform/window/dialog.h"

namespace platform {
class ListCtrl;
}

namespace tekra {

constexpr int kPendingAuthDialog = 3244;
constexpr int kManualAuthorizeDialog = 3245;
constexpr int kIdcPendingAuthList = 3144;
constexpr int kIdcPendingAuthView = 3119;
constexpr int kIdcManuallyAuthorize = 3171;
constexpr int kIdcPendingAuthSend = 3173;
constexpr int kIdcManualAccount = 3020;
constexpr int kIdcManualAuthNumber = 3031;
constexpr int kIdcManualAmount = 3010;
constexpr int kIdcManualCardPresent = 3148;
constexpr int kIdcManualExpiry = 3029;
constexpr int kIdcManualFirstName = 3027;
constexpr int kIdcManualLastName = 3024;
constexpr int kIdcManualOffline = 3035;
constexpr int kIdcManualZip = 3030;
constexpr int kIdcManualMerchant = 3140;
constexpr int kIdcManualPatient = 3137;
constexpr int kIdcManualAccountId = 3139;
constexpr int kManualAuthNumberLimit = 6;
constexpr int kPendingAuthListWidth = 820;

constexpr const char kManualAuthorizeWarning[] =
    "WARNING: Manually authorizing charges incorrectly will prevent them from being authorized "
    "and sent to the bank.\nAre you sure you want to manually authorize this transaction?";
constexpr const char kNeedAuthorizationNumber[] = "A valid authorization number must be entered.";
constexpr const char kAlreadyAuthorized[] = "This transaction has already been authorized!";
constexpr const char kManualAuthResponse[] = "Manual Auth.";
constexpr const char kSentNoAnswerMark[] = "SENT - MAY BE CHARGED: ";
// A sale the processor declined (its answer's text stored) waits as the
// others do, marked so that nobody takes it for one never sent.
constexpr const char kDeclinedMark[] = "DECLINED: ";
// The question before "Send To Bank" sends the ones that wait for a check:
// a line for sales and one for refunds (%d count, %s "sale(s)" or
// "refund(s)", %s the money table's words for their state), then the
// question.
constexpr const char kSentOnesWaiting[] =
    "%d %s marked \"SENT - MAY BE CHARGED\" went to the bank and no answer was stored: %s";
constexpr const char kSendSentOnesAgain[] = "\n\nSend them to the bank again now?";
// Those the table did not let go, told the same way (its reason).
constexpr const char kSentOnesKept[] = "%d %s stay marked \"SENT - MAY BE CHARGED\": %s";

// The brand text of a card type in the pending-authorization list; null
// for a type it does not name.
const char* PendingAuthBrandName(int cardType);

class CPendingAuthDlg : public platform::Dialog {
  public:
    // `merchant`'s queue; `mode` 0 United States records, 1 Canadian ones.
    CPendingAuthDlg(const MerchantContext& merchant, int mode, bool allowManualAuthorize,
                    platform::Wnd* parent = nullptr);

    // Shows one transaction (the ViewCCTransaction export); may be empty.
    std::function<void(std::uint32_t linkedId)> ViewTransaction;

    // Set when the user chose Send To Bank.
    std::int32_t SendToBank = 0;
    CardTotals Totals;
    // The brand text of the row last added.
    std::string CardBrand;

    // Fills the list again from the queue.
    void FillList();

  protected:
    bool OnInitDialog() override;

  private:
    platform::ListCtrl* List() const;
    void BindButtons();
    void ViewSelected();
    void ManuallyAuthorize();
    // Asks whether the sales waiting for a check go again; releases them on
    // Yes.
    void ReleaseSentOnesAsked();

    MerchantContext merchant_;
    int mode_;
    std::int32_t allowManual_;
    CBMButton viewButton_, manualButton_, sendButton_, closeButton_;
};

class CManualAuthorizeDlg2 : public platform::Dialog {
  public:
    // A transaction of processor mode `mode`, numbered from `merchant`'s
    // counter.
    CManualAuthorizeDlg2(const MerchantContext& merchant, int mode,
                         platform::Wnd* parent = nullptr);

    std::string AccountNumber, AuthNumber, Amount, Expiry, FirstName, LastName, Zip, MerchantId,
        Patient, AccountId;
    int CardPresent = 0;
    int Offline = 0;
    std::uint32_t LinkedTransId = 0;

    // Fills the members from the transaction `linkedId`; false when there
    // is none.
    bool Fill(std::uint32_t linkedId);

  protected:
    bool OnInitDialog() override;
    void DoDataExchange(platform::DataExchange& exchange) override;
    void OnOK() override;

  private:
    // Writes the manual authorization into the record (see the table).
    void Authorize();

    MerchantContext merchant_;
    int mode_;
    CBMButton okButton_, cancelButton_;
};

}  // namespace tekra
