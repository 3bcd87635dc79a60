#pragma once
// The workstation settings dialogs: `CWorkstationInfoDlg` (template 3025)
// for a United States practice (card reader, modem strings, terminal number,
// Internet processing), `CWorkstationInfoDlgNoModem` (template 3258) for a
// Canadian one (card reader only). Each owns a card reader made by the
// factory with the "DoNotUseWts" flag, to detect the reader and to store its
// port in the workstation settings file.
//
// Reader port types and the radio buttons (index = type - 1, -1 none):
//
// | type | CWorkstationInfoDlg                      | CWorkstationInfoDlgNoModem |
// |------|------------------------------------------|----------------------------|
// | 1    | 3211 "USB (HID Mode)"                    | 3211 "USB" (index 0)       |
// | 2    | 3220 "USB (Keyboard Emulation Mode)"     |                            |
// | 3    | 3212 "Serial  Port #"                    | 3212 "Serial  Port #" (1)  |
// | 4    | 3214 "Keyboard wedge (PS2/AT)"           |                            |
//
// | id   | label                                                 | field                    |
// |------|-------------------------------------------------------|--------------------------|
// | 3023 | port box beside "Serial  Port #" (1 to 21)            | ReaderComPort            |
// | 3006 | "Detect Device"                                       |                          |
// | 3176 | "Process Credit Card transactions over the Internet"  | OnlineEnabled            |
// | 3158 | "Modem Prefix: " (created disabled)                   | DialPrefix               |
// | 3162 | "Modem Postfix:" (created disabled)                   | DialPostfix              |
// | 3164 | "Modem Init:" (created disabled)                      | ModemInit                |
// | 3166 | "Init Port:" (created disabled)                       | ModemInitPort            |
// | 3016 | "Terminal #:"                                         | TerminalNumber           |
// | 3217 | "Disable Card-Reader Remoting" / "Do not use Terminal | the "DoNotUseWts" flag   |
// |      | Services Device"                                      |                          |
#include <cstdint>
#include <memory>
#include <string>

#include "QN_TEKRA/links/CardReader.h"
#include "QN_TEKRA/setup/SettingsDialog.h"

namespace tekra {

constexpr int kWorkstationInfoDialog = 3025;
constexpr int kWorkstationNoModemDialog = 3258;

constexpr int kIdcReaderUsb = 3211;
constexpr int kIdcReaderUsbKeyboard = 3220;
constexpr int kIdcReaderSerial = 3212;
constexpr int kIdcReaderWedge = 3214;
constexpr int kIdcComPort = 3023;
constexpr int kIdcDetectDevice = 3006;
constexpr int kIdcOverInternet = 3176;
constexpr int kIdcModemPrefix = 3158;
constexpr int kIdcModemPostfix = 3162;
constexpr int kIdcModemInit = 3164;
constexpr int kIdcModemInitPort = 3166;
constexpr int kIdcTerminalNumber = 3016;
constexpr int kIdcNoRemoting = 3217;

// The workstation fields the dialogs show or carry.
struct WorkstationValues {
    int ComPort = 1;
    std::string TerminalNumber;
    std::string DialPrefix;
    std::string DialPostfix;
    std::string ModemInit;
    int ModemInitPort = 0;
    int Online = 0;
    int NoRemoting = 0;
    void Load();
};

class CWorkstationInfoDlg : public SettingsDialog {
  public:
    CWorkstationInfoDlg();

    int PortIndex = -1;
    WorkstationValues Values;

  protected:
    bool OnInitDialog() override;
    void DoDataExchange(platform::DataExchange& exchange) override;
    bool OnCmdMsg(int id, int code) override;
    void OnOK() override;

  private:
    // In a remote session the reader must answer; false after the message.
    bool ReaderAnswers();
    void EnableReaderControls(bool enable);
    void EnablePortBox();
    void EnableModemBoxes();
    void DetectDevice();
    void RemotingClicked();

    std::unique_ptr<CardSwiper::CCardReaderBase> reader_;
    CBMButton DetectButton;
};

class CWorkstationInfoDlgNoModem : public SettingsDialog {
  public:
    CWorkstationInfoDlgNoModem();

    int PortIndex = -1;  // 0 "USB", 1 "Serial  Port #"
    WorkstationValues Values;

  protected:
    bool OnInitDialog() override;
    void DoDataExchange(platform::DataExchange& exchange) override;
    bool OnCmdMsg(int id, int code) override;
    void OnOK() override;
    void OnCancel() override;

  private:
    void DetectDevice();

    std::unique_ptr<CardSwiper::CCardReaderBase> reader_;
    CBMButton DetectButton;
    // The reader port as the dialog found it: Detect Device stores at once,
    // Cancel puts it back.
    std::uint8_t openedPortType_ = 0;
    std::int32_t openedComPort_ = 1;
};

}  // namespace tekra
