/*
 * Builds the street address prompt at run time from an edit box and OK and Cancel buttons. The
 * data exchange moves the typed text into StreetAddress, and the caller reads that member after
 * DoModal.
 */
#include "QN_TEKRA/cards/AddressPromptDlg.h"

#include "platform/window/messagebox.h"

namespace tekra {

CAddressPromptDlg::CAddressPromptDlg(platform::Wnd* parent)
    : platform::Dialog(kAddressPromptDialog, "Street Address Required", parent) {
    using platform::ControlKind;
    platform::ControlDeclaration street{kIdcStreetAddress, ControlKind::Edit, "",
                                        "Card Holder Street Address:"};
    // The edit control's own limit and the exchange's MaxChars check both use kStreetAddressMax,
    // so typing stops at the same length the exchange accepts.
    street.limit = kStreetAddressMax;
    DeclareControl(street);
    DeclareControl(
        {platform::IDOK, ControlKind::Button, "OK", "", "", 0, platform::kStyleDefaultButton});
    DeclareControl({platform::IDCANCEL, ControlKind::Button, "Cancel"});
}

void CAddressPromptDlg::DoDataExchange(platform::DataExchange& exchange) {
    exchange.Text(kIdcStreetAddress, StreetAddress);
    exchange.MaxChars(kIdcStreetAddress, StreetAddress, kStreetAddressMax);
}

}  // namespace tekra
