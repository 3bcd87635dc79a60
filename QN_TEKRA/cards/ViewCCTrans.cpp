/*
 * A read-only dialog that shows one stored card transaction of the US or Canadian mode. Two tables
 * pair each control id with its label or caption and the dialog member it shows. The constructor
 * declares one control per row, and DoDataExchange binds the same rows, so a new row both adds a
 * control and binds it. OnInitDialog lays out the grid and shows the ZIP or postal label by mode.
 */
#include "QN_TEKRA/cards/ViewCCTrans.h"

#include "QN_TEKRA/data/LibraryContext.h"
#include "platform/window/layout.h"

namespace tekra {
namespace {

// A read-only edit control: its id, the label beside it (empty where the declared layout supplies
// the neighbour, label or caption) and the string member it shows.
struct TextField {
    int id;
    const char* label;
    std::string CViewCCTrans::*member;
};

const TextField kTextFields[] = {
    {3010, "Amount $:", &CViewCCTrans::Amount},
    {3027, "Card Holder Name:", &CViewCCTrans::FirstName},
    {3024, "", &CViewCCTrans::LastName},
    {3020, "Acct #:", &CViewCCTrans::AccountNumber},
    {3029, "Exp Date: (MM/YY)", &CViewCCTrans::Expiry},
    {3030, "", &CViewCCTrans::Zip},
    {3031, "Authorization #:", &CViewCCTrans::AuthNumber},
    {3286, "Trans ID:", &CViewCCTrans::TransId},
    {3137, "Patient:", &CViewCCTrans::Patient},
    {3140, "Merchant ID:", &CViewCCTrans::MerchantId},
    {3139, "Account ID:", &CViewCCTrans::AccountId},
    {3172, "Made On:", &CViewCCTrans::MadeOn},
    {3170, "Settled On:", &CViewCCTrans::SettledOn},
    {3159, "Batch #:", &CViewCCTrans::Batch},
    {3161, "Auth Response:", &CViewCCTrans::Response},
    {3126, "", &CViewCCTrans::Status},
    {3288, "Payment Plan:", &CViewCCTrans::PaymentPlan},
};

// A disabled check box: its id, its caption and the int member whose value it reflects.
struct CheckField {
    int id;
    const char* caption;
    int CViewCCTrans::*member;
};

const CheckField kCheckFields[] = {
    {3035, "Was Authorization Offline?", &CViewCCTrans::Offline},
    {3148, "Card Was Present?", &CViewCCTrans::CardPresent},
    {3152, "Manually Settled", &CViewCCTrans::ManuallySettled},
};

}  // namespace

CViewCCTrans::CViewCCTrans(int mode, platform::Wnd* parent)
    : platform::Dialog(kViewCCTransDialog, AppName() + " " + ProductName() + " " + "Transaction",
                       parent),
      mode_(mode) {
    using platform::ControlKind;
    DeclareControl({kIdcZipLabel, ControlKind::Static, "Zip Code:"});
    DeclareControl({kIdcPostalLabel, ControlKind::Static, "Postal Code:"});
    for (const TextField& f : kTextFields) {
        platform::ControlDeclaration d{f.id, ControlKind::Edit, "", f.label};
        d.style = platform::kStyleReadOnly;
        DeclareControl(d);
    }
    for (const CheckField& f : kCheckFields) {
        platform::ControlDeclaration d{f.id, ControlKind::CheckBox, f.caption};
        d.disabled = true;
        DeclareControl(d);
    }
    DeclareControl(
        {platform::IDOK, ControlKind::Button, "Close", "", "", 0, platform::kStyleDefaultButton});
    // The ZIP or postal code beside its label; the last name and the
    // response's status beside the fields they complete, each named on the
    // screen (the template's one label stands for the pair).
    platform::DeclareLayout(TemplateId(),
                            {.labels = {{kIdcZipLabel, 3030}, {kIdcPostalLabel, 3030}},
                             .beside = {{3024, 3027}, {3126, 3161}},
                             .captions = {{3024, kLastNameCaption}, {3126, kStatusCaption}}});
}

void CViewCCTrans::LayOut() {
    // Every control a cell of its own, so the Close button takes its clicks
    // where it is drawn.
    LayOutInGrid();
}

bool CViewCCTrans::OnInitDialog() {
    LayOut();
    // The Close button is subclassed only while it is not yet attached to a window, so a second
    // initialisation does not attach it again.
    if (!closeButton_.IsWindow()) closeButton_.SubclassDlgItem(platform::IDOK, *this);
    // Both labels are always declared; mode 1 shows the postal one, and any other mode shows the
    // ZIP one.
    const bool postal = mode_ == 1;
    ShowDlgItem(kIdcZipLabel, !postal);
    ShowDlgItem(kIdcPostalLabel, postal);
    return platform::Dialog::OnInitDialog();
}

void CViewCCTrans::DoDataExchange(platform::DataExchange& exchange) {
    // Member pointers pick the field of this dialog, and walking the same tables as the
    // constructor keeps every declared control bound.
    for (const TextField& f : kTextFields) exchange.Text(f.id, this->*f.member);
    for (const CheckField& f : kCheckFields) exchange.Check(f.id, this->*f.member);
}

}  // namespace tekra
