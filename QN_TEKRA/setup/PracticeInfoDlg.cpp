/*
 * Runs the two practice settings dialogs over the process-wide settings. Each constructor declares
 * its controls, and OnInitDialog copies the settings into a PracticeTexts and the dialog's members
 * before the base initialisation. DoDataExchange ties those members to control ids, and OnOK reads
 * the controls back, writes each field into the settings through the store helpers, then calls
 * SaveAll. The United States dialog writes only fields whose text differs, checks changed currency
 * and country codes, and saves only when something changed. The Canadian dialog exchanges just the
 * two check boxes, then rewrites and saves every field on each OK.
 */
#include "QN_TEKRA/setup/PracticeInfoDlg.h"

#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "platform/window/messagebox.h"

namespace tekra {
namespace {

using platform::ControlKind;

constexpr const char kSite[] = "Site Information";
constexpr const char kOptions[] = "Options";
constexpr const char kAuthorization[] = "Authorization Settings";
constexpr const char kSettlement[] = "Settlement Settings";
constexpr const char kReceipts[] = "Receipt Options";

// One declared control; the rows with id 0 are group boxes, whose text and group are the same
// string.
struct Row {
    int id;
    ControlKind kind;
    const char* text;  // label of an edit, caption of the others
    const char* group;
};

// The live controls of the United States dialog, in the template's order.
constexpr Row kRows[] = {
    {0, ControlKind::GroupBox, kSite, kSite},
    {kIdcIndustryCode, ControlKind::Edit, "Industry Code:", kSite},
    {kIdcDeviceCode, ControlKind::Edit, "Device Code:", kSite},
    {kIdcCurrencyCode, ControlKind::Edit, "Currency Code: ", kSite},
    {kIdcCountryCode, ControlKind::Edit, "Country Code:", kSite},
    {kIdcTimeZone, ControlKind::Edit, "Time Zone Ind:", kSite},
    {kIdcLanguageInd, ControlKind::Edit, "Language Ind:", kSite},
    {kIdcStoreNumber, ControlKind::Edit, "Store #:", kSite},
    {0, ControlKind::GroupBox, kOptions, kOptions},
    {kIdcOnlyLogErrors, ControlKind::CheckBox, "Only Log Errors", kOptions},
    {kIdcReminderOnSwiper, ControlKind::CheckBox,
     "Only display reminder messages on PC's with a swiper", kOptions},
    {0, ControlKind::GroupBox, kAuthorization, kAuthorization},
    {kIdcAuthPhone1, ControlKind::Edit, "Phone 1#:", kAuthorization},
    {kIdcAuthPhone2, ControlKind::Edit, "Phone 2#:", kAuthorization},
    {kIdcRedialAttempts, ControlKind::Edit, "Redial Attempts:", kAuthorization},
    {0, ControlKind::GroupBox, kSettlement, kSettlement},
    {kIdcSettlePhone1, ControlKind::Edit, "Phone 1#:", kSettlement},
    {kIdcSettlePhone2, ControlKind::Edit, "Phone 2#:", kSettlement},
    {kIdcSendAttempts, ControlKind::Edit, "Send Attempts:", kSettlement},
    {kIdcReceiveAttempts, ControlKind::Edit, "Receive Attempts:", kSettlement},
};

// Display text of a phone: rendered in the settings phone format and trimmed of kSpaces, so what
// the edit shows can differ from the own-format text that StorePhone compares against.
std::string PhoneText(const PhoneVar& phone) {
    return Trimmed(phone.FormatStyle(kSettingsPhoneFormat).ToStd(), kSpaces);
}

// Returns whether the field was written. With onlyChanged, the typed text is compared with the
// field rendered in its own format, not the trimmed display text, and only a differing text is
// parsed back. Without onlyChanged, the text is always parsed and counted as a change.
bool StorePhone(PhoneVar& phone, const std::string& text, bool onlyChanged) {
    if (onlyChanged && phone.FormatStyle(phone.PhoneFormat()).ToStd() == text) return false;
    phone.Parse(text.c_str());
    return true;
}

// Any nonzero check state counts as set, and each write resets the status to 0. With onlyChanged,
// an equal value leaves both the value and the status untouched.
bool StoreFlag(BoolVar& flag, int checked, bool onlyChanged) {
    if (onlyChanged && flag.Value() == (checked != 0)) return false;
    flag.SetValue(checked != 0);
    flag.SetStatus(0);
    return true;
}

// With onlyChanged, the result is whatever StoreChanged reports; otherwise the text goes through
// the StoreText overload for the field's type and counts as a change.
template <class Field>
bool Put(Field& field, const std::string& text, bool onlyChanged) {
    if (onlyChanged) return StoreChanged(field, text);
    StoreText(field, text);
    return true;
}

// The fields up to the redial attempts, in the order OK stores them.
bool StoreLeading(const PracticeTexts& t, bool onlyChanged) {
    PracticeSettings& p = Settings().Practice;
    // Each line puts the store call to the left of || so that it still runs once changed is true;
    // with the operands swapped, short-circuiting would skip every later field after the first
    // change.
    bool changed = StorePhone(p.PrimaryAuthPhone, t.PrimaryAuthPhone, onlyChanged);
    changed = StorePhone(p.SecondaryAuthPhone, t.SecondaryAuthPhone, onlyChanged) || changed;
    changed = StorePhone(p.PrimarySettlePhone, t.PrimarySettlePhone, onlyChanged) || changed;
    changed = StorePhone(p.SecondarySettlePhone, t.SecondarySettlePhone, onlyChanged) || changed;
    changed = Put(p.DeviceCode, t.DeviceCode, onlyChanged) || changed;
    changed = Put(p.IndustryCode, t.IndustryCode, onlyChanged) || changed;
    changed = StoreFlag(p.RecordLog, t.RecordLog, onlyChanged) || changed;
    changed = StoreFlag(p.ShowUnsettled, t.ShowUnsettled, onlyChanged) || changed;
    changed = Put(p.RedialAttempts, t.RedialAttempts, onlyChanged) || changed;
    return changed;
}

// The fields after the two codes.
bool StoreTrailing(const PracticeTexts& t, bool onlyChanged) {
    PracticeSettings& p = Settings().Practice;
    bool changed = Put(p.LanguageInd, t.LanguageInd, onlyChanged);
    changed = Put(p.SendAttempts, t.SendAttempts, onlyChanged) || changed;
    changed = Put(p.ReceiveAttempts, t.ReceiveAttempts, onlyChanged) || changed;
    changed = Put(p.StoreNumber, t.StoreNumber, onlyChanged) || changed;
    changed = Put(p.TimeZone, t.TimeZone, onlyChanged) || changed;
    return changed;
}

// A changed currency or country code must be "124" or "840".
bool CodeAccepted(const UintVar& field, const std::string& text, const char* caption,
                  const char* message) {
    // An unchanged text passes whatever its value, so a stored 0 shown as "0" is accepted. The
    // test compares exact strings, so a text " 840" with a leading blank would be refused.
    if (text == TextOf(field) || text == "124" || text == "840") return true;
    platform::MessageBox(message, caption, platform::MB_OK);
    return false;
}

}  // namespace

void PracticeTexts::Load() {
    PracticeSettings& p = Settings().Practice;
    PrimaryAuthPhone = PhoneText(p.PrimaryAuthPhone);
    SecondaryAuthPhone = PhoneText(p.SecondaryAuthPhone);
    PrimarySettlePhone = PhoneText(p.PrimarySettlePhone);
    SecondarySettlePhone = PhoneText(p.SecondarySettlePhone);
    DeviceCode = TextOf(p.DeviceCode);
    IndustryCode = TextOf(p.IndustryCode);
    RedialAttempts = TextOf(p.RedialAttempts);
    CurrencyCode = TextOf(p.CurrencyCode);
    CountryCode = TextOf(p.CountryCode);
    LanguageInd = TextOf(p.LanguageInd);
    SendAttempts = TextOf(p.SendAttempts);
    ReceiveAttempts = TextOf(p.ReceiveAttempts);
    StoreNumber = TextOf(p.StoreNumber);
    TimeZone = TextOf(p.TimeZone);
    // Check boxes exchange ints, so the flags become 1 or 0 here, and StoreFlag turns any nonzero
    // state back into true.
    RecordLog = p.RecordLog.Value() ? 1 : 0;
    ShowUnsettled = p.ShowUnsettled.Value() ? 1 : 0;
}

// ---- United States ---------------------------------------------------------

CPracticeInfoDlg::CPracticeInfoDlg() : SettingsDialog(kPracticeInfoDialog, "Practice") {
    for (const Row& row : kRows) {
        const bool edit = row.kind == ControlKind::Edit;
        // An edit carries its text as the label beside the box, with an empty caption; every other
        // kind carries its text as the caption.
        DeclareControl({row.id, row.kind, edit ? "" : row.text, edit ? row.text : "", row.group});
    }
    DeclareControl({0, ControlKind::GroupBox, kReceipts, "", kReceipts});
    DeclareControl({kIdcPracticePrintReceipt, ControlKind::RadioButton,
                    "Default to print a receipt", "", kReceipts});
    DeclareControl({kIdcPracticeNoReceipt, ControlKind::RadioButton,
                    "Default to not print a receipt", "", kReceipts});
    DeclareControl({kIdcPracticeCopies, ControlKind::Edit, "", "Copies: ", kReceipts});
    DeclareOkCancel();
}

bool CPracticeInfoDlg::OnInitDialog() {
    Texts.Load();
    MerchantSettings& m = Settings().Merchant;
    Copies = m.Copies.Value();
    Receipt = m.RecieptOpt.Value();
    // When ForceLibraryReceiptChoice applies, it has already written 1 into both the merchant
    // settings and Receipt. OK therefore sees no receipt change from that alone, and the forced
    // value reaches the files only if some other field changed.
    const bool receiptFixed = ForceLibraryReceiptChoice(Receipt);
    const bool result = SettingsDialog::OnInitDialog();
    // The three receipt items are greyed only after the base initialisation has laid out the
    // controls, which leaves the forced choice visible but not editable.
    if (receiptFixed) {
        for (int id : {kIdcPracticeCopies, kIdcPracticePrintReceipt, kIdcPracticeNoReceipt})
            EnableDlgItem(id, false);
    }
    return result;
}

void CPracticeInfoDlg::DoDataExchange(platform::DataExchange& exchange) {
    exchange.Text(kIdcIndustryCode, Texts.IndustryCode);
    exchange.Text(kIdcDeviceCode, Texts.DeviceCode);
    exchange.Text(kIdcCurrencyCode, Texts.CurrencyCode);
    exchange.Text(kIdcCountryCode, Texts.CountryCode);
    exchange.Text(kIdcTimeZone, Texts.TimeZone);
    exchange.Text(kIdcLanguageInd, Texts.LanguageInd);
    exchange.Text(kIdcStoreNumber, Texts.StoreNumber);
    exchange.Check(kIdcOnlyLogErrors, Texts.RecordLog);
    exchange.Check(kIdcReminderOnSwiper, Texts.ShowUnsettled);
    exchange.Text(kIdcAuthPhone1, Texts.PrimaryAuthPhone);
    exchange.Text(kIdcAuthPhone2, Texts.SecondaryAuthPhone);
    exchange.Text(kIdcRedialAttempts, Texts.RedialAttempts);
    exchange.Text(kIdcSettlePhone1, Texts.PrimarySettlePhone);
    exchange.Text(kIdcSettlePhone2, Texts.SecondarySettlePhone);
    exchange.Text(kIdcSendAttempts, Texts.SendAttempts);
    exchange.Text(kIdcReceiveAttempts, Texts.ReceiveAttempts);
    // Receipt holds RecieptOpt; the Canadian dialog shows a stored 0 as the print button and any
    // other value as the do-not-print button.
    exchange.Radio(kIdcPracticePrintReceipt, Receipt);
    exchange.Text(kIdcPracticeCopies, Copies);
    // Copies is read as a number and then checked against the range 1 to 5, which keeps the later
    // cast to uint16 lossless.
    exchange.MinMax(kIdcPracticeCopies, Copies, 1, 5);
}

void CPracticeInfoDlg::OnOK() {
    // A failed read leaves the dialog open with nothing stored.
    if (!UpdateData(true)) return;
    PaymentSettings& s = Settings();
    // The leading fields are written before the codes are checked. A refused code therefore
    // returns with those fields already changed in the in-memory settings but not yet saved.
    bool changed = StoreLeading(Texts, true);
    // The currency code is checked and stored before the country code, so a refused country code
    // leaves a new currency code in memory.
    if (!CodeAccepted(s.Practice.CurrencyCode, Texts.CurrencyCode, "Currency Code Error",
                      "The Currency code is invalid\nPlease re-enter the currancy code"))
        return;
    changed = StoreChanged(s.Practice.CurrencyCode, Texts.CurrencyCode) || changed;
    if (!CodeAccepted(s.Practice.CountryCode, Texts.CountryCode, "Country Code Error",
                      "The Country code is invalid\nPlease re-enter the currancy code"))
        return;
    changed = StoreChanged(s.Practice.CountryCode, Texts.CountryCode) || changed;
    changed = StoreTrailing(Texts, true) || changed;
    // Copies and the receipt choice live in the merchant settings but go out through the same
    // SaveAll call. Each is written, with its status reset, only when its value differs.
    if (s.Merchant.Copies.Value() != Copies) {
        s.Merchant.Copies.SetValue(static_cast<std::uint16_t>(Copies));
        s.Merchant.Copies.SetStatus(0);
        changed = true;
    }
    if (s.Merchant.RecieptOpt.Value() != Receipt) {
        s.Merchant.RecieptOpt.SetValue(static_cast<std::uint16_t>(Receipt));
        s.Merchant.RecieptOpt.SetStatus(0);
        changed = true;
    }
    // The files the library loaded, whatever their names.
    if (changed && !SaveAll("Practice")) return;
    EndDialog(platform::IDOK);
}

// ---- Canada ----------------------------------------------------------------

CPracticeInfoDlgOptsOnly::CPracticeInfoDlgOptsOnly()
    : SettingsDialog(kPracticeOptionsDialog, "Practice") {
    DeclareControl({0, ControlKind::GroupBox, kOptions, "", kOptions});
    DeclareControl({kIdcOnlyLogErrors, ControlKind::CheckBox, "Only Log Errors", "", kOptions});
    DeclareControl({kIdcReminderOnSwiper, ControlKind::CheckBox,
                    "Only display reminder messages on PC's with a swiper", "", kOptions});
    // Part of the layout, not read: shown greyed with the merchant's
    // receipt choice, which this screen does not change.
    DeclareControl({0, ControlKind::GroupBox, kReceipts, "", kReceipts});
    DeclareControl({kIdcPracticePrintReceipt, ControlKind::RadioButton,
                    "Default to print a receipt", "", kReceipts});
    DeclareControl({kIdcPracticeNoReceipt, ControlKind::RadioButton,
                    "Default to not print a receipt", "", kReceipts});
    DeclareControl({kIdcPracticeCopies, ControlKind::Edit, "", "Copies: ", kReceipts});
    DeclareOkCancel();
}

bool CPracticeInfoDlgOptsOnly::OnInitDialog() {
    Texts.Load();
    const bool result = SettingsDialog::OnInitDialog();
    // Only the check boxes are exchanged, so the receipt choice is set by hand: a stored 0 checks
    // the print button, and any other value checks the do-not-print button.
    const bool print = Settings().Merchant.RecieptOpt.Value() == 0;
    CheckDlgButton(print ? kIdcPracticePrintReceipt : kIdcPracticeNoReceipt, platform::BST_CHECKED);
    for (int id : {kIdcPracticeCopies, kIdcPracticePrintReceipt, kIdcPracticeNoReceipt})
        EnableDlgItem(id, false);
    return result;
}

void CPracticeInfoDlgOptsOnly::DoDataExchange(platform::DataExchange& exchange) {
    exchange.Check(kIdcOnlyLogErrors, Texts.RecordLog);
    exchange.Check(kIdcReminderOnSwiper, Texts.ShowUnsettled);
}

void CPracticeInfoDlgOptsOnly::OnOK() {
    if (!UpdateData(true)) return;
    PracticeSettings& p = Settings().Practice;
    // Every field is written whether or not it changed, including the hidden ones taken from the
    // texts Load read, so they pass back through StoreText. Neither currency nor country code is
    // checked here, and the save runs on every OK.
    StoreLeading(Texts, false);
    StoreText(p.CurrencyCode, Texts.CurrencyCode);
    StoreText(p.CountryCode, Texts.CountryCode);
    StoreTrailing(Texts, false);
    if (SaveAll("Practice")) EndDialog(platform::IDOK);
}

}  // namespace tekra
