/*
 * Builds the authorization help dialog at run time. It declares a group box for charges and one
 * for refunds, one static line per step inside each box, a closing reference line and OK. The
 * window title is put together when the dialog opens, because the dialog is created with an empty
 * caption.
 */
#include "QN_TEKRA/cards/AuthHelpDlg.h"

#include "QN_TEKRA/data/LibraryContext.h"
#include "platform/window/messagebox.h"

namespace tekra {

namespace {

constexpr const char kChargesGroup[] = "Charges (Purchase)";
constexpr const char kRefundsGroup[] = "Refunds (Credits)";

constexpr const char* kChargeLines[] = {
    "1) Swipe the card or manually enter the #",
    "2) Modify the amount if necessary",
    "3) Press the submit button.",
    "4) If \"Off-Line\", enter the authorization #",
    "5) After approval press the \"OK\" button",
};

constexpr const char* kRefundLines[] = {
    "1) Swipe the card or manually enter the #",
    "2) Modify the amount if necessary",
    "3) Press the submit button.",
    "4) After approval press the \"OK\" button",
};

}  // namespace

CAuthHelpDlg::CAuthHelpDlg(platform::Wnd* parent) : platform::Dialog(kAuthHelpDialog, "", parent) {
    using platform::ControlKind;
    int order = 0;
    DeclareControl({kIdcHelpChargesBox, ControlKind::GroupBox, kChargesGroup, "", "", order++});
    // Step ids count up from each group's first id: charges take 3801 to 3805 and refunds 3811 to
    // 3814. A sixth charge line would therefore reach 3806, still short of the refunds box.
    int id = kIdcHelpChargesFirst;
    for (const char* line : kChargeLines) {
        DeclareControl({id++, ControlKind::Static, line, "", kChargesGroup, order++});
    }
    DeclareControl({kIdcHelpRefundsBox, ControlKind::GroupBox, kRefundsGroup, "", "", order++});
    id = kIdcHelpRefundsFirst;
    for (const char* line : kRefundLines) {
        DeclareControl({id++, ControlKind::Static, line, "", kRefundsGroup, order++});
    }
    DeclareControl({kIdcHelpReference, ControlKind::Static,
                    "Refer to the quick reference document for further instructions or technical "
                    "support numbers.",
                    "", "", order++});
    DeclareControl({platform::IDOK, ControlKind::Button, "OK", "", "", order++,
                    platform::kStyleDefaultButton});
    // Read while the form is filled: beside it, never over its status.
    SetPlacement(Placement::BesideOwner);
}

bool CAuthHelpDlg::OnInitDialog() {
    platform::Dialog::OnInitDialog();
    // The title is set after the base init, so it replaces the empty caption the dialog was
    // declared with.
    SetWindowText(AppName() + " " + ProductName() + " Authorization Help");
    return true;
}

}  // namespace tekra
