/*
 * Runs the entry dialog for the support-issued Velmor ID and authorization number, and the gate
 * built on it. The constructor declares the controls, and OnInitDialog places them and clears both
 * fields. Each edit change goes through OnCmdMsg to OnEditChange, which strips non-digits and
 * enables Enter only while both fields hold text. RunAccessGate reads the clock before showing the
 * dialog, then checks the entered code against that time and appends one outcome line to the
 * caller's log.
 */
#include "QN_TEKRA/frame/AccessGate.h"

#include <cstdint>

#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/LibraryMessages.h"
#include "QN_TEKRA/records/SupportAccessCode.h"
#include "platform/clock.h"
#include "platform/messagebox.h"

namespace tekra {
namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Every occurrence of each character of `text` that is not a digit taken
// out; true when anything was.
bool RemoveNonDigits(std::string& text) {
    // Each non-digit of the original text removes all its occurrences from the copy. For example,
    // "1a2a" becomes "12" on the first 'a', and the second 'a' finds nothing left. Comparing the
    // copy with the text tells whether anything went.
    std::string copy = text;
    for (const char c : text) {
        if (IsDigit(c)) continue;
        std::string kept;
        for (const char k : copy)
            if (k != c) kept.push_back(k);
        copy = kept;
    }
    if (copy == text) return false;
    text = copy;
    return true;
}

}  // namespace

CEnterFunctionAuthNumDlg::CEnterFunctionAuthNumDlg(platform::Wnd* parent)
    : platform::Dialog(kAccessCodeDialog, CaptionText() + " Initialization", parent) {
    using platform::ControlKind;
    DeclareControl(
        {0, ControlKind::Static,
         "This function requires an authorization code from Norvale Technical Support."});
    DeclareControl({0, ControlKind::Static,
                    "Please call a support representative at " + SupportPhone() +
                        " to obtain the numbers to enter below."});
    platform::ControlDeclaration velmor{kIdcVelmorId, ControlKind::Edit, "", "Velmor ID:"};
    velmor.limit = kVelmorIdLimit;
    DeclareControl(velmor);
    platform::ControlDeclaration number{kIdcAuthNumber, ControlKind::Edit, "",
                                        "Authorization Number:"};
    number.limit = kAuthNumberLimit;
    DeclareControl(number);
    platform::ControlDeclaration enter{platform::IDOK, ControlKind::Button, "&Enter"};
    enter.style = platform::kStyleDefaultButton;
    DeclareControl(enter);
    DeclareControl({platform::IDCANCEL, ControlKind::Button, "&Cancel"});
}

bool CEnterFunctionAuthNumDlg::OnInitDialog() {
    SetWindowText(Caption());
    BringWindowToTop();
    // The template's layout.
    MoveWindow({200, 150, 620, 370});
    const struct {
        std::size_t index;  // in declaration order
        platform::Rect rect;
    } kPlaces[] = {
        {0, {15, 10, 405, 30}},    {1, {15, 35, 405, 70}},    {2, {170, 85, 260, 107}},
        {3, {170, 115, 330, 137}}, {4, {110, 155, 200, 180}}, {5, {215, 155, 305, 180}},
    };
    const auto& controls = ControlsInOrder();
    for (const auto& place : kPlaces)
        if (place.index < controls.size()) controls[place.index]->MoveWindow(place.rect);
    CancelButton.SubclassDlgItem(platform::IDCANCEL, *this);
    EnterButton.SubclassDlgItem(platform::IDOK, *this);
    AuthNumber.clear();
    VelmorId.clear();
    const bool focusFirst = platform::Dialog::OnInitDialog();
    // Enter starts enabled even with both fields empty; the both-non-empty rule applies only from
    // the first edit change.
    EnableDlgItem(platform::IDOK, true);
    return focusFirst;
}

void CEnterFunctionAuthNumDlg::DoDataExchange(platform::DataExchange& exchange) {
    // A text is set only when it differs, so that showing the texts again
    // tells the edits of no change.
    for (const auto& [id, value] : {std::pair<int, std::string*>{kIdcAuthNumber, &AuthNumber},
                                    std::pair<int, std::string*>{kIdcVelmorId, &VelmorId}}) {
        if (exchange.SaveAndValidate()) {
            *value = GetDlgItemText(id);
        } else if (GetDlgItemText(id) != *value) {
            SetDlgItemText(id, *value);
        }
    }
}

bool CEnterFunctionAuthNumDlg::OnCmdMsg(int id, int code) {
    // Only change notices from the two edits are taken; returning true keeps them from the default
    // routing.
    if (code == platform::EN_CHANGE && (id == kIdcAuthNumber || id == kIdcVelmorId)) {
        OnEditChange(id);
        return true;
    }
    return platform::Dialog::OnCmdMsg(id, code);
}

void CEnterFunctionAuthNumDlg::OnEditChange(int id) {
    // Reads both edits, so the enable check below sees the other field's current text too.
    UpdateData(true);
    std::string& text = id == kIdcAuthNumber ? AuthNumber : VelmorId;
    if (RemoveNonDigits(text)) {
        // Showing the filtered text tells of a change again; that pass
        // finds nothing to remove.
        const std::string filtered = text;
        SetDlgItemText(id, filtered);
        if (auto* edit = Item<platform::Edit>(id)) {
            // The caret goes to the end, because replacing the text would otherwise move it.
            const int end = static_cast<int>(filtered.size());
            edit->SetSel(end, end);
        }
        text = filtered;
    }
    EnableDlgItem(platform::IDOK, !AuthNumber.empty() && !VelmorId.empty());
    // Writes the members back; since DoDataExchange sets only differing texts, this raises no
    // further change notice.
    UpdateData(false);
}

AccessOutcome RunAccessGate(std::string& logText) {
    // The time is taken before the dialog opens, so the code is checked against the moment the
    // gate started, not when Enter was pressed.
    const std::int64_t now = static_cast<std::int64_t>(platform::ActiveClock().Now());
    CEnterFunctionAuthNumDlg dialog;
    if (dialog.DoModal() != platform::IDOK) {
        logText += "\tRefused access: VR Authorization Code dialog cancelled.\n";
        return AccessOutcome::Cancelled;
    }
    if (IsValidAccessCode(dialog.VelmorId, dialog.AuthNumber, now)) {
        logText += "\tValid VR Authorization Code.\n";
        return AccessOutcome::Valid;
    }
    // Only a refused code shows a box; a cancel returns silently with just its log line.
    ShowLibraryMessage(kAccessRefusedMessage, platform::MB_OK);
    logText += "\tRefused access: invalid VR Authorization Code.\n";
    return AccessOutcome::Refused;
}

}  // namespace tekra
