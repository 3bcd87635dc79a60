/*
 * Two merchant settings dialogs edit fields of Settings().Merchant. The first covers the
 * identification numbers, address, gateway host and partial authorizations; the second covers the
 * online credentials, web address and receipt options. UsMerchantTexts carries twelve
 * identification fields as strings: Load copies them out of the settings, and Store writes them
 * back, either only where they differ or all of them. The first dialog stores only changes and
 * skips saving when nothing changed. The second loads the same twelve into Carried, writes them
 * back whole with its own fields, then always saves. SplitWebAddress turns the typed web address
 * into the two gateway fields.
 */
#include "QN_TEKRA/setup/MerchantInfoDlg.h"

#include <algorithm>
#include <cctype>

#include "QN_TEKRA/settings/PaymentSettings.h"
#include "platform/window/layout.h"
#include "platform/window/messagebox.h"

namespace tekra {
namespace {

using platform::ControlKind;

constexpr const char kIdentification[] = "Merchant Identification";

// One edit of a dialog: control id, label text and length limit, handed as they stand to the
// declaration.
struct EditRow {
    int id;
    const char* label;
    int limit;
};

// Declared in this order. The State edit has no label of its own, and the layout shares City's
// label with it.
constexpr EditRow kUsRows[] = {
    {kIdcBinNumber, "Bin Number:", 0},    {kIdcMerchantId, "Merchant ID:", 0},
    {kIdcSicCode, "SIC Code:", 0},        {kIdcRequestedAci, "Requested ACI:", 0},
    {kIdcAgencyNumber, "Agency #:", 0},   {kIdcChainNumber, "Chain #:", 0},
    {kIdcDbaName, "DBA Name:", 0},        {kIdcMerchantAddress, "Address:", 0},
    {kIdcCity, "City, State:", 0},        {kIdcState, "", 0},
    {kIdcZipCode, "Zip Code:", 0},        {kIdcLocation, "Location:", 0},
    {kIdcTerminalId, "Terminal ID:", 15}, {kIdcSslAddress, "SSL Address", 0},
};

// The limits match the MaxChars checks in the dialog's DoDataExchange.
constexpr EditRow kCredentialRows[] = {
    {kIdcOnlineUser, "User Name: ", 40},
    {kIdcOnlinePassword, "Password:", 40},
    {kIdcMerchantId, "Merchant ID:", 10},
    {kIdcWebAddress, "Web Address:", 100},
};

}  // namespace

// Overwrites all twelve strings from the current merchant settings.
void UsMerchantTexts::Load() {
    const MerchantSettings& m = Settings().Merchant;
    RequestedACI = TextOf(m.RequestedACI);
    AgentBankNumber = TextOf(m.AgentBankNumber);
    AcquirerBIN = TextOf(m.AcquirerBIN);
    AgentChainNumber = TextOf(m.AgentChainNumber);
    CityCode = TextOf(m.CityCode);
    LocationCode = TextOf(m.LocationCode);
    VisaMerchantNumber = TextOf(m.VisaMerchantNumber);
    Name = TextOf(m.Name);
    MerchantCategoryCode = TextOf(m.MerchantCategoryCode);
    State = TextOf(m.State);
    TerminalID = TextOf(m.TerminalID);
    City = TextOf(m.City);
}

bool UsMerchantTexts::Store(bool onlyChanged) {
    MerchantSettings& m = Settings().Merchant;
    bool changed = false;
    // The store call comes before ||, so StoreChanged runs for every field even after an earlier
    // one changed. With onlyChanged false, every field is written and the result is true.
    auto put = [&](auto& field, const std::string& text) {
        if (onlyChanged) {
            changed = StoreChanged(field, text) || changed;
        } else {
            StoreText(field, text);
            changed = true;
        }
    };
    put(m.RequestedACI, RequestedACI);
    put(m.AgentBankNumber, AgentBankNumber);
    put(m.AcquirerBIN, AcquirerBIN);
    put(m.AgentChainNumber, AgentChainNumber);
    put(m.CityCode, CityCode);
    put(m.LocationCode, LocationCode);
    put(m.VisaMerchantNumber, VisaMerchantNumber);
    put(m.Name, Name);
    put(m.MerchantCategoryCode, MerchantCategoryCode);
    put(m.State, State);
    put(m.TerminalID, TerminalID);
    put(m.City, City);
    return changed;
}

WebAddress SplitWebAddress(const std::string& typed) {
    std::string lower = typed;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string address = typed;
    if (std::size_t at = lower.find("http://"); at != std::string::npos) {
        address.erase(at, 7);
    } else if (at = lower.find("https://"); at != std::string::npos) {
        address.erase(at, 8);
    }
    const std::size_t slash = address.find('/');
    // With no slash, the first part is empty and the whole remaining text is the second.
    if (slash == std::string::npos) return {std::string(), address};
    return {address.substr(0, slash), address.substr(slash)};
}

// ---- United States ---------------------------------------------------------

CMerchantInfoDlg::CMerchantInfoDlg() : SettingsDialog(kMerchantInfoDialog, "Merchant") {
    // Each edit of the table is declared inside the identification group, in table order, followed
    // by the check box and OK and Cancel.
    DeclareControl({0, ControlKind::GroupBox, kIdentification});
    for (const EditRow& row : kUsRows) {
        platform::ControlDeclaration edit{row.id, ControlKind::Edit, "", row.label,
                                          kIdentification};
        edit.limit = row.limit;
        DeclareControl(edit);
    }
    DeclareControl({kIdcPartialAuths, ControlKind::CheckBox, "Enable Partial Amount Authorizations",
                    "", kIdentification});
    DeclareOkCancel();
    // "City, State:" names both boxes of its row.
    platform::DeclareLayout(TemplateId(),
                            {.beside = {{kIdcState, kIdcCity}}, .sharedLabels = {kIdcState}});
}

// Settings are copied into the fields before the base initialisation; the partial-authorization
// flag becomes 1 or 0 for the check box.
bool CMerchantInfoDlg::OnInitDialog() {
    Texts.Load();
    const MerchantSettings& m = Settings().Merchant;
    Address = TextOf(m.Address);
    SslAddress = TextOf(m.GatewayHost);
    PartialAuths = m.PartialAuths.Value() ? 1 : 0;
    return SettingsDialog::OnInitDialog();
}

void CMerchantInfoDlg::DoDataExchange(platform::DataExchange& exchange) {
    exchange.Text(kIdcBinNumber, Texts.AcquirerBIN);
    // The Merchant ID edit is bound to the merchant number field, and the Zip Code edit further
    // down to CityCode.
    exchange.Text(kIdcMerchantId, Texts.VisaMerchantNumber);
    exchange.Text(kIdcSicCode, Texts.MerchantCategoryCode);
    exchange.Text(kIdcRequestedAci, Texts.RequestedACI);
    exchange.Text(kIdcAgencyNumber, Texts.AgentBankNumber);
    exchange.Text(kIdcChainNumber, Texts.AgentChainNumber);
    exchange.Text(kIdcDbaName, Texts.Name);
    exchange.Text(kIdcMerchantAddress, Address);
    exchange.Text(kIdcCity, Texts.City);
    exchange.Text(kIdcState, Texts.State);
    exchange.Text(kIdcZipCode, Texts.CityCode);
    exchange.Text(kIdcLocation, Texts.LocationCode);
    exchange.Text(kIdcTerminalId, Texts.TerminalID);
    // 15 characters at most, the same as the edit's declared limit.
    exchange.MaxChars(kIdcTerminalId, Texts.TerminalID, 15);
    exchange.Text(kIdcSslAddress, SslAddress);
    exchange.Check(kIdcPartialAuths, PartialAuths);
}

void CMerchantInfoDlg::OnOK() {
    if (!UpdateData(true)) return;
    MerchantSettings& m = Settings().Merchant;
    // Each later store also runs before ||, so every change is written even after an earlier one.
    bool changed = Texts.Store(true);
    changed = StoreChanged(m.GatewayHost, SslAddress) || changed;
    // An empty SSL address warns and counts as a change, so SaveAll runs even when nothing else
    // differs.
    if (SslAddress.empty()) {
        WarnEmptySslAddress();
        changed = true;
    }
    changed = StoreChanged(m.Address, Address) || changed;
    // Compared as booleans, so any nonzero check state matches a set flag.
    if ((PartialAuths != 0) != m.PartialAuths.Value()) {
        m.PartialAuths.SetValue(PartialAuths != 0);
        changed = true;
    }
    // Closes when nothing changed or the save succeeds; a failed save keeps the dialog open.
    if (!changed || SaveAll("Merchant")) EndDialog(platform::IDOK);
}

// ---- Canada ----------------------------------------------------------------

CMerchantInfoDlgNetIdOpts::CMerchantInfoDlgNetIdOpts()
    : SettingsDialog(kMerchantNetIdDialog, "Merchant") {
    constexpr const char kCredentials[] = "Online Credentials";
    constexpr const char kReceipts[] = "Receipt Options";
    DeclareControl({0, ControlKind::GroupBox, kCredentials});
    for (const EditRow& row : kCredentialRows) {
        platform::ControlDeclaration edit{row.id, ControlKind::Edit, "", row.label, kCredentials};
        edit.limit = row.limit;
        // Only the password edit gets the password style.
        if (row.id == kIdcOnlinePassword) edit.style = platform::kStylePassword;
        DeclareControl(edit);
    }
    DeclareControl({0, ControlKind::GroupBox, kReceipts});
    DeclareControl(
        {kIdcPrintReceipt, ControlKind::RadioButton, "Default to print a receipt", "", kReceipts});
    DeclareControl(
        {kIdcNoReceipt, ControlKind::RadioButton, "Default to not print a receipt", "", kReceipts});
    DeclareControl({kIdcCopies, ControlKind::Edit, "", "Copies: ", kReceipts});
    DeclareOkCancel();
}

bool CMerchantInfoDlgNetIdOpts::OnInitDialog() {
    // Loaded only so that OnOK can write the same twelve fields back unchanged.
    Carried.Load();
    MerchantSettings& m = Settings().Merchant;
    OnlineUser = TextOf(m.OnlineUser);
    OnlinePassword = TextOf(m.OnlinePassword);
    OnlineMerchantId = TextOf(m.OnlineMerchantId);
    // Host and path are shown as one text and OnOK splits it again; "gw.test" and "/api" show as
    // "gw.test/api".
    WebAddressText = TextOf(m.GatewayHost) + TextOf(m.GatewayPath);
    Copies = m.Copies.Value();
    Receipt = m.RecieptOpt.Value();
    // ForceLibraryReceiptChoice may set Receipt; when it returns true, the receipt controls are
    // disabled after the base initialisation.
    const bool receiptFixed = ForceLibraryReceiptChoice(Receipt);
    const bool result = SettingsDialog::OnInitDialog();
    if (receiptFixed) {
        for (int id : {kIdcCopies, kIdcPrintReceipt, kIdcNoReceipt}) EnableDlgItem(id, false);
    }
    return result;
}

void CMerchantInfoDlgNetIdOpts::DoDataExchange(platform::DataExchange& exchange) {
    exchange.Text(kIdcOnlineUser, OnlineUser);
    exchange.MaxChars(kIdcOnlineUser, OnlineUser, 40);
    exchange.Text(kIdcOnlinePassword, OnlinePassword);
    exchange.MaxChars(kIdcOnlinePassword, OnlinePassword, 40);
    exchange.Text(kIdcMerchantId, OnlineMerchantId);
    exchange.MaxChars(kIdcMerchantId, OnlineMerchantId, 10);
    exchange.Text(kIdcWebAddress, WebAddressText);
    exchange.MaxChars(kIdcWebAddress, WebAddressText, 100);
    exchange.Radio(kIdcPrintReceipt, Receipt);
    exchange.Text(kIdcCopies, Copies);
    // A copies count outside 1 to 5 fails the exchange, which stops OnOK before anything is
    // stored.
    exchange.MinMax(kIdcCopies, Copies, 1, 5);
}

void CMerchantInfoDlgNetIdOpts::OnOK() {
    if (!UpdateData(true)) return;
    MerchantSettings& m = Settings().Merchant;
    // Writes the twelve carried fields whether or not they changed.
    Carried.Store(false);
    // MinMax has already held Copies to 1–5, so the narrowing cast keeps the value; each status is
    // reset to 0.
    m.Copies.SetValue(static_cast<std::uint16_t>(Copies));
    m.Copies.SetStatus(0);
    m.RecieptOpt.SetValue(static_cast<std::uint16_t>(Receipt));
    m.RecieptOpt.SetStatus(0);
    const WebAddress web = SplitWebAddress(WebAddressText);
    // Every text field is written unconditionally; a blank host only warns, and the save still
    // runs.
    m.GatewayHost = web.host.c_str();
    m.GatewayPath = web.path.c_str();
    m.OnlineUser = OnlineUser.c_str();
    m.OnlinePassword = OnlinePassword.c_str();
    m.OnlineMerchantId = OnlineMerchantId.c_str();
    if (IsBlankText(web.host)) WarnEmptySslAddress();
    // A failed save keeps the dialog open.
    if (SaveAll("Merchant")) EndDialog(platform::IDOK);
}

}  // namespace tekra
