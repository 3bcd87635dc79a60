/*
 * Edits a stored card through the shared capture form: the caller loads the stored values with
 * `SetStoredCard`, the user changes them, and after OK the caller reads `NumberToStore` and the
 * field members.
 */
#include "QN_TEKRA/cards/EditStoredCCDlg.h"

#include "QN_TEKRA/records/payments/CardNumbers.h"
#include "platform/window/messagebox.h"

namespace tekra {

EditStoredCCDlg::EditStoredCCDlg(platform::Wnd* parent)
    : CardCaptureForm(kEditStoredCCDialog, "Credit Card Editing Service Scan Credit Card", parent) {
}

// Call before the dialog opens: `Account` starts equal to the masked text, so an untouched account
// edit keeps using the held number.
void EditStoredCCDlg::SetStoredCard(const std::string& number, const std::string& firstName,
                                    const std::string& lastName, const std::string& zip,
                                    const std::string& expiry) {
    HeldAccount = number;
    HeldShown = MaskCardNumber(number.c_str()).ToStd();
    Account = HeldShown;
    FirstName = firstName;
    LastName = lastName;
    Zip = zip;
    Expiry = expiry;
}

// Example: unchanged masked text gives the held number; "4111-1111" typed gives the cleaned text;
// text with no '-' or '*' is returned as typed.
std::string EditStoredCCDlg::NumberToStore() const {
    if (!HeldAccount.empty() && Account == HeldShown) return HeldAccount;
    if (Account.find_first_of("-*") == std::string::npos) return Account;
    return CleanAccountText(Account);
}

void EditStoredCCDlg::OnZipLeft() {
    // No check while another field still holds the focus.
    if (PendingControl != 0) return;
    if (ValidateFields(kCtlPostal, true) == kCtlPostal) EnableDlgItem(platform::IDOK, false);
}

void EditStoredCCDlg::OnOK() {
    UpdateData(true);
    // Not quiet, so a failing field gets its status row and box before the focus moves to it.
    const int failing = ValidateFields(kCtlPostal, false);
    if (failing != 0) {
        GotoDlgCtrl(failing);
        return;
    }
    // Slashes are dropped so "12/27" is kept as "1227".
    std::string expiry;
    for (char c : Expiry)
        if (c != '/') expiry += c;
    Expiry = expiry;
    EndDialog(platform::IDOK);
}

}  // namespace tekra
