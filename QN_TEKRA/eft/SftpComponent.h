#pragma once
// The SFTP component of the transfer dialogs and the two event sinks that
// receive its events.
//
// `SftpComponent` stands where the desktop's SFTP control stood: the same
// calls (host, login, password, port, remote folder; connect, disconnect,
// download, upload, make folder, delete, list) and the same events, raised
// by the platform's client (platform/network/sftp.h) from its worker thread and
// delivered on the dialog's thread through its window queue: `Advise` maps
// the event message on the dialog's window, and each message hands the
// queued events, in order, to the sink.
//
// | sink              | declares            | forwards to its dialog             |
// |-------------------|---------------------|------------------------------------|
// | CEventSink        | all ten events      | Connected, Disconnected, Progress, |
// |                   |                     | ListItems, Done                    |
// | CVisaNetEventSink | the first five      | Connected, Progress, ListItems,    |
// |                   |                     | Done (Disconnected does nothing)   |
//
// Host keys are checked against the known-hosts file of `KnownHostsFile`.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/network/sftp.h"
#include "platform/window/window.h"

namespace tekra {

class wodSFTPDlg;
class CFtpProgress;

// The message that carries the component's events to the dialog.
constexpr unsigned kSftpEventMessage = platform::WM_APP + 0x40;

// The known-hosts file: REG_SZ "SftpKnownHostsFile" under HKEY_LOCAL_MACHINE
// "Software\Calvora\TEKRA" when set, else
// "$XDG_CONFIG_HOME/Calvora/Velmor/known_hosts" (the per-user settings
// folder).
constexpr const char kKnownHostsValue[] = "SftpKnownHostsFile";
std::string KnownHostsFile();

// The events a sink receives (dispatch ids 1, 2, 5, 6, 7).
class SftpEventSink {
  public:
    virtual ~SftpEventSink() = default;
    virtual void Connected(int errorNumber, const std::string& errorText) = 0;
    virtual void Disconnected() = 0;
    virtual void Progress(std::int64_t position, std::int64_t total) = 0;
    virtual void ListItems(const std::string& listing) = 0;
    virtual void Done(int errorNumber, const std::string& errorText) = 0;
};

class CEventSink : public SftpEventSink {
  public:
    void SetDialog(wodSFTPDlg* dialog) { dialog_ = dialog; }
    void Connected(int errorNumber, const std::string& errorText) override;
    void Disconnected() override;
    void Progress(std::int64_t position, std::int64_t total) override;
    void ListItems(const std::string& listing) override;
    void Done(int errorNumber, const std::string& errorText) override;
    // Declared by the event interface; nothing to do.
    void Attributes() {}
    void CryptoInformation() {}
    void Progress64() {}
    void Attributes64() {}
    void LoginChallenge() {}

  private:
    wodSFTPDlg* dialog_ = nullptr;
};

class CVisaNetEventSink : public SftpEventSink {
  public:
    void SetDialog(CFtpProgress* dialog) { dialog_ = dialog; }
    void Connected(int errorNumber, const std::string& errorText) override;
    void Disconnected() override {}
    void Progress(std::int64_t position, std::int64_t total) override;
    void ListItems(const std::string& listing) override;
    void Done(int errorNumber, const std::string& errorText) override;

  private:
    CFtpProgress* dialog_ = nullptr;
};

class SftpComponent {
  public:
    SftpComponent();
    ~SftpComponent();
    SftpComponent(const SftpComponent&) = delete;
    SftpComponent& operator=(const SftpComponent&) = delete;

    // Delivers the events to `sink` on `window`'s thread; Unadvise stops it.
    void Advise(platform::Wnd& window, SftpEventSink* sink);
    void Unadvise();

    void SetHostName(const std::string& host) { client_.SetHostName(host); }
    void SetLogin(const std::string& login) { client_.SetLogin(login); }
    void SetPassword(const std::string& password) { client_.SetPassword(password); }
    void SetPort(int port) { client_.SetPort(port); }
    int Port() const { return client_.Port(); }
    void SetRemotePath(const std::string& path) { client_.SetRemotePath(path); }
    bool Connected() const { return client_.IsConnected(); }

    // A host text "host:port" connects to that port, else to `port`.
    bool Connect(const std::string& host, int port);
    bool Disconnect() { return client_.Disconnect(); }
    bool GetFile(const std::string& local, const std::string& remote) {
        return client_.Download(local, remote);
    }
    // Never replaces a remote file; with `numberIfTaken` a taken name gives
    // the next free numbered one (platform/network/sftp.h).
    bool PutFile(const std::string& local, const std::string& remoteFolder,
                 bool numberIfTaken = false) {
        return client_.Upload(local, remoteFolder, numberIfTaken);
    }
    // The remote path the last finished upload took.
    const std::string& LastUploadPath() const { return lastUploadPath_; }
    // The name the last call may have given its file on the server when it
    // was cut before the answer ("" otherwise), as of its Done.
    const std::string& UncertainUploadPath() const { return uncertainPath_; }
    // Whether `remote` holds the bytes of `local` (`LastFound` at its Done).
    bool CheckUpload(const std::string& local, const std::string& remote) {
        return client_.CheckUpload(local, remote);
    }
    platform::RemoteFound LastFound() const { return found_; }
    // Uploads first remove stale temporary files of their own whose names
    // begin with "." + `prefix` (platform/network/sftp.h).
    void SetStaleUploadPrefix(const std::string& prefix) { client_.SetStaleUploadPrefix(prefix); }
    bool MakeDir(const std::string& remote) { return client_.MakeDirectory(remote); }
    bool DeleteFile(const std::string& remote) { return client_.DeleteFile(remote); }
    bool ListDir(const std::string& remote) { return client_.ListDirectory(remote); }

  private:
    void Deliver();

    platform::SftpClient client_;
    SftpEventSink* sink_ = nullptr;
    bool delivering_ = false;
    std::string lastUploadPath_;
    std::string uncertainPath_;
    platform::RemoteFound found_ = platform::RemoteFound::Unknown;
};

}  // namespace tekra
