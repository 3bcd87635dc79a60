// The dialogs of the layout check's table that work with a peer: the batch
// run and the settlement send, opened with nothing queued (their working
// window, its status line saying so, waiting for Close), and the two SFTP
// transfers, opened against a server that takes the connection and never
// answers (their working window while the connection is made).
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "QN_TEKRA/cards/BatchAuthDlg.h"
#include "QN_TEKRA/cards/SendSettleDlg.h"
#include "QN_TEKRA/eft/CanadianSettings.h"
#include "QN_TEKRA/eft/OnlinePayments.h"
#include "QN_TEKRA/eft/WodSftpDlg.h"
#include "tests/gtk/dialog_cases.h"
#include "tests/support/held_merchant.h"

namespace gtktest {
namespace {

// A server on loopback that accepts connections and says nothing, so an
// SFTP client stays in its handshake until `Close` cuts the connections.
class SilentServer {
  public:
    SilentServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (listener_ < 0 ||
            ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 4) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] {
            for (;;) {
                const int connection = ::accept(listener_, nullptr, nullptr);
                if (connection < 0) return;
                std::lock_guard<std::mutex> lock(mutex_);
                connections_.push_back(connection);
            }
        });
    }
    ~SilentServer() { Close(); }
    std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }
    // Cuts every connection: the client's handshake ends at once.
    void Close() {
        if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
        if (acceptor_.joinable()) acceptor_.join();
        if (listener_ >= 0) ::close(listener_);
        listener_ = -1;
        std::lock_guard<std::mutex> lock(mutex_);
        for (int connection : connections_) ::close(connection);
        connections_.clear();
    }

  private:
    int listener_ = -1;
    int port_ = 0;
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<int> connections_;
};

// Runs dialog `D` against a silent server; its settings come from `save`.
template <class D, class Save, class... Args>
std::function<int()> AgainstSilentServer(Save save, Args... args) {
    return [=] {
        SilentServer server;
        save(server.Host());
        D dialog(args...);
        const int result = dialog.DoModal();
        // The transfer's call ends before the dialog goes.
        server.Close();
        return result;
    };
}

}  // namespace

std::vector<DialogCase> BankDialogs() {
    using namespace tekra;
    return {
        {"CBatchAuthDlg", Modal<CBatchAuthDlg>()},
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
        {"wodSFTPDlg", AgainstSilentServer<wodSFTPDlg>(
                           [folder](const std::string& host) {
                               SaveCanadianSettings(folder, {host, "clinic7", "secret"});
                           },
                           wodSFTPDlg::kDownload, folder)},
        {"CFtpProgress", AgainstSilentServer<CFtpProgress>(
                             [folder](const std::string& host) {
                                 SaveFtpSettings(folder, {"clinic7", "secret", host});
                             },
                             folder)},
    };
}

}  // namespace gtktest
