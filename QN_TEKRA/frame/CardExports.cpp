// The exports that charge, refund, force and reverse a card: the host's
// inputs checked, the refusals logged, the authorization dialog run (shown,
// or silently), and what the dialog left behind turned into the result.
//
// | export                    | result                                        |
// |---------------------------|-----------------------------------------------|
// | DoAuthorization           | DoAuthorizationLockAmount with lock flag 0    |
// | DoAuthorizationLockAmount | cents authorized, or 0                        |
// | DoRefund                  | cents refunded, or 0                          |
// | CreateRefund              | 1 when the refund was stored (or an unsettled |
// |                           | Canadian charge deleted), -1 when its request |
// |                           | went out and no answer was stored, else 0     |
// | ReverseTransaction        | cents of the reversed transaction, or 0       |
//
// Every refusal gives 0 after its log line. Amounts below 0 are refused at
// the boundary ("... refused: amount %d is below 0").
#include "QN_TEKRA/frame/CardExports.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "QN_TEKRA/cards/AuthorizationDlg.h"
#include "QN_TEKRA/cards/PrintReceipt.h"
#include "QN_TEKRA/cards/RefundVendorCheck.h"
#include "QN_TEKRA/data/Cents.h"
#include "QN_TEKRA/data/LibraryMessages.h"
#include "QN_TEKRA/data/NumberVars.h"
#include "QN_TEKRA/data/SysDate.h"
#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/frame/CCInfo.h"
#include "QN_TEKRA/frame/ExportFrame.h"
#include "QN_TEKRA/frame/HostExports.h"
#include "QN_TEKRA/links/CreditCardAuthorization.h"
#include "QN_TEKRA/payments/MoneyGate.h"
#include "QN_TEKRA/payments/MoneyState.h"
#include "QN_TEKRA/payments/Outbox.h"
#include "QN_TEKRA/payments/RunNotices.h"
#include "QN_TEKRA/payments/TransactionBook.h"
#include "QN_TEKRA/records/payments/CardNumbers.h"
#include "QN_TEKRA/settings/Application.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "QN_TEKRA/settings/SettingsFiles.h"
#include "platform/os/clock.h"
#include "platform/os/export.h"
#include "platform/os/testswitch.h"
#include "platform/window/messagebox.h"

namespace tekra {

constexpr const char kPartialCaption[] = "Partial Authorization Notice";

std::string MoneyText(std::int64_t cents) {
    return DollarVar(static_cast<std::int32_t>(cents)).FormatMoney(1).ToStd();
}

namespace {

std::string Without(const std::string& text, char drop) {
    std::string kept;
    for (char c : text)
        if (c != drop) kept += c;
    return kept;
}

// The host's inputs of a card transaction dialog.
struct DialogInputs {
    std::int32_t amount = 0;
    std::int32_t payOff = 0;
    std::string respParty;
    std::int32_t merchantId = 0;
    std::uint32_t linkedId = 0;
    std::string patientName;
    std::string patientAddress;
    std::string transList;
    std::string practiceAddress;
    std::string zip;
    int hideLater = 0;
};

// Step 7 of a charge: a merchant address that is "Reserved" or blank takes
// the second line of the practice name and address.
void UpdateMerchantAddress(const std::string& practiceAddress, std::int32_t merchantId) {
    if (practiceAddress.empty()) return;
    std::string line;
    const auto first = practiceAddress.find('\n');
    if (first != std::string::npos) {
        const auto second = practiceAddress.find('\n', first + 1);
        if (second != std::string::npos)
            line = practiceAddress.substr(first + 1, second - first - 1);
    }
    PaymentSettings& settings = Settings();
    const std::string address = Trimmed(settings.Merchant.Address.ToStd());
    if (address != "Reserved" && !address.empty()) return;
    line = Trimmed(line);
    settings.SetMerchantAddress(line.c_str());
    const bool plain = merchantId == kDefaultMerchantId;
    settings.SaveSettings(
        plain ? std::string(kPracticeIni) : FormatText("Practice_%d.ini", merchantId),
        plain ? std::string(kMerchantIni) : FormatText("Merchant_%d.ini", merchantId),
        settings.DataPath(), 1, 1);
    WriteVitalLog(FormatText("Practice Address: %s\r\n", practiceAddress.c_str()));
    WriteVitalLog(FormatText("Updating the Merchant Address: %s\r\n", line.c_str()));
}

// A linked id that has a record: the question, the view on Yes.
void AskToView(std::uint32_t id) {
    if (ShowLibraryMessage("Credit Card Transaction already added!\nDo you want to view it now?",
                           platform::MB_YESNO | platform::MB_ICONQUESTION) == platform::IDYES)
        ViewCCTransaction(id, 0);
}

// A sale or refund of `id` whose request went out with no answer stored
// may be on the card: it is not sent again until the operator decides (the
// pending list). True (told, logged) when so.
bool RefusedMayBeOnTheCard(const char* name, int mode, std::uint32_t id) {
    const MoneyState state =
        MoneyStates(HeldMerchantContext(), mode == 1 ? Country::Canada : Country::Us).Of(id);
    const bool refund = state == MoneyState::RefundUnknown || state == MoneyState::RefundSending;
    if (!refund && state != MoneyState::Unknown && state != MoneyState::Sending) return false;
    WriteVitalLog(
        FormatText("%s: LinkedTrans- %u not sent again (%s): it may be on the card, "
                   "waiting for a check\n",
                   name, static_cast<unsigned>(id), MoneyStateName(state)));
    ShowLibraryMessage(CAuthorizationDlg::MayBeOnTheCardText(refund),
                       platform::MB_OK | platform::MB_ICONSTOP);
    return true;
}

// What the host is told of a dialog's sale or refund: the amount, 0 when
// nothing moved, or kSilentSaleMayBeCharged when its request went out and no
// answer was stored (kept, waiting for a check).
std::int32_t DialogResult(const CAuthorizationDlg& dialog) {
    if (dialog.SentUnanswered() && !dialog.RecordAdded) return kSilentSaleMayBeCharged;
    return static_cast<std::int32_t>(dialog.Fields.Cents);
}

// The dialog's inputs that a charge and a refund share.
void SetCommonInputs(CAuthorizationDlg& dialog, int mode, const DialogInputs& in) {
    dialog.Fields.Mode = mode == 1 ? Country::Canada : Country::Us;
    dialog.Fields.Country = static_cast<int>(Settings().GetCountryCode().Value());
    dialog.AccountId = in.respParty;
    dialog.MerchantId = static_cast<std::uint32_t>(in.merchantId);
    dialog.LinkedTransId = in.linkedId;
    dialog.PatientName = in.patientName;
    dialog.PatientAddressText = in.patientAddress;
    dialog.PracticeAddressText = in.practiceAddress;
    dialog.TransList = in.transList;
    std::string zip = Without(Without(Without(in.zip, '-'), ' '), '/');
    dialog.VisaNetRecord.ZipCode = zip.c_str();
    dialog.GatewayRecord.Zip = zip.c_str();
    dialog.Fields.Cents = in.amount;
    dialog.Fields.Amount = CentsText(Cents(in.amount));
}

// The partial approval of a United States charge, after the dialog.
std::int32_t SettlePartialApproval(const DialogInputs& in, const CAuthorizationDlg& dialog,
                                   std::int32_t result) {
    CountryRecord found(0);
    if (!found.FindLinked(in.linkedId)) return result;
    BaseVISANETTRANS_LIB& record = *found.Us();
    if (Trimmed(record.ResponseCode.GetText()) != "10") return result;
    const std::int32_t granted = record.AuthAmt.Cents();
    // The part is owed its reversal until the user keeps it or it is
    // reversed: a run stopped meanwhile leaves it to the next batch run.
    const std::string folder = DataFolderOf(HeldMerchantContext());
    OutboxEntry owed;
    owed.request = OutboxRequest::Reversal;
    owed.country = Country::Us;
    owed.linkedId = in.linkedId;
    owed.cents = granted;
    owed.invoice = record.strInvoiceId.GetText();
    OutboxOwed(folder, owed);
    // A reversal sent without an answer was told as such: no failure box.
    const auto reversalUnknown = [&] {
        const std::optional<OutboxEntry> left = OutboxEntryFor(folder, Country::Us, in.linkedId);
        return left && left->request == OutboxRequest::Reversal && left->state != OutboxState::Owed;
    };
    const std::string approved = MoneyText(granted);
    const std::string requested = dialog.RequestedAmountText.empty()
                                      ? "$" + CentsText(Cents(in.amount))
                                      : dialog.RequestedAmountText;
    const std::string failure = FormatText(
        "The partially authorized transaction for %s for the amount %s was attempted to be "
        "reversed. This transaction failed and cannot be reversed at this time.\r\nPlease "
        "contact Velmor Support for help with this transaction.",
        in.patientName.c_str(), approved.c_str());
    if (Settings().Merchant.PartialAuths.Value()) {
        const int answer = platform::MessageBox(
            FormatText("You have requested an authorization for %s\r\nHowever only %s is "
                       "available for authorization.\r\nDo you want to accept the partial "
                       "amount?",
                       requested.c_str(), approved.c_str()),
            kPartialCaption, platform::MB_YESNO | platform::MB_ICONQUESTION);
        if (answer != platform::IDNO) {
            OutboxResolved(folder, Country::Us, in.linkedId, OutboxRequest::Reversal);
            return result;
        }
        WriteVitalLog(FormatText("The user declined the partial approval of %s; reversing it\n",
                                 approved.c_str()));
        const std::int32_t reversed =
            ReverseTransaction(in.linkedId, in.patientAddress.c_str(), in.practiceAddress.c_str());
        if (reversed != 0) {
            WriteVitalLog(FormatText("Reversal for %d Successful\r\n", reversed));
            return 0;
        }
        if (!reversalUnknown()) platform::MessageBox(failure, kPartialCaption, platform::MB_OK);
        WriteVitalLog(FormatText("Reversal for %d Failed\r\n", 0));
        return granted;
    }
    platform::MessageBox(
        FormatText("You have requested an authorization for %s\r\nHowever only %s is available "
                   "for authorization.\r\nReversing the partial amount.",
                   requested.c_str(), approved.c_str()),
        kPartialCaption, platform::MB_OK);
    const std::int32_t reversed =
        ReverseTransaction(in.linkedId, in.patientAddress.c_str(), in.practiceAddress.c_str());
    if (reversed != 0) {
        WriteVitalLog(FormatText("Reversal for %s Successful\r\n", approved.c_str()));
        return 0;
    }
    if (!reversalUnknown()) platform::MessageBox(failure, kPartialCaption, platform::MB_OK);
    WriteVitalLog(FormatText("Reversal for %s Failed\r\n", approved.c_str()));
    return granted;
}

bool RefuseNegative(const char* name, std::int64_t amount) {
    if (amount >= 0) return false;
    WriteVitalLog(
        FormatText("%s refused: amount %lld is below 0\n", name, static_cast<long long>(amount)));
    return true;
}

bool RefuseCountry(const char* name, int mode) {
    if (mode == 0 || mode == 1) return false;
    WriteVitalLog(FormatText("%s refused: the country code %u has no card transactions\n", name,
                             static_cast<unsigned>(Settings().GetCountryCode().Value())));
    return true;
}

std::int32_t AuthorizationLockAmount(const DialogInputs& in, int lockAmount) {
    static constexpr char kName[] = "DoAuthorizationLockAmount";
    const int mode = Settings().GetCountryMode();
    WriteVitalLog("DoAuthorizationLockAmount Called \n");
    WriteVitalLog(
        FormatText("Params\n*-lDefaultAmount: %d \n*-lPayOffAmount: %d \n*-p_strRespPartyId: %s "
                   "\n*-lMerchantId: %d \n*-lLinkedTransId: %d \n*-p_strPatientName: %s "
                   "\n*-p_strPatientNameAddr: %s \n*-p_strTransList: %s "
                   "\n*-p_strPracticeNameAddr: %s \n*-p_strZipCode: %s \n%s",
                   in.amount, in.payOff, in.respParty.c_str(), in.merchantId,
                   static_cast<int>(in.linkedId), in.patientName.c_str(), in.patientAddress.c_str(),
                   in.transList.c_str(), in.practiceAddress.c_str(), in.zip.c_str(),
                   in.hideLater != 0 ? "*-bHideAuthLater: TRUE\n" : "*-bHideAuthLater: FALSE\n"));
    if (EnterExport(kName, false, 0) == 0) {
        WriteVitalLog("DoAuthorizationLockAmount: the library is not initialised, nothing done\n");
        return 0;
    }
    Settings().MerchantId = in.merchantId;
    WriteVitalLog(FormatText("Authorization Zip Code: %s\n", in.zip.c_str()));
    if (LinkedIdMissing(in.linkedId, "Authorization", "LinkedTransID")) return 0;
    if (RefuseNegative(kName, in.amount) || RefuseNegative(kName, in.payOff)) return 0;
    if (EnterExport(kName, true, in.merchantId) == 0) return 0;
    if (RefuseCountry(kName, mode)) return 0;
    UpdateMerchantAddress(in.practiceAddress, in.merchantId);
    if (RefusedMayBeOnTheCard(kName, mode, in.linkedId)) return kSilentSaleMayBeCharged;
    if (DeletedSettledIdRefused(mode, in.linkedId, kName)) return 0;
    if (LinkedIdExists(mode, in.linkedId)) {
        AskToView(in.linkedId);
        WriteVitalLog(FormatText("DoAuthorization: Transaction Existis with ID: %d\n",
                                 static_cast<int>(in.linkedId)));
        return 0;
    }
    CAuthorizationDlg dialog(HeldMerchantContext());
    SetCommonInputs(dialog, mode, in);
    dialog.Kind = "Sale";
    dialog.AmountLocked = lockAmount != 0;
    dialog.HideAuthLater = in.hideLater != 0;
    dialog.BalanceText = "$" + CentsText(Cents(in.payOff));
    dialog.DoModal();
    const std::int32_t result = DialogResult(dialog);
    if (mode != 0 || result == kSilentSaleMayBeCharged) return result;
    return SettlePartialApproval(in, dialog, result);
}

std::int32_t Refund(const DialogInputs& in) {
    static constexpr char kName[] = "DoRefund";
    if (EnterExport(kName, false, 0) == 0) return 0;
    const int mode = Settings().GetCountryMode();
    if (LinkedIdMissing(in.linkedId, "Refund", "LinkedTransID")) return 0;
    if (RefuseNegative(kName, in.amount)) return 0;
    if (EnterExport(kName, true, in.merchantId) == 0) return 0;
    if (RefuseCountry(kName, mode)) return 0;
    if (RefusedMayBeOnTheCard(kName, mode, in.linkedId)) return kSilentSaleMayBeCharged;
    if (DeletedSettledIdRefused(mode, in.linkedId, kName)) return 0;
    if (LinkedIdExists(mode, in.linkedId)) {
        AskToView(in.linkedId);
        WriteVitalLog(FormatText("DoRefund: Transaction Existis with ID: %d\n",
                                 static_cast<int>(in.linkedId)));
        return 0;
    }
    CAuthorizationDlg dialog(HeldMerchantContext());
    SetCommonInputs(dialog, mode, in);
    dialog.Kind = "Return";
    dialog.RefundUpdate = true;
    dialog.DoModal();
    return DialogResult(dialog);
}

// ---- CreateRefund ----

struct RefundArgs {
    std::uint32_t linkedId = 0;
    std::int32_t amount = 0;
    std::string info;
    std::string respParty;
    std::int32_t merchantId = 0;
    std::uint32_t chargeId = 0;
    std::string patientName;
    std::string patientAddress;
    std::string practiceAddress;
};

void PrintRefundReceipt(int mode, std::uint32_t linkedId) {
    CPrintReceipt receipt;
    receipt.CountryMode = mode;
    receipt.LinkedId = linkedId;
    receipt.Kind = 1;
    receipt.HeldMerchantName = Settings().Merchant.Name.ToStd();
    receipt.SetCopies(static_cast<int>(Settings().GetCopies().Value()));
    receipt.Print();
}

// The refund's own values from the export's arguments; `sequence` the
// merchant's next transaction number.
RefundEntry RefundEntryOf(const RefundArgs& in, const CCInfoLines& lines, std::uint16_t sequence) {
    RefundEntry entry;
    entry.linkedId = in.linkedId;
    entry.amount = Cents(in.amount);
    entry.accountId = in.respParty;
    entry.patientName = in.patientName.empty() ? lines.Line(11) : in.patientName;
    entry.merchantId = in.merchantId;
    entry.sequence = sequence;
    return entry;
}

// A refund takes back no more of its charge than earlier refunds of it
// left: false (logged, told) when it asks for more, or when what is left
// cannot be read. Asked under the charge's lock.
bool WithinTheCharge(Country country, const RefundArgs& in) {
    const std::optional<std::int64_t> left =
        MoneyStates(HeldMerchantContext(), country).RefundableCents(in.chargeId);
    if (left && *left > 0 && in.amount <= *left) return true;
    const std::string told =
        left && *left <= 0
            ? std::string(
                  "Nothing was refunded: nothing of this sale is left to refund (earlier "
                  "refunds of it took it all).")
        : left ? FormatText(
                     "Nothing was refunded: the refund asks for $%s, and only $%s of this "
                     "sale is left to refund (earlier refunds of it took the rest).",
                     CentsText(Cents(in.amount)).c_str(),
                     CentsText(Cents(std::max<std::int64_t>(*left, 0))).c_str())
               : std::string(
                     "Nothing was refunded: what is left to refund of this sale cannot be "
                     "read (see the log).");
    WriteVitalLog(FormatText("***** refund of LinkedTrans- %u refused: %s *****\n",
                             static_cast<unsigned>(in.chargeId), told.c_str()));
    ShowLibraryMessage(told, platform::MB_OK | platform::MB_ICONSTOP);
    return false;
}

// A refund's request goes through `gate`: its charge held and asked under
// its lock, then the refund written down before it goes out: the refund's
// own entry and, on the charge it takes back, a "credit" entry naming it
// (the charge then reads "refund of it sending", later "unknown", and is not
// refunded again meanwhile). False (told) when it may not go, cannot be
// written, or an earlier request of this refund may be on the card.
bool RefundSending(MoneyGate& gate, Country country, const RefundArgs& in) {
    const std::string folder = DataFolderOf(HeldMerchantContext());
    bool read = true;
    const std::optional<OutboxEntry> known = OutboxEntryFor(folder, country, in.linkedId, &read);
    if (!read || known) {
        WriteVitalLog(FormatText(
            "***** FAILED TO Create Refund %d: an earlier request of it may be on the card, or the "
            "journal of requests cannot be read: not sent *****\n",
            static_cast<int>(in.linkedId)));
        if (known)
            ShowLibraryMessage(
                "Not sent: this refund may already be credited: check with the "
                "bank first.",
                platform::MB_OK | platform::MB_ICONSTOP);
        return false;
    }
    if (!gate.HoldLinked(in.chargeId)) return false;
    if (!gate.Ask(MoneyOperation::Refund, in.chargeId).allowed) return false;
    if (!WithinTheCharge(country, in)) return false;
    // The refund's entry claims its linked id across the workstations (the
    // same refund called on another one at this moment is refused); a
    // refund stored under it since it was looked up is not sent again.
    OutboxEntry entry;
    entry.request = OutboxRequest::Refund;
    entry.linkedId = in.linkedId;
    entry.cents = in.amount;
    if (!gate.SendingNew(entry)) return false;
    if (LinkedIdExists(country, in.linkedId)) {
        WriteVitalLog(
            FormatText("ERROR: Create Auto Refund - 1\n Credit Card transaction found "
                       "with the specified ID: %d\n",
                       static_cast<int>(in.linkedId)));
        gate.Unanswered();
        return false;
    }
    OutboxEntry charge;
    charge.request = OutboxRequest::RefundOf;
    charge.country = country;
    charge.linkedId = in.chargeId;
    charge.cents = in.amount;
    charge.invoice = std::to_string(in.linkedId);
    if (OutboxSending(folder, charge)) return true;
    gate.Unanswered();
    return false;
}

// The refund's request is over (`gate` ended as unanswered unless its
// answer came), and the charge's "credit" entry with it: resolved when the
// answer was stored or the request never left (`credited`: the refund is
// stored, credited, and the charge keeps its word of it); else both stay
// unknown (told, logged) and false: the refund may be on the card.
bool RefundEnded(MoneyGate& gate, Country country, const RefundArgs& in, bool credited = false) {
    if (!gate.Ended()) gate.Unanswered();
    const std::string folder = DataFolderOf(HeldMerchantContext());
    if (gate.Outcome() != GateOutcome::Unanswered) {
        if (credited)
            OutboxCredited(folder, country, in.chargeId, in.linkedId);
        else
            OutboxResolved(folder, country, in.chargeId, OutboxRequest::RefundOf);
        return true;
    }
    OutboxUnknown(folder, country, in.chargeId, OutboxRequest::RefundOf);
    ShowLibraryMessage(
        "This refund was sent to the bank and no answer came: the card may have been credited. "
        "Check with the bank before you send it again.",
        platform::MB_OK | platform::MB_ICONWARNING);
    return false;
}

int CreateUsRefund(const RefundArgs& in, const CCInfoLines& lines) {
    CountryRecord charge(0);
    if (!charge.FindLinked(in.chargeId)) {
        WriteVitalLog(FormatText(
            "***** FAILED TO Create Refund, Could Not Find Credit Card Transaction Id:%d\n",
            static_cast<int>(in.chargeId)));
        return 0;
    }
    BaseVISANETTRANS_LIB& from = *charge.Us();
    if (from.CardDataUnreadable()) {
        WriteVitalLog(
            FormatText("***** FAILED TO Create Refund, the card data of Credit Card "
                       "Transaction Id:%d cannot be read on this workstation\n",
                       static_cast<int>(in.chargeId)));
        return 0;
    }
    const TransactionBook book(Country::Us);
    CountryRecord made = book.NewRecord();
    BaseVISANETTRANS_LIB& refund = *made.Us();
    book.FillRefund(from, RefundEntryOf(in, lines, Settings().TakeNextTransID()), refund);

    const int brand = GetCardTypeFromNumber(from.AcctNo);
    CRefundVendorCheck check;
    const platform::CString vendors = check.FetchVendorList();
    if (vendors.IsEmpty()) {
        WriteVitalLog("***** FAILED TO connect to Web Refund Service*******");
        return 0;
    }
    BoxNotices boxes;
    // The refund's gate holds the charge until the refund is stored.
    MoneyGate gate(HeldMerchantContext(), Country::Us, boxes);
    if (CRefundVendorCheck::IsBrandListed(vendors, brand)) {
        CAuthorizationService service(HeldMerchantContext(), boxes);
        service.Fields.Mode = tekra::Country::Us;
        service.Fields.Country = static_cast<int>(Settings().GetCountryCode().Value());
        service.Fields.Cents = in.amount;
        service.Fields.Amount = CentsText(Cents(in.amount));
        service.PatientAddressText = in.patientAddress;
        if (!RefundSending(gate, Country::Us, in)) return 0;
        service.Gate = &gate;
        service.RefundLinkedId = in.linkedId;
        const int refunded = service.SilentCCTransRefund(in.chargeId);
        if (refunded == 0) {
            // A declined refund is answered: nothing was credited. One whose
            // answer never came may be on the card: the host hears so.
            if (service.SendOutcome == GateOutcome::Stored) gate.Stored();
            if (!RefundEnded(gate, Country::Us, in)) return kSilentSaleMayBeCharged;
            return 0;
        }
        refund.AuthCode = service.Fields.AuthNumber.c_str();
        // Approved in part: the refund is what the card was credited.
        if (service.RefundCreditedPart) {
            refund.AuthAmt.SetCents(static_cast<std::int32_t>(*service.RefundCreditedPart));
            refund.SettlAmt.SetCents(static_cast<std::int32_t>(*service.RefundCreditedPart));
        }
        // Credited on line: its void would name its sale (the refund carried
        // the sale's approval values).
        refund.IsOffLine.SetValue(false);
        if (service.Authorization) {
            refund.SequenceNo.SetValue(
                static_cast<std::uint16_t>(service.Authorization->SequenceNumber));
            refund.strResponseText =
                std::string(service.Authorization->Response.ResponseText,
                            strnlen(service.Authorization->Response.ResponseText,
                                    sizeof service.Authorization->Response.ResponseText))
                    .c_str();
        }
    }
    if (refund.Add() == 0) {
        WriteVitalLog(
            FormatText("***** FAILED TO Create Refund, Could Not Add Credit Card Refund Id:%d\n",
                       static_cast<int>(in.linkedId)));
        // A credit the processor gave and the books could not keep stays
        // in the outbox for the operator; the host hears it may be on the
        // card.
        if (gate.Asked()) {
            gate.Unanswered();
            if (!RefundEnded(gate, Country::Us, in)) return kSilentSaleMayBeCharged;
        }
        return 0;
    }
    if (gate.Asked()) {
        gate.Stored();
        RefundEnded(gate, Country::Us, in, true);
    } else {
        // Stored off line: the settlement credits it.
        OutboxCredited(DataFolderOf(HeldMerchantContext()), Country::Us, in.chargeId, in.linkedId);
    }
    refund.UnlockRecord();
    WriteVitalLog(
        FormatText("***** Added BATCH REFUND Transaction Id: %d\n", static_cast<int>(in.linkedId)));
    PrintRefundReceipt(0, in.linkedId);
    return 1;
}

// Locks and rewrites, or deletes, a record; false (logged) when it cannot.
bool LockedChange(CardTransactionRec& record, bool remove, const char* lockLine) {
    if (record.LockRecord() == 0) {
        WriteVitalLog(lockLine);
        return false;
    }
    const int done = remove ? record.Delete() : record.Update();
    record.UnlockRecord();
    return done != 0;
}

bool NeverWentOut(const BaseGLOBALTRANS_LIB& charge) {
    return charge.SettleDate.IsEmpty() && !charge.bAuthorized.Value();
}

// How taking back a Canadian charge that never went out ended.
enum class TakeBack { Deleted, Refused, WentOut };

// A Canadian charge read as never gone out (`charge`, current record of
// `chargeId`) is taken back by its delete: nothing is sent. It is locked and
// read again first, its state read under the lock: one that another
// workstation sent since it was read (its batch run, its silent sale) is
// not deleted with the gateway holding it; it went out (`WentOut`, the lock
// let go, `charge` as it is now) and is refunded as any charge that did.
TakeBack TakeBackUnsent(BaseGLOBALTRANS_LIB& charge, std::uint32_t chargeId) {
    auto refused = [&] {
        WriteVitalLog(
            FormatText("Unsettled and Unauthorized transaction %d could not be "
                       "deleted, no refund made\n",
                       static_cast<int>(chargeId)));
        return TakeBack::Refused;
    };
    // The suite holds the program here to have another workstation send
    // the charge between the first read and the lock.
    platform::TestHold("refund-take-back");
    if (charge.LockRecord() == 0) {
        WriteVitalLog("Cannot Lock the Visanet record\n");
        return refused();
    }
    if (charge.Reread() != 0 || charge.LinkedTransId.Value() != chargeId) {
        charge.UnlockRecord();
        return refused();
    }
    const MoneyState state = MoneyStates(HeldMerchantContext(), Country::Canada).Of(chargeId, true);
    if (!NeverWentOut(charge) || (state != MoneyState::Queued && state != MoneyState::Declined)) {
        charge.UnlockRecord();
        WriteVitalLog(
            FormatText("Transaction %d may have gone out since it was read: not "
                       "deleted, refunded as a charge that went out\n",
                       static_cast<int>(chargeId)));
        return TakeBack::WentOut;
    }
    const int deleted = charge.Delete();
    charge.UnlockRecord();
    if (deleted == 0) return refused();
    WriteVitalLog(
        FormatText("Unsettled and Unauthorized  transaction found, Deleting "
                   "Transaction: %d Ending Create Refund\n",
                   static_cast<int>(chargeId)));
    return TakeBack::Deleted;
}

int CreateCanadianRefund(const RefundArgs& in, const CCInfoLines& lines) {
    WriteVitalLog("Beginning Create Refund: Global\n");
    CountryRecord charge(1);
    if (!charge.FindLinked(in.chargeId)) return 0;
    BaseGLOBALTRANS_LIB& from = *charge.Ca();
    if (NeverWentOut(from)) {
        // A charge that never went out: take it back instead.
        const TakeBack taken = TakeBackUnsent(from, in.chargeId);
        if (taken != TakeBack::WentOut) return taken == TakeBack::Deleted ? 1 : 0;
    }
    if (from.CardDataUnreadable()) {
        WriteVitalLog(
            FormatText("***** FAILED TO Create Refund, the card data of Credit Card "
                       "Transaction Id:%d cannot be read on this workstation\n",
                       static_cast<int>(in.chargeId)));
        return 0;
    }
    // A refund that names no amount takes back what is left of its charge
    // (asked again under the charge's lock before it goes).
    RefundArgs asked = in;
    if (asked.amount == 0) {
        const std::optional<std::int64_t> left =
            MoneyStates(HeldMerchantContext(), Country::Canada).RefundableCents(in.chargeId);
        asked.amount = static_cast<std::int32_t>(left ? std::max<std::int64_t>(*left, 0) : 0);
    }
    const TransactionBook book(Country::Canada);
    CountryRecord made = book.NewRecord();
    BaseGLOBALTRANS_LIB& refund = *made.Ca();
    book.FillRefund(from, RefundEntryOf(asked, lines, Settings().TakeNextTransID()), refund);
    BoxNotices boxes;
    // The Return's gate holds the charge and the refund until the Return is
    // answered; its entry is written before the record is added: no batch
    // run sends it.
    std::optional<MoneyGate> gate(std::in_place, HeldMerchantContext(), Country::Canada, boxes);
    if (!RefundSending(*gate, Country::Canada, asked)) return 0;
    if (refund.Add() == 0) {
        RefundEnded(*gate, Country::Canada, asked);
        WriteVitalLog(
            FormatText("***** FAILED TO Create Refund, Could Not Add Credit Card Refund Id:%d\n",
                       static_cast<int>(in.linkedId)));
        return 0;
    }
    refund.UnlockRecord();
    WriteVitalLog(
        FormatText("***** Added BATCH REFUND Transaction Id: %d\n", static_cast<int>(in.linkedId)));
    CAuthorizationService service(HeldMerchantContext(), boxes);
    service.Fields.Mode = tekra::Country::Canada;
    service.Fields.Country = static_cast<int>(Settings().GetCountryCode().Value());
    service.PatientAddressText = in.patientAddress;
    service.PracticeAddressText = in.practiceAddress;
    service.SendingWrittenByCaller = true;
    service.Gate = &*gate;
    service.ChargeId = in.chargeId;
    const bool done = service.SilentCCTransReversal(std::to_string(in.linkedId), 0) != 0;
    // A Return that may be on the card keeps its record, out of every run;
    // the host hears that it may be on the card.
    const bool answered = RefundEnded(*gate, Country::Canada, asked, done);
    gate.reset();
    if (!answered) return kSilentSaleMayBeCharged;
    // Credited: the Return is stored authorized by its answer and waits for
    // the gateway's next CaptureAll with its charge, which takes both.
    if (done) return 1;
    CountryRecord again(1);
    if (again.FindLinked(in.linkedId))
        LockedChange(again.Record(), true, "Cannot Lock the Visanet record\n");
    WriteVitalLog(
        FormatText("***** FAILED TO Create Refund, Could Not Find Credit Card Transaction Id:%d\n",
                   static_cast<int>(in.chargeId)));
    return 0;
}

// The host's retry of a refund whose request went out with no answer
// stored: told again that it may be on the card (logged, a box), sent
// nothing. True when so.
bool RefundMayBeOnTheCard(int mode, std::uint32_t id) {
    const std::optional<OutboxEntry> known = OutboxEntryFor(
        DataFolderOf(HeldMerchantContext()), mode == 1 ? Country::Canada : Country::Us, id);
    if (!known || known->request != OutboxRequest::Refund) return false;
    WriteVitalLog(
        FormatText("CreateRefund: LinkedTrans- %u not sent again: it may be on the "
                   "card, waiting for a check\n",
                   static_cast<unsigned>(id)));
    ShowLibraryMessage(CAuthorizationDlg::MayBeOnTheCardText(true),
                       platform::MB_OK | platform::MB_ICONSTOP);
    return true;
}

int CreateRefundBody(const RefundArgs& in) {
    WriteVitalLog(FormatText(
        "****  CreateRefund Params  ******\nlLinkedTransId: %lu\nlDefaultAmount: %lu\n"
        "p_strCCInfo: \"%s\"\np_strRespPartyId: \"%s\"\nlMerchantId: %lu\nlCCDataLinkId: %lu\n",
        static_cast<unsigned long>(in.linkedId), static_cast<unsigned long>(in.amount),
        MaskCCInfoForLog(in.info).c_str(), in.respParty.c_str(),
        static_cast<unsigned long>(in.merchantId), static_cast<unsigned long>(in.chargeId)));
    static constexpr char kName[] = "CreateRefund";
    if (EnterLinkedExport(kName, in.linkedId, in.chargeId) == 0) return 0;
    const int mode = Settings().GetCountryMode();
    if (RefuseNegative(kName, in.amount)) return 0;
    if (EnterExport(kName, true, in.merchantId) == 0) return 0;
    if (RefundMayBeOnTheCard(mode, in.linkedId)) return kSilentSaleMayBeCharged;
    if (DeletedSettledIdRefused(mode, in.linkedId, kName)) return 0;
    if (LinkedIdExists(mode, in.linkedId)) {
        WriteVitalLog(
            FormatText("ERROR: Create Auto Refund - 1\n Credit Card transaction found "
                       "with the specified ID: %d\n",
                       static_cast<int>(in.linkedId)));
        return 0;
    }
    const CCInfoLines lines = SplitCCInfo(in.info);
    if (BlankLine(lines.Line(7))) {
        WriteVitalLog(FormatText("Invalid Cardholder ID Code: %s\n", lines.Line(7).c_str()));
        WriteVitalLog("***** FAILED TO ADD BATCH REFUND *****\n");
        return 0;
    }
    if (mode != 0 && mode != 1) return 0;
    // The charge's money state decides whether it may be refunded (a charge
    // not found is the refund's own refusal below). A Canadian charge that
    // never went out is taken back instead: a delete, nothing is sent.
    const MoneyStates states(HeldMerchantContext(), mode == 1 ? Country::Canada : Country::Us);
    if (const MoneyState state = states.Of(in.chargeId); state != MoneyState::None) {
        const bool takenBack =
            mode == 1 && (state == MoneyState::Queued || state == MoneyState::Declined);
        BoxNotices boxes;
        // The refund row's "yes" under a queued refund is the send of that
        // refund itself: a refund naming it as its charge is refused as one
        // naming a sent refund is.
        if (state == MoneyState::RefundQueued) {
            const std::string reason =
                MoneyTable(MoneyOperation::Refund, MoneyState::RefundSettled).reason;
            WriteVitalLog(FormatText("***** %s of LinkedTrans- %u refused (%s): %s *****\n",
                                     MoneyOperationName(MoneyOperation::Refund),
                                     static_cast<unsigned>(in.chargeId), MoneyStateName(state),
                                     reason.c_str()));
            boxes.Notice(reason, std::string(), NoticeIcon::Stop);
            return 0;
        }
        if (!MoneyStates::Judge(takenBack ? MoneyOperation::Delete : MoneyOperation::Refund, state,
                                in.chargeId, &boxes)
                 .allowed)
            return 0;
    }
    if (mode == 0) return CreateUsRefund(in, lines);
    return CreateCanadianRefund(in, lines);
}

}  // namespace

constexpr char kCanadianReversalText[] =
    "Transaction %d was not reversed: nothing was sent to the bank. A Canadian transaction is "
    "voided by deleting it, or taken back by a refund.";

std::int32_t ReverseLinkedTransaction(std::uint32_t id, const std::string& patientAddress,
                                      const char* practiceAddress) {
    const int mode = Settings().GetCountryMode();
    if (mode != 0 && mode != 1) return 0;
    if (!LinkedIdExists(mode, id)) {
        ShowLibraryMessage(
            FormatText("Transaction %d not found. Verify the id is correct", static_cast<int>(id)),
            platform::MB_OK | platform::MB_ICONSTOP);
        return 0;
    }
    if (mode == 1) {
        // The gateway's transactions are voided by their delete, or taken
        // back by a refund: nothing is sent from here.
        WriteVitalLog(
            FormatText("ReverseTransaction: LinkedTrans- %u not reversed: a Canadian "
                       "transaction is voided by its delete\n",
                       static_cast<unsigned>(id)));
        ShowLibraryMessage(FormatText(kCanadianReversalText, static_cast<int>(id)),
                           platform::MB_OK | platform::MB_ICONSTOP);
        return 0;
    }
    BoxNotices boxes;
    CAuthorizationService service(HeldMerchantContext(), boxes);
    service.LinkedTransId = id;
    service.Fields.Mode = tekra::Country::Us;
    service.Fields.Country = static_cast<int>(Settings().GetCountryCode().Value());
    service.Kind = "Return";
    service.Fields.Cents = 0;
    service.Fields.Amount = "0.00";
    service.PatientAddressText = patientAddress;
    if (practiceAddress != nullptr)
        service.PracticeAddressText = practiceAddress;
    else
        service.NoPracticeAddress = true;
    service.PrintVoidReceipt = PrintReversalReceipt;
    if (service.SilentCCTransReversal(std::to_string(id), 1) == 0) return 0;
    return static_cast<std::int32_t>(service.Fields.Cents);
}

}  // namespace tekra

using tekra::HostText;
using tekra::RunExport;

TEKRA_EXPORT int DoAuthorizationLockAmount(
    int lDefaultAmount, int lPayOffAmount, const char* p_strRespPartyId, int lMerchantId,
    std::uint32_t lLinkedTransId, const char* p_strPatientName, const char* p_strPatientNameAddr,
    const char* p_strTransList, const char* p_strPracticeNameAddr, const char* p_strZipCode,
    int bHideAuthLater, int bLockAmount) {
    return RunExport("DoAuthorizationLockAmount", 0, [&] {
        if (!tekra::LibraryLoaded()) return 0;
        tekra::DialogInputs in;
        in.amount = lDefaultAmount;
        in.payOff = lPayOffAmount;
        in.respParty = HostText(p_strRespPartyId);
        in.merchantId = lMerchantId;
        in.linkedId = lLinkedTransId;
        in.patientName = HostText(p_strPatientName);
        in.patientAddress = HostText(p_strPatientNameAddr);
        in.transList = HostText(p_strTransList);
        in.practiceAddress = HostText(p_strPracticeNameAddr);
        in.zip = HostText(p_strZipCode);
        in.hideLater = bHideAuthLater;
        return tekra::AuthorizationLockAmount(in, bLockAmount);
    });
}

TEKRA_EXPORT int DoAuthorization(int lDefaultAmount, int lPayOffAmount,
                                 const char* p_strRespPartyId, int lMerchantId,
                                 std::uint32_t lLinkedTransId, const char* p_strPatientName,
                                 const char* p_strPatientNameAddr, const char* p_strTransList,
                                 const char* p_strPracticeNameAddr, const char* p_strZipCode,
                                 int bHideAuthLater) {
    return RunExport("DoAuthorization", 0, [&] {
        if (!tekra::LibraryLoaded()) return 0;
        tekra::WriteVitalLog("DoAuthorization Called \n");
        return DoAuthorizationLockAmount(lDefaultAmount, lPayOffAmount, p_strRespPartyId,
                                         lMerchantId, lLinkedTransId, p_strPatientName,
                                         p_strPatientNameAddr, p_strTransList,
                                         p_strPracticeNameAddr, p_strZipCode, bHideAuthLater, 0);
    });
}

TEKRA_EXPORT int DoRefund(int lAmount, const char* p_strRespPartyId, int lMerchantId,
                          std::uint32_t lLinkedTransId, const char* p_strPatientName,
                          const char* p_strPatientNameAddr, const char* p_strTransList,
                          const char* p_strPracticeNameAddr, const char* p_strZipCode) {
    return RunExport("DoRefund", 0, [&] {
        if (!tekra::LibraryLoaded()) return 0;
        tekra::DialogInputs in;
        in.amount = lAmount;
        in.respParty = HostText(p_strRespPartyId);
        in.merchantId = lMerchantId;
        in.linkedId = lLinkedTransId;
        in.patientName = HostText(p_strPatientName);
        in.patientAddress = HostText(p_strPatientNameAddr);
        in.transList = HostText(p_strTransList);
        in.practiceAddress = HostText(p_strPracticeNameAddr);
        in.zip = HostText(p_strZipCode);
        return tekra::Refund(in);
    });
}

TEKRA_EXPORT int CreateRefund(std::uint32_t lLinkedTransId, int lDefaultAmount,
                              const char* p_strCCInfo, const char* p_strRespPartyId,
                              int lMerchantId, std::uint32_t lCCDataLinkId,
                              const char* p_strPatientName, int /*unused*/,
                              const char* p_strPatientNameAddr, const char* p_strPracticeNameAddr) {
    return RunExport("CreateRefund", 0, [&] {
        if (!tekra::LibraryLoaded()) return 0;
        tekra::RefundArgs in;
        in.linkedId = lLinkedTransId;
        in.amount = lDefaultAmount;
        in.info = HostText(p_strCCInfo);
        in.respParty = HostText(p_strRespPartyId);
        in.merchantId = lMerchantId;
        in.chargeId = lCCDataLinkId;
        in.patientName = HostText(p_strPatientName);
        in.patientAddress = HostText(p_strPatientNameAddr);
        in.practiceAddress = HostText(p_strPracticeNameAddr);
        return tekra::CreateRefundBody(in);
    });
}

TEKRA_EXPORT int ReverseTransaction(std::uint32_t lLinkedTransId, const char* p_strPatientNameAddr,
                                    const char* p_strPracticeNameAddr) {
    return RunExport("ReverseTransaction", 0, [&]() -> int {
        if (tekra::EnterExport("ReverseTransaction", false, 0) == 0) return 0;
        tekra::WriteVitalLog(
            tekra::FormatText("\tReverseTransaction Params: \n\t\tlLinkedTransId: %lu\n",
                              static_cast<unsigned long>(lLinkedTransId)));
        if (tekra::LinkedIdMissing(lLinkedTransId, "ReverseTransaction")) return 0;
        return tekra::ReverseLinkedTransaction(lLinkedTransId, HostText(p_strPatientNameAddr),
                                               p_strPracticeNameAddr);
    });
}
