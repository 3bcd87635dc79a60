// The dialogs of the layout check's table that work with a peer: the batch
// run at its end (a United States run over the modem peer, one sale approved
// and one declined, and a Canadian one that stopped as its first post to the
// gateway failed), the settlement send, opened with
// nothing queued (its working window, its status line saying so, waiting
// for Close), the EFT Canada returns' download against the tests' SFTP
// server with none waiting (at its end: what it did, line by line, and OK),
// and the online payments' download, its bar part way:
// the tests' SFTP server holds the third of four files until the dialog
// closes.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "QN_TEKRA/cards/BatchAuthDlg.h"
#include "QN_TEKRA/cards/SendSettleDlg.h"
#include "QN_TEKRA/eft/CanadianSettings.h"
#include "QN_TEKRA/eft/OnlinePayments.h"
#include "QN_TEKRA/eft/WodSftpDlg.h"
#include "QN_TEKRA/links/HostLinkSettings.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "platform/os/registry.h"
#include "tests/eft/eft_fixture.h"
#include "tests/gtk/dialog_cases.h"
#include "tests/support/held_merchant.h"
#include "tests/support/stored_sale.h"

namespace gtktest {
namespace {

// The tests' SFTP server's key known to the library (the file the settings
// name), for as long as it lives.
class KnownServer {
  public:
    KnownServer(const std::string& folder, const efttest::SftpPeer& server)
        : file_(folder + "/known_hosts") {
        testsupport::WriteFileBytes(file_, server.KnownHostsLine());
        platform::RegCreateKey(platform::HKEY_LOCAL_MACHINE, tekra::kSettingsRegistryKey);
        platform::RegSetValue(platform::HKEY_LOCAL_MACHINE, tekra::kSettingsRegistryKey,
                              tekra::kKnownHostsValue, platform::REG_SZ, file_.c_str(),
                              file_.size() + 1);
    }
    ~KnownServer() {
        platform::RegDeleteValue(platform::HKEY_LOCAL_MACHINE, tekra::kSettingsRegistryKey,
                                 tekra::kKnownHostsValue);
    }

  private:
    std::string file_;
};

// The EFT Canada returns' download at its end: connected, nothing waiting,
// disconnected, OK enabled.
DialogCase ReturnsDownloaded(const std::string& folder) {
    DialogCase c{
        "wodSFTPDlg", [folder] {
            using namespace tekra;
            std::filesystem::create_directories(folder + "/eft-server/Returns");
            std::filesystem::create_directories(folder + "/eft-server/Archive");
            std::filesystem::create_directories(folder + "/eft-work");
            efttest::SftpPeer server(folder + "/eft-server", folder + "/eft-work", "", true);
            if (!server.Ready()) {
                ADD_FAILURE() << "the SFTP server did not start";
                return -1;
            }
            KnownServer known(folder, server);
            SaveCanadianSettings(folder, {server.Host(), efttest::kUser, efttest::kPassword});
            wodSFTPDlg dialog(wodSFTPDlg::kDownload, folder);
            return dialog.DoModal();
        }};
    // Pictured some turns of the user's after the log says the session
    // ended, so that its window shows the last line.
    auto turns = std::make_shared<int>(0);
    c.ready = [turns](const platform::ShownWindow&) {
        std::string data = tekra::Settings().DataPath();
        if (!data.empty() && data.back() != '/') data += '/';
        const std::string log = testsupport::ReadFileBytes(data + "QNVital.log");
        if (log.find("Disconnected from:") == std::string::npos) return false;
        return ++*turns > 10;
    };
    return c;
}

// The online payments' download against the tests' SFTP server holding four
// payment files, the transfer held as the third one opens.
DialogCase DownloadPartWay(const std::string& folder) {
    const std::string work = folder + "/sftp-work";
    DialogCase c{"CFtpProgress", [folder, work] {
                     using namespace tekra;
                     std::filesystem::create_directories(folder + "/sftp-server");
                     std::filesystem::create_directories(work);
                     for (const char* name :
                          {"ACH121426.txt", "CC121426.txt", "ACH121526.txt", "CC121526.txt"})
                         testsupport::WriteFileBytes(folder + "/sftp-server/" + name,
                                                     "A1,B1,payment,AUTH01,10\r\n");
                     efttest::SftpPeer server(folder + "/sftp-server", work, "", true);
                     if (!server.Ready()) {
                         ADD_FAILURE() << "the SFTP server did not start";
                         return -1;
                     }
                     // The server's key is known: the file the settings name.
                     const std::string knownHosts = folder + "/known_hosts";
                     testsupport::WriteFileBytes(knownHosts, server.KnownHostsLine());
                     platform::RegCreateKey(platform::HKEY_LOCAL_MACHINE, kSettingsRegistryKey);
                     platform::RegSetValue(platform::HKEY_LOCAL_MACHINE, kSettingsRegistryKey,
                                           kKnownHostsValue, platform::REG_SZ, knownHosts.c_str(),
                                           knownHosts.size() + 1);
                     SaveFtpSettings(folder, {efttest::kUser, efttest::kPassword, server.Host()});
                     server.HoldAt("open", 3);
                     int result = 0;
                     {
                         CFtpProgress dialog(folder);
                         result = dialog.DoModal();
                         // The held transfer ends before the dialog goes.
                         server.Release();
                     }
                     platform::RegDeleteValue(platform::HKEY_LOCAL_MACHINE, kSettingsRegistryKey,
                                              kKnownHostsValue);
                     return result;
                 }};
    c.ready = [work](const platform::ShownWindow&) {
        return std::filesystem::exists(work + "/paused");
    };
    return c;
}

// The United States batch run over the modem: the front desk's queued sale
// and one more, the processor approving the first and declining the second.
int UsBatchAnswered() {
    using namespace tekra;
    testsupport::StoredSale::Us(81)
        .Kind(testsupport::SaleKind::kSale)
        .Card("4012888888881881")
        .Holder("Omar", "Haddad")
        .Expiry("1228")
        .Postal("62701")
        .Patient("Omar Haddad")
        .Present('@')
        .Keyed()
        .Amount(4275)
        .Merchant(59999)
        .Add();
    PaymentSettings& held = Settings();
    const PaymentSettings before = held;
    held.Practice.PrimaryAuthPhone.SetFreeText("5551234");
    held.Practice.SecondaryAuthPhone.SetFreeText("5559999");
    held.Practice.ReceiveAttempts.SetValue(1);
    SetHostLinkSettingsProvider([] { return HostLinkSettings(); });
    int result = -1;
    {
        testsupport::ModemPeer modem(
            held.DataPath(),
            R"({"batch": 2, "code": "00", "approval": "BA0001", "text": "APPROVED",
                "answers": [{}, {"code": "05", "approval": "", "text": "DECLINED"}]})");
        if (modem.Ready())
            result = Modal<CBatchAuthDlg>()();
        else
            ADD_FAILURE() << "the modem peer did not start";
    }
    SetHostLinkSettingsProvider(nullptr);
    held.Practice = before.Practice;
    return result;
}

// A port of loopback where nothing listens: a post to it fails at once.
int ClosedPort() {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (probe >= 0 && ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    if (probe >= 0) ::close(probe);
    return port;
}

// The batch run at its end: Close enabled and given the focus.
bool AtItsEnd(const platform::ShownWindow& w) {
    return w.focus == platform::IDOK;
}

// A Canadian practice's batch run of two queued sales whose first post to
// the gateway fails: the run stops there and says what was left waiting.
int CanadianBatchCut() {
    using namespace tekra;
    const struct {
        std::uint32_t linked;
        const char* first;
        const char* last;
        const char* card;
        std::int32_t cents;
    } queued[] = {
        {71, "Claire", "Dubois", "4012888888881881", 8500},
        {72, "Marc", "Tremblay", "5555555555554444", 14250},
    };
    for (const auto& q : queued)
        testsupport::StoredSale::Canadian(q.linked)
            .Kind(testsupport::SaleKind::kSale)
            .Card(q.card)
            .Holder(q.first, q.last)
            .Expiry("1228")
            .Postal("K1A0B1")
            .Patient(std::string(q.first) + " " + q.last)
            .Invoice(("59999" + std::to_string(q.linked)).c_str())
            .Amount(q.cents)
            .Merchant(59999)
            .Keyed()
            .Add();
    HostLinkSettings gateway;
    gateway.onlineEnabled = true;
    gateway.canada = true;
    gateway.canadaHost = "127.0.0.1:" + std::to_string(ClosedPort());
    gateway.onlineUser = "tollis";
    gateway.onlinePassword = "pw";
    SetHostLinkSettingsProvider([gateway] { return gateway; });
    const unsigned country = Settings().Practice.CountryCode.Value();
    Settings().Practice.CountryCode.SetValue(124);
    const int result = Modal<CBatchAuthDlg>()();
    Settings().Practice.CountryCode.SetValue(country);
    SetHostLinkSettingsProvider(nullptr);
    return result;
}

}  // namespace

std::vector<DialogCase> BankDialogs() {
    using namespace tekra;
    return {
        {"CBatchAuthDlg", UsBatchAnswered, nullptr, 0, AtItsEnd},
        {"CBatchAuthDlg", CanadianBatchCut, nullptr, 0, AtItsEnd, "CBatchAuthDlgCanada"},
        {"CSendSettleDlg",
         [] {
             CSendSettleDlg dialog(testsupport::HeldMerchant(0), -1,
                                   std::vector<std::int32_t>{59999});
             return dialog.DoModal();
         }},
    };
}

std::vector<DialogCase> TransferDialogs(const std::string& folder) {
    using namespace tekra;
    return {
        ReturnsDownloaded(folder),
        DownloadPartWay(folder),
    };
}

}  // namespace gtktest
