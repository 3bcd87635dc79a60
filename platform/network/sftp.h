#pragma once
// An SFTP client (libssh) that works on a thread of its own and reports
// through the window queue of its owner, as an event-raising component does.
//
// Calls return at once; the worker does the transfer and posts one message
// to the event window for each event it raises; the owner's handler of that
// message takes the events (`TakeEvent`) on its own thread, in order. One
// call is outstanding at a time: a call made while another runs is refused
// (false), as are all calls after `Shutdown`.
//
// | call          | ends with                | events before the end          |
// |---------------|--------------------------|--------------------------------|
// | Connect       | Connected (error, text)  | -                              |
// | Disconnect    | Done, then Disconnected  | -                              |
// | ListDirectory | Done                     | ListItems (once, before Done)  |
// | Download      | Done                     | Progress (last: position=total)|
// | Upload        | Done                     | Progress (last: position=total)|
// | MakeDirectory | Done                     | -                              |
// | DeleteFile    | Done                     | -                              |
// | CheckUpload   | Done (found)             | -                              |
//
// An error number of 0 means success. A call made without a connection ends
// with its own event carrying an error. A connection the server drops shows
// at the next call (its error, then Disconnected).
//
// Listing text: the entries' names only, one a line, each line ended by
// CR LF, "." and ".." left out.
//
// Download to a local folder puts the file in it under the remote name's last
// component; upload to a remote folder names the file by the local name's
// last component. Neither replaces a file: a name that is taken ends the call
// with an error (a download: kSftpErrorLocal; an upload: kSftpErrorExists,
// or, when asked, the next free name "stem_2.ext" ... "stem_99.ext"). Both
// write under a temporary name and give the final name only when the file is
// whole: a download a hidden "<name>.<uuid>.part" beside the target, an
// upload ".<name>.<uuid>.part" in the remote folder, which is removed on a
// failure while the session lives (a cut session leaves it; it never bears a
// payment file's name). The Done of an upload carries the remote path the
// file took.
//
// A cut session (the connection lost in a call, or only its SFTP channel
// closed) ends the call with kSftpErrorConnectionLost and then Disconnected;
// every other error is a refusal of that call, the session goes on. An
// upload cut once the final name was asked for says so in its text and
// names that name in `uncertainPath`: the server may have given it. Whether
// it did is for `CheckUpload` on a new connection to tell.
//
// Before it writes, an upload removes the stale temporary files of earlier
// uploads in its folder that a cut session left: only names of the form
// ".<name>.<uuid>.part" whose <name> begins with `SetStaleUploadPrefix`'s
// prefix (none when it is empty), and only those the server dates an hour
// or more before the new temporary file, so that another workstation's
// upload under way is left alone.
//
// CheckUpload (local, remote) ends with Done: error 0 and `found` telling
// whether the remote file is the local one (same size and bytes), another
// one, absent, or unknown (the server gave no clear answer).
//
// A remote file larger than `kSftpDownloadLimit` bytes (by its size, or by
// what it turns out to hold) is not downloaded: Done carries
// kSftpErrorTooLarge and the text "<remote> is larger than 16777216 bytes and
// was not downloaded", and nothing is left of it locally.
//
// Host keys. The server's key must be listed for the host in the known-hosts
// file (OpenSSH format; "[host]:port" for a port other than 22). An unknown
// or changed key (or no readable file) refuses the connection before the
// password is sent: `Connected` carries an error whose text names the host
// and the key's SHA-256 fingerprint. Neither the user's ssh configuration nor
// the system's known hosts are read; libssh's own logging is off. Login is by
// password only. The password is kept only until the login.
//
// libssh is loaded at the first Connect (netlibraries.h); when it cannot be,
// that Connect and every later one end with kSftpErrorConnect, the text
// naming the library and the loader's words.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/window/window.h"

namespace platform {

// What an existence or content check found on the server.
enum class RemoteFound { Unknown, Absent, Same, Different };

struct SftpEvent {
    enum class Kind { Connected, Disconnected, Progress, ListItems, Done };
    Kind kind = Kind::Done;
    int error = 0;              // Connected, Done
    std::string text;           // error text (Connected, Done) or the listing (ListItems)
    std::int64_t position = 0;  // Progress
    std::int64_t total = 0;     // Progress
    std::string path;           // Done of an upload: the remote path the file took
    std::string uncertainPath;  // Done of a cut upload: the name it may have taken
    RemoteFound found = RemoteFound::Unknown;  // Done of CheckUpload
};

// Error numbers of the events.
constexpr int kSftpErrorConnect = 1;  // no TCP or SSH connection
constexpr int kSftpErrorHostKey = 2;  // unknown or changed host key
constexpr int kSftpErrorLogin = 3;    // password refused
constexpr int kSftpErrorNotConnected = 4;
constexpr int kSftpErrorRemote = 5;          // the server refused the operation
constexpr int kSftpErrorLocal = 6;           // a local file could not be read or written
constexpr int kSftpErrorConnectionLost = 7;  // the session was cut
constexpr int kSftpErrorTooLarge = 8;        // a download over kSftpDownloadLimit
constexpr int kSftpErrorExists = 9;          // the target name is taken

constexpr std::int64_t kSftpDownloadLimit = 16 << 20;

// "stem_<number>.ext" of a file name ("a.csv", 2 -> "a_2.csv").
std::string NumberedName(const std::string& name, int number);

class SftpClient {
  public:
    SftpClient();
    ~SftpClient();  // waits for the running call and closes the connection
    SftpClient(const SftpClient&) = delete;
    SftpClient& operator=(const SftpClient&) = delete;

    // Each event posts `message` to `window`.
    void SetEventWindow(HWND window, unsigned message);
    std::optional<SftpEvent> TakeEvent();

    void SetHostName(const std::string& host) { host_ = host; }
    const std::string& HostName() const { return host_; }
    void SetLogin(const std::string& login) { login_ = login; }
    void SetPassword(const std::string& password) { password_ = password; }
    void SetPort(int port) { port_ = port; }
    int Port() const { return port_; }
    void SetRemotePath(const std::string& path) { remotePath_ = path; }
    void SetKnownHostsFile(const std::string& path) { knownHosts_ = path; }
    // True while a connection is made (from the worker's last word).
    bool IsConnected() const;

    bool Connect(const std::string& host, int port);
    bool Disconnect();
    bool ListDirectory(const std::string& remoteFolder);
    bool Download(const std::string& localPath, const std::string& remotePath);
    bool Upload(const std::string& localPath, const std::string& remoteFolder,
                bool numberIfTaken = false);
    bool MakeDirectory(const std::string& remotePath);
    bool DeleteFile(const std::string& remotePath);
    bool CheckUpload(const std::string& localPath, const std::string& remotePath);
    void SetStaleUploadPrefix(const std::string& prefix) { stalePrefix_ = prefix; }

    // Ends the worker: the running call finishes, nothing further runs.
    void Shutdown();

  private:
    struct Worker;
    std::string host_;
    std::string login_;
    std::string password_;
    int port_ = 22;
    std::string remotePath_ = "/";
    std::string knownHosts_;
    std::string stalePrefix_;
    std::unique_ptr<Worker> worker_;
};

// "host" or "host:port" split; the port is `defaultPort` when none is given
// or it is not a number from 1 to 65535.
void SplitHostPort(const std::string& text, int defaultPort, std::string& host, int& port);

}  // namespace platform
