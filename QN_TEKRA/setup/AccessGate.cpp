/*
 * Guards the merchant settings behind a support authorization code and slows down repeated wrong
 * codes across processes on the workstation. RunAccessGate builds the entry dialog and gives it a
 * CheckCode callback; the dialog filters both edits to digits and calls that callback at Enter.
 * The callback runs CheckCountedAccessCode. Under a machine-wide registry lock, that function
 * reads the failure count and last failure time, refuses during a wait from AccessWaitAfter, and
 * writes the raised count before it checks the code, clearing the count on success. The callback's
 * answer tells the dialog whether to stay open, close with IDOK or end with IDABORT.
 */
#include "QN_TEKRA/setup/AccessGate.h"

#include <cstdint>
#include <vector>

#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/LibraryMessages.h"
#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/records/cardkeys/SupportAccessCode.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "platform/os/clock.h"
#include "platform/os/registry.h"
#include "platform/window/messagebox.h"

namespace tekra {
namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Every occurrence of each character of `text` that is not a digit taken
// out; true when anything was.
bool RemoveNonDigits(std::string& text) {
    // Works on a copy so the loop keeps reading the unchanged text. Each non-digit found strips
    // all its occurrences, so a repeated one finds nothing left to remove. Example: "1-2-3" gives
    // "123" and true; "123" gives false and leaves the text as is.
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

// The wrong codes in a row on this workstation and when the last was typed.
struct AccessFailures {
    int count = 0;
    // 0 when no time is stored or the stored text was not accepted, which makes any wait already
    // over.
    std::int64_t last = 0;
};

AccessFailures ReadAccessFailures() {
    AccessFailures failures;
    std::uint32_t type = 0;
    std::vector<unsigned char> data;
    // The count is taken only from a 4-byte REG_DWORD, read little-endian; anything else leaves 0.
    // Values above one million are clamped so the int cannot overflow, here or in the + 1 of
    // CheckCountedAccessCode.
    if (platform::RegQueryValue(platform::HKEY_LOCAL_MACHINE, kSettingsRegistryKey,
                                kAccessFailuresValue, &type, &data) == platform::RegStatus::Ok &&
        type == platform::REG_DWORD && data.size() == 4) {
        const std::uint32_t count =
            static_cast<std::uint32_t>(data[0]) | static_cast<std::uint32_t>(data[1]) << 8 |
            static_cast<std::uint32_t>(data[2]) << 16 | static_cast<std::uint32_t>(data[3]) << 24;
        failures.count = count > 1000000 ? 1000000 : static_cast<int>(count);
    }
    const std::string last = platform::RegQueryString(
        platform::HKEY_LOCAL_MACHINE, kSettingsRegistryKey, kAccessLastFailureValue);
    // Only 1 to 18 decimal digits are taken, which always fits a 64-bit integer, so stoll cannot
    // throw; an empty, signed or longer text leaves last at 0.
    if (!last.empty() && last.size() < 19 &&
        last.find_first_not_of("0123456789") == std::string::npos)
        failures.last = std::stoll(last);
    return failures;
}

bool StoreAccessFailures(const AccessFailures& failures) {
    const platform::Hive hive = platform::HKEY_LOCAL_MACHINE;
    // The result is ignored: if the key is still missing, the writes below fail and report it.
    platform::RegCreateKey(hive, kSettingsRegistryKey);
    const std::uint32_t count = static_cast<std::uint32_t>(failures.count);
    const unsigned char data[4] = {
        static_cast<unsigned char>(count), static_cast<unsigned char>(count >> 8),
        static_cast<unsigned char>(count >> 16), static_cast<unsigned char>(count >> 24)};
    const std::string last = std::to_string(failures.last);
    // True only when both values are written, and the time is not written once the count fails;
    // the size given for the REG_SZ text includes its terminating NUL.
    return platform::RegSetValue(hive, kSettingsRegistryKey, kAccessFailuresValue,
                                 platform::REG_DWORD, data,
                                 sizeof data) == platform::RegStatus::Ok &&
           platform::RegSetValue(hive, kSettingsRegistryKey, kAccessLastFailureValue,
                                 platform::REG_SZ, last.c_str(),
                                 last.size() + 1) == platform::RegStatus::Ok;
}

// Seconds until the next code is taken; 0 when it is taken now.
std::int64_t SecondsToWait(const AccessFailures& failures, std::int64_t now) {
    const std::int64_t wait = AccessWaitAfter(failures.count);
    if (wait == 0) return 0;
    // A last failure later than now counts as just made, so the full wait applies. Example: 5
    // failures give a 120 s wait; with last at 1000 and now at 1050, 70 s are left.
    const std::int64_t since = now < failures.last ? 0 : now - failures.last;
    return since >= wait ? 0 : wait - since;
}

}  // namespace

std::int64_t AccessWaitAfter(int failures) {
    // With three free failures: 4 gives 60 s, 5 gives 120, 6 gives 240, 7 gives 480, and 8 or more
    // are capped at 900.
    if (failures <= kFreeAccessFailures) return 0;
    std::int64_t wait = kFirstAccessWaitSeconds;
    for (int i = kFreeAccessFailures + 1; i < failures && wait < kLongestAccessWaitSeconds; ++i)
        wait *= 2;
    return wait < kLongestAccessWaitSeconds ? wait : kLongestAccessWaitSeconds;
}

// The declaration order (two notes, the two edits, Enter, Cancel) is the order that OnInitDialog's
// index table relies on.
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
    // Indices into ControlsInOrder rather than ids, because both static texts have id 0; an index
    // past the end is skipped.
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
    // The fields start empty and Enter is enabled anyway, so Enter reaches OnOK and the check
    // until an edit change first runs the filter.
    AuthNumber.clear();
    VelmorId.clear();
    const bool focusFirst = platform::Dialog::OnInitDialog();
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
    // Edit changes of the two edits are handled here and reported as handled; every other command
    // goes to the base dialog.
    if (code == platform::EN_CHANGE && (id == kIdcAuthNumber || id == kIdcVelmorId)) {
        OnEditChange(id);
        return true;
    }
    return platform::Dialog::OnCmdMsg(id, code);
}

void CEnterFunctionAuthNumDlg::OnEditChange(int id) {
    // Both edits are pulled in first, so the Enter state below also sees the other edit's current
    // text. Example: typing "12a" leaves "12" with the caret after the 2.
    UpdateData(true);
    std::string& text = id == kIdcAuthNumber ? AuthNumber : VelmorId;
    if (RemoveNonDigits(text)) {
        // Showing the filtered text tells of a change again; that pass
        // finds nothing to remove.
        const std::string filtered = text;
        SetDlgItemText(id, filtered);
        if (auto* edit = Item<platform::Edit>(id)) {
            const int end = static_cast<int>(filtered.size());
            edit->SetSel(end, end);
        }
        text = filtered;
    }
    // Enter is enabled only while both texts hold at least one digit; the final push rewrites only
    // texts that differ.
    EnableDlgItem(platform::IDOK, !AuthNumber.empty() && !VelmorId.empty());
    UpdateData(false);
}

void CEnterFunctionAuthNumDlg::OnOK() {
    // A failed exchange keeps the dialog open with no check made.
    if (!UpdateData(true)) return;
    // With no callback set, Enter closes with IDOK unchecked.
    const CodeAnswer answer = CheckCode ? CheckCode(VelmorId, AuthNumber) : CodeAnswer::Right;
    if (answer == CodeAnswer::Wrong) {
        // Another try: the id stays, the number is typed again.
        AuthNumber.clear();
        SetDlgItemText(kIdcAuthNumber, "");
        GotoDlgCtrl(kIdcAuthNumber);
        return;
    }
    // Right closes with IDOK; Paused closes with IDABORT, which RunAccessGate turns into Refused.
    EndDialog(answer == CodeAnswer::Right ? platform::IDOK : platform::IDABORT);
}

AccessCheck CheckCountedAccessCode(const std::string& velmorId, const std::string& authNumber,
                                   std::int64_t startedAt, std::int64_t enteredAt) {
    AccessCheck check;
    // The lock serialises read, count and write across processes. If it cannot be had, the default
    // result (Refused, no pause, zero failures) reaches the gate as a wrong code, though nothing
    // was counted.
    platform::RegLock lock(platform::HKEY_LOCAL_MACHINE, "AccessCode");
    if (!lock.Held()) return check;
    AccessFailures failures = ReadAccessFailures();
    check.failures = failures.count;
    check.pausedFor = SecondsToWait(failures, enteredAt);
    // A paused attempt returns before any write, so it neither counts nor moves the last failure
    // time.
    if (check.pausedFor > 0) return check;
    // Counted as wrong before it is checked: a count that cannot be written
    // checks nothing.
    const AccessFailures counted{failures.count + 1, enteredAt};
    if (!StoreAccessFailures(counted)) return check;
    check.failures = counted.count;
    // On success the count and time go back to 0; the result of that write is not checked.
    if (IsValidAccessCode(velmorId, authNumber, startedAt)) {
        StoreAccessFailures({});
        check.outcome = AccessOutcome::Valid;
        check.failures = 0;
    }
    return check;
}

AccessOutcome RunAccessGate(std::string& logText) {
    // The gate's start time, fixed once for every code checked in this run.
    const std::int64_t now = static_cast<std::int64_t>(platform::ActiveClock().Now());
    bool refused = false;
    CEnterFunctionAuthNumDlg dialog;
    dialog.CheckCode = [&](const std::string& velmorId, const std::string& authNumber) {
        // The wait is measured at Enter, the code checked for the gate's start.
        const std::int64_t entered = static_cast<std::int64_t>(platform::ActiveClock().Now());
        const AccessCheck check = CheckCountedAccessCode(velmorId, authNumber, now, entered);
        if (check.pausedFor > 0) {
            // Seconds left are rounded up to minutes: 61 s shows 2 and 60 s shows 1.
            ShowLibraryMessage(FormatText(kAccessPausedMessage,
                                          static_cast<long long>((check.pausedFor + 59) / 60)),
                               platform::MB_OK);
            logText += FormatText(
                "\tRefused access: VR Authorization Code entry paused after %d invalid codes.\n",
                check.failures);
            refused = true;
            return CodeAnswer::Paused;
        }
        if (check.outcome == AccessOutcome::Valid) {
            logText += "\tValid VR Authorization Code.\n";
            return CodeAnswer::Right;
        }
        ShowLibraryMessage(kAccessRefusedMessage, platform::MB_OK);
        logText += "\tRefused access: invalid VR Authorization Code.\n";
        // Logged only when this wrong code starts a wait; for example, the fourth wrong code in a
        // row gives 60 seconds.
        if (const std::int64_t wait = AccessWaitAfter(check.failures); wait > 0)
            logText += FormatText(
                "\tVR Authorization Code entry paused for %lld seconds after %d invalid codes.\n",
                static_cast<long long>(wait), check.failures);
        refused = true;
        return CodeAnswer::Wrong;
    };
    const int result = dialog.DoModal();
    // IDOK comes only after a valid code and IDABORT only after a pause, and both have already
    // logged their line.
    if (result == platform::IDOK) return AccessOutcome::Valid;
    if (result == platform::IDABORT) return AccessOutcome::Refused;
    // Cancel or the close box: the result is Refused if a wrong code came first, else Cancelled.
    logText += "\tRefused access: VR Authorization Code dialog cancelled.\n";
    return refused ? AccessOutcome::Refused : AccessOutcome::Cancelled;
}

}  // namespace tekra
