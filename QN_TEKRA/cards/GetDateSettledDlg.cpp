/*
 * Shows two date pickers for a settlement range and keeps them in step with the public `Start` and
 * `End` date variables, which both start as today. `DoDataExchange` converts the variables into
 * picker values before they reach the controls, and converts the picked values back after the
 * controls are read. `OnOK` reads the controls first and closes only when the end is not before
 * the start.
 */
#include "QN_TEKRA/cards/GetDateSettledDlg.h"

#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/LibraryMessages.h"
#include "platform/window/messagebox.h"

namespace tekra {
namespace {

// Splits the stored serial into year, month and day, the form the picker control holds.
platform::DateValue ToPicker(const DateVar& date) {
    const DateParts parts = DateParts::FromSysDate(date);
    return {parts.year, parts.month, parts.day};
}

// `SYSDATE::FromParts` takes day, month, year, the reverse of the picker value's order, so the
// fields are passed back to front.
void FromPicker(const platform::DateValue& value, DateVar& date) {
    date.SetSerial(SYSDATE::FromParts(static_cast<unsigned>(value.day),
                                      static_cast<unsigned>(value.month),
                                      static_cast<unsigned>(value.year)));
}

}  // namespace

CGetDateSettledDlg::CGetDateSettledDlg(platform::Wnd* parent)
    : platform::Dialog(kGetDateSettledDialog,
                       AppName() + " " + ProductName() + " Date Of Settlement", parent) {
    using platform::ControlKind;
    Start.SetDate(SYSDATE::Today());
    End.SetDate(SYSDATE::Today());
    DeclareControl({kIdcSettledStart, ControlKind::DatePicker, "", "Start Date:"});
    DeclareControl({kIdcSettledEnd, ControlKind::DatePicker, "", "End Date:"});
    DeclareControl(
        {platform::IDOK, ControlKind::Button, "OK", "", "", 0, platform::kStyleDefaultButton});
    DeclareControl({platform::IDCANCEL, ControlKind::Button, "Cancel"});
}

bool CGetDateSettledDlg::OnInitDialog() {
    // One picker a row, the buttons side by side at the foot.
    LayOutInRows();
    if (!okButton_.IsWindow()) okButton_.SubclassDlgItem(platform::IDOK, *this);
    if (!cancelButton_.IsWindow()) cancelButton_.SubclassDlgItem(platform::IDCANCEL, *this);
    return platform::Dialog::OnInitDialog();
}

void CGetDateSettledDlg::DoDataExchange(platform::DataExchange& exchange) {
    // On load the picker values are refreshed from `Start` and `End` first, so the controls show
    // whatever the caller set before opening.
    if (!exchange.SaveAndValidate()) {
        start_ = ToPicker(Start);
        end_ = ToPicker(End);
    }
    exchange.Date(kIdcSettledStart, start_);
    exchange.Date(kIdcSettledEnd, end_);
    // On save the picker values were just filled from the controls, so they are copied into
    // `Start` and `End` only after the exchange.
    if (exchange.SaveAndValidate()) {
        FromPicker(start_, Start);
        FromPicker(end_, End);
    }
}

void CGetDateSettledDlg::OnOK() {
    // A failed read leaves the dialog open with nothing changed.
    if (!UpdateData(true)) return;
    // By the picked dates, not the serials, which wrap after 2029.
    if (end_ < start_) {
        ShowLibraryMessage(kSettledDatesOrderText, platform::MB_ICONSTOP);
        return;
    }
    EndDialog(platform::IDOK);
}

}  // namespace tekra
