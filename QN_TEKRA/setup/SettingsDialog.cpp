/*
 * Provides the pieces the settings dialogs share: converting between typed text and the typed
 * settings fields, and a dialog base. The base titles and lays out each screen, can force the
 * receipt choice, and saves the loaded settings files, showing a message and writing a log entry
 * when saving fails.
 */
#include "QN_TEKRA/setup/SettingsDialog.h"

#include <cctype>
#include <climits>

#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/Prompts.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "platform/window/messagebox.h"

namespace tekra {

// Skips leading white space, takes one optional sign, then reads digits up to the first non-digit;
// no digits gives 0. Accumulation stops once the value passes 2147483648, so the int64 never
// overflows. For example, "-2147483648" gives INT32_MIN exactly, "99999999999" gives INT32_MAX,
// and " 42x" gives 42.
std::int32_t DecimalValue(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    std::int64_t value = 0;
    bool saturated = false;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        if (!saturated) {
            value = value * 10 + (text[at] - '0');
            if (value > static_cast<std::int64_t>(INT32_MAX) + 1) saturated = true;
        }
    }
    if (negative) value = -value;
    if (saturated || value > INT32_MAX) return negative ? INT32_MIN : INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

std::string TextOf(const UlongVar& field) {
    return std::to_string(field.Value());
}
std::string TextOf(const UintVar& field) {
    return std::to_string(field.Value());
}
std::string TextOf(const CharVar& field) {
    return field.Value() == '\0' ? std::string() : std::string(1, field.Value());
}
std::string TextOf(const StringVar& field) {
    return field.ToStd();
}

// The parsed int32 is cast to the field's width, so negative values wrap: "-1" stores 4294967295
// here and 65535 in a UintVar.
void StoreText(UlongVar& field, const std::string& text) {
    field.SetValue(static_cast<std::uint32_t>(DecimalValue(text)));
    field.SetStatus(0);
}
void StoreText(UintVar& field, const std::string& text) {
    field.SetValue(static_cast<std::uint16_t>(DecimalValue(text)));
    field.SetStatus(0);
}
// Only the first character is kept; an empty text stores '\0', which TextOf turns back into an
// empty string.
void StoreText(CharVar& field, const std::string& text) {
    field.SetValue(text.empty() ? '\0' : text[0]);
    field.SetStatus(0);
}
void StoreText(StringVar& field, const std::string& text) {
    field = text.c_str();
}

// An empty text counts as blank.
bool IsBlankText(const std::string& text) {
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c))) return false;
    return true;
}

void WarnEmptySslAddress() {
    platform::MessageBox(
        "The SSL Address is empty.\n This is needed to Processes and Authorize transactions and "
        "these cannot be sent without it.\n",
        kApplicationTitle, platform::MB_OK);
    WriteVitalLog("EMPTY SSL ADDRESS");
}

// The title joins the app name, the product name and the what word; for example, "Practice" ends
// it with " Practice Information".
SettingsDialog::SettingsDialog(int templateId, const std::string& what)
    : platform::Dialog(templateId, AppName() + " " + ProductName() + " " + what + " Information") {}

void SettingsDialog::DeclareOkCancel() {
    using platform::ControlKind;
    DeclareControl({platform::IDOK, ControlKind::Button, "OK"});
    DeclareControl({platform::IDCANCEL, ControlKind::Button, "Cancel"});
}

bool SettingsDialog::OnInitDialog() {
    SetWindowText(Caption());
    BringWindowToTop();
    // The template's layout: one control a row, the buttons side by side at
    // the foot.
    LayOutInRows();
    CancelButton.SubclassDlgItem(platform::IDCANCEL, *this);
    OkButton.SubclassDlgItem(platform::IDOK, *this);
    return platform::Dialog::OnInitDialog();
}

// Returns false and changes nothing unless ReceiptOption() is 0. In that case it writes 1 into
// both the merchant receipt field and receipt, in memory only.
bool SettingsDialog::ForceLibraryReceiptChoice(int& receipt) {
    if (ReceiptOption() != 0) return false;
    MerchantSettings& m = Settings().Merchant;
    m.RecieptOpt.SetValue(1);
    m.RecieptOpt.SetStatus(0);
    receipt = 1;
    return true;
}

bool SettingsDialog::SaveAll(const std::string& fileWord) {
    PaymentSettings& settings = Settings();
    // The pair the screen's values were loaded from: another merchant's
    // values never go into the default merchant's files.
    if (settings.SaveLoadedPair(1, 1) != 0) return true;
    platform::MessageBox(
        "Could not Save the changes to the " + fileWord + " file, Please try again later.",
        kServiceCaption, platform::MB_OK);
    WriteVitalLog("Could not Save the changes to the " + fileWord +
                  " file.\nFile Location: " + settings.DataPath() + "\n");
    return false;
}

}  // namespace tekra
