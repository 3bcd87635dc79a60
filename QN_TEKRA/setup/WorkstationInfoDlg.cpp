/*
 * Drives the two workstation settings dialogs over the process-wide WorkstationSettings and a card
 * reader object each dialog owns. OnInitDialog loads WorkstationValues and the port radio index
 * from the settings, then lets the data exchange fill the controls. Clicks on the radios, the
 * Internet box and the remoting box re-enable dependent controls, and Detect Device asks the
 * reader to find a device. In a remote session the reader must initialize, or its controls are
 * disabled after a message. OnOK writes the values back, saves the workstation settings, then
 * passes the port to the reader's SaveConfig and syncs the ini files.
 */
#include "QN_TEKRA/setup/WorkstationInfoDlg.h"

#include "QN_TEKRA/data/LibraryMessages.h"
#include "QN_TEKRA/data/Prompts.h"
#include "QN_TEKRA/records/payments/CardReaderSettings.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "platform/window/layout.h"
#include "platform/window/messagebox.h"

namespace tekra {
namespace {

using platform::ControlKind;

constexpr const char kAdvanced[] = "Advanced Options";
// Reader port type of the serial radio; its radio index is kSerialType - 1 = 2 in the United
// States dialog and 1 in the Canadian one.
constexpr int kSerialType = 3;

constexpr const char kRemoteMessage[] =
    "Unable to communicate with the remote workstation.\nPlease make sure a compatible version "
    "of the client side DLL is properly installed on the remote workstation.";
constexpr const char kFoundMessage[] = "A card reader device was detected on this workstation.";
constexpr const char kNotFoundMessage[] =
    "A card reader device could not be detected on this system.\n\nPossible causes include:\n\t1) "
    "The device is not connected properly.\n\t2) You have a USB card reader device, but the "
    "Windows USB HID drivers are not installed.\n\t3) You have a keyboard wedge (PS2/AT) card "
    "reader device that cannot be automatically detected.\n\nIf you have a USB or PS2/AT card "
    "reader device, please make sure the LED on the device is green.\n";
constexpr const char kKeyboardMessage[] =
    "You have selected a \"Keyboard\" type Card-Reader Device.\nThis type of device requires the "
    "\"Disable Card Reader Remoting\" option to be turned on. This option will be enabled "
    "automatically.";

// The caller owns the returned reader; both dialogs hold it in a unique_ptr.
CardSwiper::CCardReaderBase* NewReader(bool noRemoting) {
    return CardSwiper::CreateCardReader(noRemoting);
}

// False after the remote-workstation message when the remote reader does
// not answer; true outside a remote session.
bool RemoteReaderAnswers(CardSwiper::CCardReaderBase& reader) {
    // Outside a remote session the reader is not initialized here. The type filled by Initialize
    // is not used; only its success counts.
    if (!CardSwiper::IsRemoteSession()) return true;
    unsigned char type = 0;
    if (reader.Initialize(type)) return true;
    platform::MessageBox(kRemoteMessage, kApplicationTitle, platform::MB_OK);
    return false;
}

// Type 0 means no device was found; any other type counts as found.
void ShowDetectResult(unsigned char type) {
    ShowLibraryMessage(type != 0 ? kFoundMessage : kNotFoundMessage, platform::MB_OK);
}

}  // namespace

// Copies the workstation settings into the strings and ints the data exchange binds. The remoting
// flag comes from the card reader library, not from the settings, and Online is 1 only when
// OnlineEnabled is set.
void WorkstationValues::Load() {
    const WorkstationSettings& w = Settings().Workstation;
    ComPort = w.ReaderComPort;
    TerminalNumber = TextOf(w.TerminalNumber);
    DialPrefix = TextOf(w.DialPrefix);
    DialPostfix = TextOf(w.DialPostfix);
    ModemInit = TextOf(w.ModemInit);
    ModemInitPort = w.ModemInitPort.Value();
    Online = w.OnlineEnabled.Value() ? 1 : 0;
    NoRemoting = CardSwiper::GetDoNotUseWts(false) ? 1 : 0;
}

// ---- United States ---------------------------------------------------------

CWorkstationInfoDlg::CWorkstationInfoDlg()
    : SettingsDialog(kWorkstationInfoDialog, "Workstation"),
      reader_(NewReader(CardSwiper::GetDoNotUseWts(false))) {
    // Every reader control is declared under this group box's name, and the port box is laid out
    // beside the serial radio.
    constexpr const char kReader[] = "Card-Reader Device";
    DeclareControl({0, ControlKind::GroupBox, kReader, "", kReader});
    DeclareControl({kIdcReaderUsb, ControlKind::RadioButton, "USB (HID Mode)", "", kReader});
    DeclareControl({kIdcReaderUsbKeyboard, ControlKind::RadioButton,
                    "USB (Keyboard Emulation Mode)", "", kReader});
    DeclareControl({kIdcReaderSerial, ControlKind::RadioButton, "Serial  Port #", "", kReader});
    DeclareControl(
        {kIdcReaderWedge, ControlKind::RadioButton, "Keyboard wedge (PS2/AT)", "", kReader});
    DeclareControl({kIdcComPort, ControlKind::Edit, "", "", kReader});
    platform::DeclareLayout(TemplateId(), {.beside = {{kIdcComPort, kIdcReaderSerial}}});
    DeclareControl({kIdcDetectDevice, ControlKind::Button, "Detect Device", "", kReader});
    DeclareControl({kIdcOverInternet, ControlKind::CheckBox,
                    "Process Credit Card transactions over the Internet"});
    const struct {
        int id;
        const char* label;
    } kModem[] = {{kIdcModemPrefix, "Modem Prefix: "},
                  {kIdcModemPostfix, "Modem Postfix:"},
                  {kIdcModemInit, "Modem Init:"},
                  {kIdcModemInitPort, "Init Port:"}};
    // The four modem boxes are created disabled; EnableModemBoxes later enables them only while
    // the Internet check box is clear.
    for (const auto& box : kModem) {
        platform::ControlDeclaration edit{box.id, ControlKind::Edit, "", box.label};
        edit.disabled = true;
        DeclareControl(edit);
    }
    DeclareControl({kIdcTerminalNumber, ControlKind::Edit, "", "Terminal #:"});
    DeclareControl({0, ControlKind::GroupBox, kAdvanced, "", kAdvanced});
    DeclareControl(
        {kIdcNoRemoting, ControlKind::CheckBox, "Disable Card-Reader Remoting", "", kAdvanced});
    DeclareOkCancel();
}

bool CWorkstationInfoDlg::OnInitDialog() {
    // Reader type 0 gives index -1, so no radio is checked, and type 3 gives 2, the serial radio.
    // The index is set before the base initialization so that the exchange can show it.
    PortIndex = Settings().Workstation.ReaderPortType - 1;
    Values.Load();
    // The base fills the controls from PortIndex and Values; the enabling that follows reads the
    // same values.
    const bool result = SettingsDialog::OnInitDialog();
    DetectButton.SubclassDlgItem(kIdcDetectDevice, *this);
    EnableModemBoxes();
    EnableReaderControls(ReaderAnswers());
    return result;
}

void CWorkstationInfoDlg::DoDataExchange(platform::DataExchange& exchange) {
    // The radio group starts at the USB radio. The range -1 to 3 admits "no choice" as well as the
    // four types, and the port is bounded to 1 to 21.
    exchange.Radio(kIdcReaderUsb, PortIndex);
    exchange.MinMax(kIdcReaderUsb, PortIndex, -1, 3);
    exchange.Text(kIdcComPort, Values.ComPort);
    exchange.MinMax(kIdcComPort, Values.ComPort, 1, 21);
    exchange.Check(kIdcOverInternet, Values.Online);
    exchange.Text(kIdcModemPrefix, Values.DialPrefix);
    exchange.Text(kIdcModemPostfix, Values.DialPostfix);
    exchange.Text(kIdcModemInit, Values.ModemInit);
    exchange.Text(kIdcModemInitPort, Values.ModemInitPort);
    exchange.Text(kIdcTerminalNumber, Values.TerminalNumber);
    exchange.Check(kIdcNoRemoting, Values.NoRemoting);
}

bool CWorkstationInfoDlg::ReaderAnswers() {
    return RemoteReaderAnswers(*reader_);
}

void CWorkstationInfoDlg::EnableReaderControls(bool enable) {
    for (int id : {kIdcReaderUsb, kIdcReaderUsbKeyboard, kIdcReaderSerial, kIdcReaderWedge,
                   kIdcComPort, kIdcDetectDevice})
        EnableDlgItem(id, enable);
    // When enabling, the port box then follows the serial choice instead of staying on.
    if (enable) EnablePortBox();
}

void CWorkstationInfoDlg::EnablePortBox() {
    // Enabled only for the serial radio, index kSerialType - 1 = 2.
    EnableDlgItem(kIdcComPort, PortIndex == kSerialType - 1);
}

void CWorkstationInfoDlg::EnableModemBoxes() {
    // The modem boxes are enabled only while Online is 0.
    for (int id : {kIdcModemPrefix, kIdcModemPostfix, kIdcModemInit, kIdcModemInitPort})
        EnableDlgItem(id, Values.Online == 0);
}

bool CWorkstationInfoDlg::OnCmdMsg(int id, int code) {
    if (code == platform::BN_CLICKED) {
        switch (id) {
            case kIdcDetectDevice:
                DetectDevice();
                return true;
            case kIdcOverInternet:
                // UpdateData(true) first reads Online or PortIndex from the controls, so the
                // enabling below sees the click just made.
                UpdateData(true);
                EnableModemBoxes();
                return true;
            case kIdcReaderUsb:
            case kIdcReaderUsbKeyboard:
            case kIdcReaderSerial:
            case kIdcReaderWedge:
                UpdateData(true);
                EnablePortBox();
                return true;
            case kIdcNoRemoting:
                RemotingClicked();
                return true;
        }
    }
    return SettingsDialog::OnCmdMsg(id, code);
}

// A reader is made for the new remoting flag, and reset destroys the old one. In a remote session
// the reader controls come back only if the new reader answers. The library flag itself is written
// only at OK.
void CWorkstationInfoDlg::RemotingClicked() {
    UpdateData(true);
    reader_.reset(NewReader(Values.NoRemoting != 0));
    EnableReaderControls(ReaderAnswers());
}

void CWorkstationInfoDlg::DetectDevice() {
    unsigned char type = 0;
    int port = 1;
    {
        platform::WaitCursor wait;
        // SearchForSwiper returns the found type and writes the port. The wait cursor ends with
        // the inner scope, before any message appears.
        type = reader_->SearchForSwiper(port);
    }
    // Type 0 gives -1, which clears the radios, and the not-found message follows.
    PortIndex = static_cast<int>(type) - 1;
    Values.ComPort = port;
    // Pushes the new index and port to the controls; the settings are not touched until OK.
    UpdateData(false);
    EnablePortBox();
    ShowDetectResult(type);
}

void CWorkstationInfoDlg::OnOK() {
    // A failed exchange leaves the dialog open.
    if (!UpdateData(true)) return;
    const auto type = static_cast<std::uint8_t>(PortIndex + 1);
    bool changed = false;
    // A keyboard-type reader in a remote session needs remoting off. The flag is forced on after
    // the message and counted as a change.
    if (CardSwiper::IsRemoteSession() && CardSwiper::IsKeyboardReaderPort(type) &&
        Values.NoRemoting == 0) {
        platform::MessageBox(kKeyboardMessage, kApplicationTitle, platform::MB_OK);
        Values.NoRemoting = 1;
        changed = true;
    }
    WorkstationSettings& w = Settings().Workstation;
    if (w.ReaderPortType != type) {
        w.ReaderPortType = type;
        changed = true;
    }
    if (w.ReaderComPort != Values.ComPort) {
        w.ReaderComPort = Values.ComPort;
        changed = true;
    }
    // StoreChanged comes first in each expression, so it runs even when changed is already true.
    changed = StoreChanged(w.TerminalNumber, Values.TerminalNumber) || changed;
    changed = StoreChanged(w.DialPrefix, Values.DialPrefix) || changed;
    changed = StoreChanged(w.DialPostfix, Values.DialPostfix) || changed;
    changed = StoreChanged(w.ModemInit, Values.ModemInit) || changed;
    // The int is cut to 16 bits both for the comparison and for the store: 70000 becomes 4464.
    // Status 0 is set together with the value.
    if (w.ModemInitPort.Value() != static_cast<std::uint16_t>(Values.ModemInitPort)) {
        w.ModemInitPort.SetValue(static_cast<std::uint16_t>(Values.ModemInitPort));
        w.ModemInitPort.SetStatus(0);
        changed = true;
    }
    if (w.OnlineEnabled.Value() != (Values.Online != 0)) {
        w.OnlineEnabled.SetValue(Values.Online != 0);
        changed = true;
    }
    // A changed remoting flag is written at once and always leads to the save. Otherwise, with
    // nothing changed, the dialog closes without saving.
    if ((Values.NoRemoting != 0) != CardSwiper::GetDoNotUseWts(false)) {
        CardSwiper::SetDoNotUseWts(Values.NoRemoting != 0);
    } else if (!changed) {
        EndDialog(platform::IDOK);
        return;
    }
    // A failed save has shown its own message; the dialog closes all the same.
    if (Settings().SaveWorkstationSettings(w.ReaderPortType, 1) != 0) {
        // The reader's config and the ini files are written only after a successful save.
        reader_->SaveConfig(w.ReaderPortType, w.ReaderComPort);
        CardSwiper::SyncIniFiles();
    }
    EndDialog(platform::IDOK);
}

// ---- Canada ----------------------------------------------------------------

namespace {
// Type 1 maps to index 0, type 3 to index 1, and any other type, such as 2, to -1. NoModemType
// maps back, so -1 becomes type 0 at OK.
int NoModemIndex(std::uint8_t type) {
    return type == 1 ? 0 : type == kSerialType ? 1 : -1;
}
std::uint8_t NoModemType(int index) {
    return index == 0 ? 1 : index == 1 ? kSerialType : 0;
}
}  // namespace

CWorkstationInfoDlgNoModem::CWorkstationInfoDlgNoModem()
    : SettingsDialog(kWorkstationNoModemDialog, "Workstation"),
      reader_(NewReader(CardSwiper::GetDoNotUseWts(false))) {
    constexpr const char kReader[] = "MagTek Reader Device";
    DeclareControl({0, ControlKind::GroupBox, kReader, "", kReader});
    DeclareControl({kIdcReaderUsb, ControlKind::RadioButton, "USB", "", kReader});
    DeclareControl({kIdcReaderSerial, ControlKind::RadioButton, "Serial  Port #", "", kReader});
    DeclareControl({kIdcComPort, ControlKind::Edit, "", "", kReader});
    platform::DeclareLayout(TemplateId(), {.beside = {{kIdcComPort, kIdcReaderSerial}}});
    DeclareControl({kIdcDetectDevice, ControlKind::Button, "Detect Device", "", kReader});
    DeclareControl({0, ControlKind::GroupBox, kAdvanced, "", kAdvanced});
    DeclareControl({kIdcNoRemoting, ControlKind::CheckBox, "Do not use Terminal Services Device",
                    "", kAdvanced});
    DeclareOkCancel();
}

bool CWorkstationInfoDlgNoModem::OnInitDialog() {
    const WorkstationSettings& w = Settings().Workstation;
    // Kept so that Cancel can undo what Detect Device writes into the settings.
    openedPortType_ = w.ReaderPortType;
    openedComPort_ = w.ReaderComPort;
    PortIndex = NoModemIndex(w.ReaderPortType);
    Values.Load();
    const bool result = SettingsDialog::OnInitDialog();
    DetectButton.SubclassDlgItem(kIdcDetectDevice, *this);
    // The port box follows the serial radio (index 1), and Detect Device starts enabled; all four
    // reader controls are switched off again when a remote reader does not answer.
    EnableDlgItem(kIdcComPort, PortIndex == 1);
    EnableDlgItem(kIdcDetectDevice, true);
    if (!RemoteReaderAnswers(*reader_)) {
        for (int id : {kIdcReaderUsb, kIdcReaderSerial, kIdcComPort, kIdcDetectDevice})
            EnableDlgItem(id, false);
    }
    return result;
}

void CWorkstationInfoDlgNoModem::DoDataExchange(platform::DataExchange& exchange) {
    exchange.Radio(kIdcReaderUsb, PortIndex);
    exchange.Text(kIdcComPort, Values.ComPort);
    // Only the radios, the port and the remoting box are exchanged. The other Values fields keep
    // what Load read, and OnOK stores them back as they are.
    exchange.MinMax(kIdcComPort, Values.ComPort, 1, 21);
    exchange.Check(kIdcNoRemoting, Values.NoRemoting);
}

bool CWorkstationInfoDlgNoModem::OnCmdMsg(int id, int code) {
    if (code == platform::BN_CLICKED) {
        switch (id) {
            case kIdcDetectDevice:
                DetectDevice();
                return true;
            case kIdcReaderUsb:
            case kIdcReaderSerial:
                UpdateData(true);
                EnableDlgItem(kIdcComPort, PortIndex == 1);
                return true;
            case kIdcNoRemoting:
                // The reader made for the old setting stays until OK.
                EnableDlgItem(kIdcDetectDevice, false);
                return true;
        }
    }
    return SettingsDialog::OnCmdMsg(id, code);
}

void CWorkstationInfoDlgNoModem::DetectDevice() {
    unsigned char type = 0;
    int port = 1;
    {
        platform::WaitCursor wait;
        type = reader_->SearchForSwiper(port);
    }
    WorkstationSettings& w = Settings().Workstation;
    // The found type and port go straight into the settings, which is why OnCancel restores the
    // values the dialog opened with.
    w.ReaderPortType = type;
    w.ReaderComPort = port;
    PortIndex = NoModemIndex(type);
    Values.ComPort = port;
    UpdateData(false);
    EnableDlgItem(kIdcComPort, PortIndex == 1);
    EnableDlgItem(kIdcDetectDevice, true);
    ShowDetectResult(type);
}

void CWorkstationInfoDlgNoModem::OnOK() {
    if (!UpdateData(true)) return;
    WorkstationSettings& w = Settings().Workstation;
    // Every field is written without comparing, then saved.
    w.ReaderPortType = NoModemType(PortIndex);
    w.ReaderComPort = Values.ComPort;
    StoreText(w.TerminalNumber, Values.TerminalNumber);
    StoreText(w.DialPrefix, Values.DialPrefix);
    StoreText(w.DialPostfix, Values.DialPostfix);
    StoreText(w.ModemInit, Values.ModemInit);
    w.ModemInitPort.SetValue(static_cast<std::uint16_t>(Values.ModemInitPort));
    w.ModemInitPort.SetStatus(0);
    w.OnlineEnabled.SetValue(Values.Online != 0);
    // When the save reports 0, the dialog stays open with the settings already changed in memory.
    if (Settings().SaveWorkstationSettings(w.ReaderPortType, 1) == 0) return;
    // EndDialog comes before the reader calls. The reader's config is saved, then the reader is
    // destroyed before the remoting flag is set and the ini files are synced.
    EndDialog(platform::IDOK);
    reader_->SaveConfig(w.ReaderPortType, w.ReaderComPort);
    reader_.reset();
    CardSwiper::SetDoNotUseWts(Values.NoRemoting != 0);
    CardSwiper::SyncIniFiles();
}

void CWorkstationInfoDlgNoModem::OnCancel() {
    // What Detect Device stored is taken back.
    WorkstationSettings& w = Settings().Workstation;
    // Only the port type and port are restored before the base ends the dialog.
    w.ReaderPortType = openedPortType_;
    w.ReaderComPort = openedComPort_;
    SettingsDialog::OnCancel();
}

}  // namespace tekra
