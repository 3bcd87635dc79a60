/*
 * Takes one ACH payment from the dialog and sends it: `SubmitUS` builds the RefID and process
 * date, calls the check-verification client's debit or credit, logs the payment and any failure,
 * and stores the result under the ACH registry key. `SubmitCanadian` splits the route into transit
 * and bank numbers and hands the record to `ProcessCanadianACH`. The dialog fills the merchant
 * list from `merchants` in `OnInitDialog`, reselecting the last submission's merchant. `OnOK`
 * submits with the selected merchant and then closes. `ShownFaultText` and `AchRefId` prepare the
 * server's fault text and the reference for the log and the request.
 */
#include "QN_TEKRA/eft/AchTransaction.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/eft/CanadianPaymentFile.h"
#include "platform/os/clock.h"
#include "platform/os/filetimes.h"
#include "platform/os/random.h"
#include "platform/os/registry.h"
#include "platform/window/messagebox.h"
#include "platform/window/window.h"

namespace tekra {

namespace {

using platform::HKEY_CURRENT_USER;

// Upper end of the date picker's range, counted from now.
constexpr std::time_t kDateRangeSeconds = 7776000;  // 90 days

// Empty for code 0 or for a code with no known system text, so callers can fall back to the
// numeric codes.
std::string SystemText(int error) {
    std::string text;
    if (error != 0) platform::KnownSystemErrorText(error, &text);
    return text;
}

// A refusal before anything is written or sent.
int Refuse(const std::string& text) {
    // Every refusal leaves both a log line and "LastErrorMessage", and returns 0, the value
    // `SubmitUS` documents for a refusal.
    WriteVitalLog(text + "\n");
    RecordAchError(text);
    return 0;
}

// The amount field holds dollars as the user typed them (a double, not a count
// of cents), so it keeps its own "%.02f" rather than the toolkit's cents text.
std::string AmountText(double value) {
    // For example 12.5 gives "12.50" and 3 gives "3.00".
    return FormatText("%.02f", value);
}

}  // namespace

// Control characters become '?' before the digit runs are scanned, so a masked run never spans a
// line break.
std::string ShownFaultText(const std::string& fault) {
    std::string shown = fault.substr(0, kShownFaultLength);
    for (char& c : shown) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) c = '?';
    }
    // A run of digits, single blanks or dashes between its groups: five
    // digits or more are masked but the last four.
    for (std::size_t at = 0; at < shown.size();) {
        // A run starts only at a digit; anything else is skipped one character at a time.
        if (!std::isdigit(static_cast<unsigned char>(shown[at]))) {
            ++at;
            continue;
        }
        std::vector<std::size_t> digits;
        std::size_t end = at;
        while (end < shown.size()) {
            if (std::isdigit(static_cast<unsigned char>(shown[end]))) {
                digits.push_back(end++);
            } else if ((shown[end] == ' ' || shown[end] == '-') && end + 1 < shown.size() &&
                       std::isdigit(static_cast<unsigned char>(shown[end + 1]))) {
                ++end;
            } else {
                break;
            }
        }
        // Only digit positions are masked, so the separators stay in place; a run of four digits
        // or fewer is left whole.
        if (digits.size() >= 5)
            for (std::size_t i = 0; i + 4 < digits.size(); ++i) shown[digits[i]] = '*';
        // Resumes after the run. Any trailing separator that did not join is scanned again as an
        // ordinary character.
        at = end;
    }
    return shown;
}

std::string AchRefId(const std::string& id, std::time_t now, int draw) {
    // Draw 0 gives 1000 and draw 5 gives 1005. "%4d" only sets a minimum width, so a large draw
    // prints five digits.
    const int number = static_cast<int>(draw / 9999.0 * 9999.0 + 1000.0);
    return FormatText("%s:%s:%4d", id.c_str(), FormatAchTime("%m%d%Y%H%M%S", now).c_str(), number);
}

ACH_Transaction::ACH_Transaction(platform::Wnd* parent)
    : platform::Dialog(kAchTransactionDialog, "ACH Transaction", parent),
      merchants(LoadAchMerchants()) {
    using platform::ControlKind;
    DeclareControl({kIdcAchMerchant, ControlKind::DropDownList, "", "Merchant"});
    DeclareControl({kIdcAchName, ControlKind::Edit, "", "Name on Check", "", 0, 0, 25});
    DeclareControl(
        {kIdcAchDescription, ControlKind::Edit, "", "Transaction Description", "", 0, 0, 40});
    DeclareControl({kIdcAchAmount, ControlKind::Edit, "", "Amount"});
    DeclareControl({kIdcAchDate, ControlKind::DatePicker, "", "Date"});
    DeclareControl({kIdcAchPersonal, ControlKind::RadioButton, "Personal", "", "Check Type"});
    DeclareControl({kIdcAchBusiness, ControlKind::RadioButton, "Business", "", "Check Type"});
    DeclareControl({kIdcAchChecking, ControlKind::RadioButton, "Checking", "", "Account Type"});
    DeclareControl({kIdcAchSaving, ControlKind::RadioButton, "Saving", "", "Account Type"});
    DeclareControl({platform::IDCANCEL, ControlKind::Button, "&Cancel"});
    DeclareControl(
        {platform::IDOK, ControlKind::Button, "&Submit", "", "", 0, platform::kStyleDefaultButton});
    // Rewrites the amount as "%.02f" whenever the amount box loses focus.
    MapControl(platform::EN_KILLFOCUS, kIdcAchAmount, [this] { ReformatAmount(); });
}

int ACH_Transaction::SubmitCanadian(const std::string& patientName, bool lastPayment) {
    CanadianACHRecord record;
    // Drops the route's first character (the country letter). For "C12345678" the transit number
    // is "12345" and the bank number is "678"; the lengths and digits are checked later by
    // `ValidateCanadianPayment`.
    const std::string numbers = route.substr(1);
    record.transitNumber = numbers.substr(0, 5);
    record.bankNumber = numbers.size() > 5 ? numbers.substr(5) : std::string();
    record.accountNumber = account;
    record.accountName = name;
    record.patientName = patientName;
    record.amount = amount;
    record.lastPayment = lastPayment;
    record.dataFolder = dataFolder;
    // The return reduces the processing result to 1 or 0.
    return ProcessCanadianACH(record) ? 1 : 0;
}

int ACH_Transaction::SubmitUS(int index) {
    // The result is reset before any refusal, so a refused call leaves no earlier submission's
    // status in `result`.
    result = CheckVerify::CheckStatus();
    if (!std::isfinite(amount))
        return Refuse("ACH_SubmitTransaction: the amount is not a number; nothing was sent");
    const int count = static_cast<int>(merchants.size());
    if (index < 0 || index >= count)
        return Refuse(FormatText(
            "ACH_SubmitTransaction: merchant %d is not in the list of %d merchants; nothing was "
            "sent",
            index, count));

    // The index is stored before the key check below, so the dialog reselects this merchant even
    // when the submission is then refused for a missing key.
    platform::RegCreateKey(HKEY_CURRENT_USER, kAchKey);
    const std::uint32_t last = static_cast<std::uint32_t>(index);
    platform::RegSetValue(HKEY_CURRENT_USER, kAchKey, "LastMarchantIndex", platform::REG_DWORD,
                          &last, sizeof last);

    const MERCHANT& merchant = merchants[static_cast<std::size_t>(index)];
    // A Key sealed under a settings key this workstation lacks loads empty.
    if (merchant.Key.empty())
        return Refuse(FormatText(
            "ACH_SubmitTransaction: the key of merchant %d cannot be read on this workstation "
            "(the installation's settings key is missing); nothing was sent",
            index));
    // Reseeded on each submission; `AchRefId` takes the first draw.
    platform::srand(platform::TickCountMs());
    const std::time_t now = platform::ActiveClock().Now();
    const std::string refId = AchRefId(merchant.Id, now, platform::rand());
    // Two-digit year, unlike the RefID's four.
    const std::string processDate = FormatAchTime("%m%d%y", now);
    // Any nonzero flag selects Saving or Business.
    const int accountType = savings != 0 ? CheckVerify::Saving : CheckVerify::Checking;
    const int checkType = business != 0 ? CheckVerify::Business : CheckVerify::Personal;

    CheckVerify::CCheckVerify client;
    // The sign only picks the call. A negative amount is sent as a credit of its absolute value,
    // and anything else, zero included, as a debit.
    const double sent = std::fabs(static_cast<double>(amount));
    const CheckVerify::HRESULT hr =
        amount < 0 ? client.ACHCredit(merchant.Id.c_str(), merchant.Key.c_str(), refId.c_str(),
                                      sent, route.c_str(), account.c_str(), accountType,
                                      name.c_str(), nullptr, nullptr, processDate.c_str(),
                                      checkType, description.c_str(), &result)
                   : client.ACHDebit(merchant.Id.c_str(), merchant.Key.c_str(), refId.c_str(), sent,
                                     route.c_str(), account.c_str(), accountType, name.c_str(),
                                     nullptr, nullptr, processDate.c_str(), checkType,
                                     description.c_str(), &result);
    int code = hr;
    // A generic failure is replaced by the client's own system error code when it has one, so that
    // `SystemText` can find a readable message.
    if (hr == CheckVerify::E_FAIL && client.SystemError() != 0) code = client.SystemError();

    // The log carries the signed amount, so a credit shows as negative here even though the
    // request sent its absolute value.
    WriteVitalLog(FormatText("%s: %s, %s, %.02f, [%s], %s/%s, %d\n",
                             FormatAchTime("%m/%d/%Y %H:%M:%S %z", now).c_str(), name.c_str(),
                             merchant.Id.c_str(), static_cast<double>(amount), refId.c_str(),
                             business != 0 ? "Business" : "Personal",
                             savings != 0 ? "Savings" : "Checking", result.TransID));
    // Either a negative result code or any client error state counts as a failure.
    if (code < 0 || client.ErrorState() != 0) {
        std::string text = SystemText(code);
        // The server's own reason for a fault stands where a system text
        // would, masked.
        if (text.empty() && client.ErrorState() == CheckVerify::SOAPCLIENT_SOAPFAULT)
            text = ShownFaultText(client.FaultString());
        // Without a system text the error is recorded by its codes, so that
        // "LastErrorMessage" never reads as empty after a failure.
        const std::string codes = FormatText("SOAP Error Code=%d, HResult Code=0x%X",
                                             client.ErrorState(), static_cast<unsigned>(code));
        // A SOAP fault records its codes followed by the masked fault; another failure with a
        // system text records that text alone; otherwise only the codes are recorded.
        RecordAchError(text.empty() ? codes
                       : client.ErrorState() == CheckVerify::SOAPCLIENT_SOAPFAULT
                           ? codes + ", " + text
                           : text);
        WriteVitalLog(FormatText("   [ERROR] SOAP Error Code=%d, HResult Code=0x%X, %s\n",
                                 client.ErrorState(), static_cast<unsigned>(code), text.c_str()));
    }

    // Written after failures as well, from whatever `result` holds then.
    const std::string transaction = FormatText(
        "SCode: %d\r\nTrans ID: %d\r\nAuth Code: %s\r\nStatus: %s\r\nMessage: %s", result.Success,
        result.TransID, result.AuthCode.c_str(), result.Status.c_str(), result.Message.c_str());
    // The size includes the terminating NUL.
    if (platform::RegSetValue(HKEY_CURRENT_USER, kAchKey, "LastTransaction", platform::REG_SZ,
                              transaction.c_str(),
                              transaction.size() + 1) != platform::RegStatus::Ok)
        RecordAchError(FormatText("Can't save last transaction info to registry: %s",
                                  SystemText(platform::LastSystemError()).c_str()));
    // The TransID is returned even when the call failed; the result's value then decides what the
    // caller sees.
    return result.TransID;
}

void ACH_Transaction::DoDataExchange(platform::DataExchange& exchange) {
    exchange.Text(kIdcAchName, name);
    exchange.Text(kIdcAchDescription, description);
    if (exchange.SaveAndValidate())
        amount = static_cast<float>(std::strtod(GetDlgItemText(kIdcAchAmount).c_str(), nullptr));
    else
        SetDlgItemText(kIdcAchAmount, AmountText(amount));
    exchange.Date(kIdcAchDate, date);
    // Each radio exchange binds a two-button group to a 0/1 index: Personal/Business to
    // `business`, Checking/Saving to `savings`.
    exchange.Radio(kIdcAchPersonal, business);
    exchange.Radio(kIdcAchChecking, savings);
}

void ACH_Transaction::ReformatAmount() {
    SetDlgItemText(kIdcAchAmount,
                   AmountText(std::strtod(GetDlgItemText(kIdcAchAmount).c_str(), nullptr)));
}

bool ACH_Transaction::OnInitDialog() {
    LayOutInRows();
    const std::time_t now = platform::ActiveClock().Now();
    date = platform::DateValue::FromTime(now);
    // Any nonzero value is normalized to 1 before the base class initializes, so the fields hold
    // only 0 or 1 from here on.
    business = business != 0 ? 1 : 0;
    savings = savings != 0 ? 1 : 0;
    platform::Dialog::OnInitDialog();
    // Applied after the base initialization, so the box shows "%.02f" from the start.
    ReformatAmount();
    if (auto* picker = Item<platform::DateTimeCtrl>(kIdcAchDate))
        picker->SetRange(date, platform::DateValue::FromTime(now + kDateRangeSeconds));
    const int count = static_cast<int>(merchants.size());
    if (auto* list = Item<platform::ItemList>(kIdcAchMerchant)) {
        for (const MERCHANT& merchant : merchants) list->AddString(merchant.Name);
        std::uint32_t type = 0;
        std::vector<unsigned char> data;
        int last = 0;
        if (platform::RegQueryValue(HKEY_CURRENT_USER, kAchKey, "LastMarchantIndex", &type,
                                    &data) == platform::RegStatus::Ok &&
            type == platform::REG_DWORD && data.size() == 4) {
            // The stored DWORD is read as four little-endian bytes; any other type or size leaves
            // the selection at 0.
            const std::uint32_t value = data[0] | (data[1] << 8) | (data[2] << 16) |
                                        (static_cast<std::uint32_t>(data[3]) << 24);
            // An index left over from a longer list falls back to the first merchant.
            if (value < static_cast<std::uint32_t>(count)) last = static_cast<int>(value);
        }
        if (count > 0) list->SetCurSel(last);
    }
    // Without merchants there is nothing to select, so Submit stays disabled.
    EnableDlgItem(platform::IDOK, count > 0);
    return true;
}

void ACH_Transaction::OnOK() {
    // A failed validation keeps the dialog open with nothing sent.
    if (!UpdateData(true)) return;
    auto* list = Item<platform::ItemList>(kIdcAchMerchant);
    const int selected = list != nullptr ? list->GetCurSel() : -1;
    if (selected < 0) return;
    // Disabled before the call, so no second click can start another submission while the request
    // is running.
    EnableDlgItem(platform::IDOK, false);
    platform::WaitCursor wait;
    SubmitUS(selected);
    // Set whatever the submission returned, refusals included.
    submitted = true;
    wait.Restore();
    EndDialog(platform::IDOK);
}

}  // namespace tekra
