// The SFTP client over libssh: one worker thread a client, one call at a
// time, events queued and announced to the owner's window.
#include "platform/network/sftp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/network/netlibraries.h"
#include "platform/os/file.h"
#include "platform/os/paths.h"

namespace platform {

namespace {

// Bytes moved per read or write in downloads, uploads and checks.
constexpr std::size_t kChunk = 32768;

// "a/b/c.txt" gives "c.txt"; a path ending in '/' gives "".
std::string LastComponent(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ("up", "x") and ("up/", "x") both give "up/x"; ("", "x") gives "x".
std::string JoinRemote(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Highest suffix tried when numbering a taken name: name_2 up to name_99.
constexpr int kMaxUploadNumber = 99;

// A temporary upload file older than this (by the server's clock) was left
// by a cut session.
constexpr std::uint64_t kStaleUploadSeconds = 3600;

// 36 characters in groups of 8-4-4-4-12 hex digits, with dashes at 8, 13, 18 and 23; the case of
// the letters is not checked.
bool IsUuidText(const std::string& text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

// True for ".<name>.<uuid>.part" with <name> beginning with `prefix`: the
// temporary name an upload of this client gives its file.
bool IsOwnUploadPart(const std::string& entry, const std::string& prefix) {
    const std::string end = ".part";
    const std::size_t tail = 1 + 36 + end.size();  // ".<uuid>.part"
    // The strict "<=" demands that <name> be longer than `prefix`. Example with prefix "scan":
    // ".scan1.<uuid>.part" (48 characters) matches, while ".scan.<uuid>.part" (47 = 1 + 4 + 42)
    // does not.
    if (prefix.empty() || entry.size() <= 1 + prefix.size() + tail || entry[0] != '.' ||
        entry.compare(1, prefix.size(), prefix) != 0 ||
        entry.compare(entry.size() - end.size(), end.size(), end) != 0)
        return false;
    const std::size_t uuidAt = entry.size() - end.size() - 36;
    return entry[uuidAt - 1] == '.' && IsUuidText(entry.substr(uuidAt, 36));
}

bool IsLocalFolder(const std::string& path) {
    struct stat info {};
    // stat follows symbolic links, so a link to a folder counts as a folder.
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

// Inserts before the last dot: ("scan.pdf", 3) gives "scan_3.pdf" and ("a.tar.gz", 2) gives
// "a.tar_2.gz". With no dot, or with only a leading dot, the suffix goes at the end: (".conf", 2)
// gives ".conf_2".
std::string NumberedName(const std::string& name, int number) {
    const auto dot = name.rfind('.');
    const std::size_t stem = dot == std::string::npos || dot == 0 ? name.size() : dot;
    return name.substr(0, stem) + "_" + std::to_string(number) + name.substr(stem);
}

// "host:2222" gives "host" and 2222. "host:abc", "host:0" or "host:" keep the whole text as the
// host and the default port.
void SplitHostPort(const std::string& text, int defaultPort, std::string& host, int& port) {
    host = text;
    port = defaultPort;
    const auto colon = text.rfind(':');
    // A bare IPv6 address has several colons and no port.
    if (colon == std::string::npos || text.find(':') != colon) return;
    const std::string digits = text.substr(colon + 1);
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return;
    const int value = std::stoi(digits);
    if (value < 1 || value > 65535) return;
    host = text.substr(0, colon);
    port = value;
}

// Everything the owner and the worker thread share. `mutex` guards jobs, stopping, events, window,
// message and connected. libssh, session and sftp are used only by the worker thread, and by the
// destructor after the join.
struct SftpClient::Worker {
    std::mutex mutex;
    std::condition_variable wake;
    // The calls waiting to run, in order; each marks the worker busy from
    // the call until its events are posted, so that the headless user
    // leaves the waiting window alone. A call made from an event handler
    // may come before the worker has left the call that raised the event.
    struct Job {
        std::function<void()> run;
        std::unique_ptr<BusyWorker> busy;
    };
    std::deque<Job> jobs;
    bool stopping = false;
    std::deque<SftpEvent> events;
    HWND window = 0;
    unsigned message = 0;
    bool connected = false;
    std::thread thread;

    // Worker-side only. `libssh` is set by the first connection that could
    // load it, so every session and channel was made through it.
    const SshLibrary* libssh = nullptr;
    ssh_session session = nullptr;
    sftp_session sftp = nullptr;

    Worker() : thread([this] { Run(); }) {}
    // Drops the queued jobs and lets the running one finish; Close runs only after the join, when
    // the worker thread no longer uses the session.
    ~Worker() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
            jobs.clear();
        }
        wake.notify_all();
        thread.join();
        Close();
    }

    void Run() {
        for (;;) {
            Job next;
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [this] { return stopping || !jobs.empty(); });
                // If stopping is set while jobs remain, they still run; only an empty queue ends
                // the loop.
                if (jobs.empty()) return;  // stopping with nothing queued
                next = std::move(jobs.front());
                jobs.pop_front();
            }
            // Runs outside the lock, so the owner can queue calls, take events and ask IsConnected
            // meanwhile. `next`, with its busy marker, is destroyed at the end of the iteration,
            // after the job has raised its events.
            next.run();
        }
    }

    bool Queue(std::function<void()> call) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Once stopping is set, by Shutdown or the destructor, a call is refused and never
            // raises an event.
            if (stopping) return false;
            jobs.push_back({std::move(call), std::make_unique<BusyWorker>()});
        }
        wake.notify_all();
        return true;
    }

    void Raise(SftpEvent event) {
        HWND target = 0;
        unsigned id = 0;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // `connected` changes under the same lock that queues the event, so IsConnected agrees
            // with the events already queued: a Connected event sets it only when its error is 0.
            if (event.kind == SftpEvent::Kind::Connected) connected = event.error == 0;
            if (event.kind == SftpEvent::Kind::Disconnected) connected = false;
            events.push_back(std::move(event));
            target = window;
            id = message;
        }
        // One post per event, sent outside the lock; with no window set, events wait silently for
        // TakeEvent.
        if (target != 0) PostMessage(target, id);
    }
    void RaiseDone(int error, const std::string& text) {
        SftpEvent event;
        event.kind = SftpEvent::Kind::Done;
        event.error = error;
        event.text = text;
        Raise(std::move(event));
    }
    void RaiseProgress(std::int64_t position, std::int64_t total) {
        SftpEvent event;
        event.kind = SftpEvent::Kind::Progress;
        event.position = position;
        event.total = total;
        Raise(std::move(event));
    }

    // Frees the SFTP channel before the session it runs on, and disconnects only a session still
    // connected; session and sftp are only ever made through libssh, so libssh is set whenever
    // either is.
    void Close() {
        if (sftp != nullptr) libssh->sftp_free(sftp);
        sftp = nullptr;
        if (session != nullptr) {
            if (libssh->ssh_is_connected(session)) libssh->ssh_disconnect(session);
            libssh->ssh_free(session);
        }
        session = nullptr;
    }

    // True when the session or its SFTP channel is gone: no answer can come.
    bool ChannelLost() const {
        // Also true before any connection, when session is null.
        return session == nullptr || !libssh->ssh_is_connected(session) || sftp == nullptr ||
               sftp->channel == nullptr || !libssh->ssh_channel_is_open(sftp->channel) ||
               libssh->ssh_channel_is_eof(sftp->channel) != 0;
    }

    // The failure of an operation: a lost connection is torn down and told.
    // `uncertainPath` is the name a cut upload may have taken.
    void Failed(int error, const std::string& text, const std::string& lostText = std::string(),
                const std::string& uncertainPath = std::string()) {
        // A lost channel gives the owner two events: Done with kSftpErrorConnectionLost, carrying
        // uncertainPath, then Disconnected, which clears `connected`. Otherwise only Done with the
        // given error is raised.
        if (ChannelLost()) {
            Close();
            SftpEvent done;
            done.kind = SftpEvent::Kind::Done;
            done.error = kSftpErrorConnectionLost;
            done.text = lostText.empty() ? "The connection to the server was lost" : lostText;
            done.uncertainPath = uncertainPath;
            Raise(std::move(done));
            SftpEvent gone;
            gone.kind = SftpEvent::Kind::Disconnected;
            Raise(std::move(gone));
            return;
        }
        RaiseDone(error, text);
    }
    std::string RemoteError(const std::string& what) const {
        std::string text = what;
        if (sftp != nullptr)
            text += " (SFTP status " + std::to_string(libssh->sftp_get_error(sftp)) + ")";
        return text;
    }

    // The password arrives by value so that this copy can be wiped after authentication. Each
    // failure closes the half-made session and raises Connected with a nonzero error, which leaves
    // `connected` false; success raises Connected with error 0.
    void DoConnect(const std::string& host, int port, const std::string& login,
                   std::string password, const std::string& knownHosts) {
        SftpEvent result;
        result.kind = SftpEvent::Kind::Connected;
        auto fail = [&](int error, const std::string& text) {
            Close();
            result.error = error;
            result.text = text;
            Raise(std::move(result));
        };
        // A new connection first drops any earlier session.
        Close();
        const std::string hostText = host + ":" + std::to_string(port);
        std::string unloaded;
        libssh = Ssh(unloaded);
        if (libssh == nullptr)
            return fail(kSftpErrorConnect, "Cannot connect to " + hostText + ": " + unloaded);
        session = libssh->ssh_new();
        if (session == nullptr) return fail(kSftpErrorConnect, "No SSH session could be made");
        const int noLog = SSH_LOG_NOLOG;
        const int noConfig = 0;
        const long timeout = 30;
        const unsigned port16 = static_cast<unsigned>(port);
        // No logging, and no reading of SSH configuration files, so only the options set here
        // apply; the timeout is in seconds.
        libssh->ssh_options_set(session, SSH_OPTIONS_LOG_VERBOSITY, &noLog);
        libssh->ssh_options_set(session, SSH_OPTIONS_PROCESS_CONFIG, &noConfig);
        libssh->ssh_options_set(session, SSH_OPTIONS_HOST, host.c_str());
        libssh->ssh_options_set(session, SSH_OPTIONS_PORT, &port16);
        libssh->ssh_options_set(session, SSH_OPTIONS_USER, login.c_str());
        libssh->ssh_options_set(session, SSH_OPTIONS_TIMEOUT, &timeout);
        // Without a known-hosts file the connection is refused before any network contact.
        if (knownHosts.empty())
            return fail(kSftpErrorHostKey, "No known-hosts file is set; the host key of " +
                                               hostText + " cannot be checked");
        libssh->ssh_options_set(session, SSH_OPTIONS_KNOWNHOSTS, knownHosts.c_str());
        // The same file serves as the user and the global known-hosts file, so no system-wide file
        // is consulted.
        libssh->ssh_options_set(session, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, knownHosts.c_str());
        if (libssh->ssh_connect(session) != SSH_OK)
            return fail(kSftpErrorConnect,
                        "Cannot connect to " + hostText + ": " + libssh->ssh_get_error(session));
        const ssh_known_hosts_e known = libssh->ssh_session_is_known_server(session);
        // Every result other than OK refuses the login. The message shows the SHA-256 fingerprint
        // of the server's key, or "(no key)" when it cannot be read.
        if (known != SSH_KNOWN_HOSTS_OK) {
            std::string fingerprint = "(no key)";
            ssh_key key = nullptr;
            if (libssh->ssh_get_server_publickey(session, &key) == SSH_OK) {
                unsigned char* hash = nullptr;
                size_t length = 0;
                if (libssh->ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash,
                                                   &length) == 0) {
                    char* text =
                        libssh->ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
                    if (text != nullptr) fingerprint = text;
                    libssh->ssh_string_free_char(text);
                    libssh->ssh_clean_pubkey_hash(&hash);
                }
                libssh->ssh_key_free(key);
            }
            // CHANGED, and OTHER (a key of another type), are reported as changed; every other
            // result as not known.
            const char* why = known == SSH_KNOWN_HOSTS_CHANGED || known == SSH_KNOWN_HOSTS_OTHER
                                  ? "has CHANGED"
                                  : "is not known";
            return fail(kSftpErrorHostKey, "The host key of " + hostText + " " + why + " (" +
                                               fingerprint + "); add it to " + knownHosts +
                                               " once it is checked with the provider");
        }
        // The password is sent only after the host key passed, and it is wiped right after,
        // whatever the result.
        const int auth = libssh->ssh_userauth_password(session, nullptr, password.c_str());
        std::fill(password.begin(), password.end(), '\0');
        if (auth != SSH_AUTH_SUCCESS)
            return fail(kSftpErrorLogin,
                        "The server refused the login of " + login + " at " + hostText);
        sftp = libssh->sftp_new(session);
        // sftp_new may succeed while sftp_init fails; fail then frees both through Close.
        if (sftp == nullptr || libssh->sftp_init(sftp) != SSH_OK)
            return fail(kSftpErrorConnect, "The server at " + hostText + " offers no SFTP");
        Raise(std::move(result));
    }

    // Raises Done(0) and then Disconnected even when no session was open.
    void DoDisconnect() {
        Close();
        RaiseDone(0, "");
        SftpEvent gone;
        gone.kind = SftpEvent::Kind::Disconnected;
        Raise(std::move(gone));
    }

    bool NeedConnection() {
        // Checks only that an SFTP session exists; a connection dropped since then shows up as the
        // operation's own failure, through Failed.
        if (sftp != nullptr) return true;
        RaiseDone(kSftpErrorNotConnected, "Not connected");
        return false;
    }

    void DoList(const std::string& folder) {
        if (!NeedConnection()) return;
        sftp_dir dir = libssh->sftp_opendir(sftp, folder.c_str());
        if (dir == nullptr) return Failed(kSftpErrorRemote, RemoteError("Cannot list " + folder));
        std::string listing;
        // Each name is followed by CR LF, for example "a.txt\r\nb\r\n"; empty names, "." and ".."
        // are skipped.
        while (sftp_attributes entry = libssh->sftp_readdir(sftp, dir)) {
            const std::string name = entry->name != nullptr ? entry->name : "";
            libssh->sftp_attributes_free(entry);
            if (name.empty() || name == "." || name == "..") continue;
            listing += name + "\r\n";
        }
        // readdir returns null both at the end and on an error; dir_eof tells the two apart, so a
        // listing cut short fails instead of being reported partial.
        const bool whole = libssh->sftp_dir_eof(dir) != 0;
        libssh->sftp_closedir(dir);
        if (!whole) return Failed(kSftpErrorRemote, RemoteError("Cannot list " + folder));
        SftpEvent items;
        items.kind = SftpEvent::Kind::ListItems;
        items.text = std::move(listing);
        Raise(std::move(items));
        RaiseDone(0, "");
    }

    void DoDownload(std::string local, const std::string& remote) {
        if (!NeedConnection()) return;
        // When the local target is a folder, the file goes into it under the remote file's last
        // name.
        if (IsLocalFolder(local)) local = local + "/" + LastComponent(remote);
        sftp_attributes info = libssh->sftp_stat(sftp, remote.c_str());
        if (info == nullptr) return Failed(kSftpErrorRemote, RemoteError("Cannot read " + remote));
        const bool regular = info->type == SSH_FILEXFER_TYPE_REGULAR;
        const std::int64_t total = static_cast<std::int64_t>(info->size);
        libssh->sftp_attributes_free(info);
        // sftp_stat follows links, so a link to a regular file is downloaded; anything else ends
        // in a plain Done, because the connection is fine.
        if (!regular) return RaiseDone(kSftpErrorRemote, remote + " is not a file");
        const std::string tooLarge = remote + " is larger than " +
                                     std::to_string(kSftpDownloadLimit) +
                                     " bytes and was not downloaded";
        // Checked here from the stated size and again while reading, in case the file grows.
        if (total > kSftpDownloadLimit) return RaiseDone(kSftpErrorTooLarge, tooLarge);
        sftp_file file = libssh->sftp_open(sftp, remote.c_str(), O_RDONLY, 0);
        if (file == nullptr) return Failed(kSftpErrorRemote, RemoteError("Cannot read " + remote));
        // The data goes to a new, uniquely named part file beside the target, created with O_EXCL.
        // The part is then hard-linked to the final name: link fails with EEXIST rather than
        // replace an existing file. The part is unlinked in every case, so only the linked name
        // remains.
        const std::string part = local + "." + NewUuidText() + ".part";
        const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0660);
        if (fd < 0) {
            libssh->sftp_close(file);
            return RaiseDone(kSftpErrorLocal,
                             "Cannot write " + local + ": " + std::strerror(errno));
        }
        std::vector<char> buffer(kChunk);
        std::int64_t position = 0;
        bool ok = true;
        bool tooBig = false;
        std::string error;
        for (;;) {
            const ssize_t got = libssh->sftp_read(file, buffer.data(), buffer.size());
            if (got < 0) {
                ok = false;
                error = RemoteError("Cannot read " + remote);
                break;
            }
            if (got == 0) break;
            if (position + got > kSftpDownloadLimit) {
                ok = false;
                tooBig = true;
                break;
            }
            if (::write(fd, buffer.data(), static_cast<size_t>(got)) != got) {
                ok = false;
                error = "Cannot write " + local;
                break;
            }
            position += got;
            // Only intermediate positions are reported; the final (position, position) is raised
            // once the file has its name.
            if (position < total) RaiseProgress(position, total);
        }
        libssh->sftp_close(file);
        if (::close(fd) != 0) ok = false;
        // The whole file takes the name only when nothing holds it.
        if (ok && ::link(part.c_str(), local.c_str()) != 0) {
            ok = false;
            error = errno == EEXIST ? local + " is already there; it is left as it is"
                                    : "Cannot write " + local + ": " + std::strerror(errno);
        }
        ::unlink(part.c_str());
        // The size error wins over any other and goes through RaiseDone, so the connection is not
        // checked.
        if (tooBig) return RaiseDone(kSftpErrorTooLarge, tooLarge);
        // Through Failed, a local failure on a live connection becomes a plain Done with
        // kSftpErrorLocal.
        if (!ok) return Failed(kSftpErrorLocal, error);
        RaiseProgress(position, position);
        RaiseDone(0, "");
    }

    // Whether the remote name is taken (by any kind of entry): Absent only
    // on the server's own "no such file", Unknown when no clear answer came.
    enum class Taken { No, Yes, Unknown };
    Taken RemoteTaken(const std::string& remote) {
        sftp->errnum = SSH_FX_OK;  // an answer of an earlier call is no answer to this one
        // lstat does not follow links, so a link, even one whose target is gone, counts as taken.
        sftp_attributes info = libssh->sftp_lstat(sftp, remote.c_str());
        if (info != nullptr) {
            libssh->sftp_attributes_free(info);
            return Taken::Yes;
        }
        if (ChannelLost()) return Taken::Unknown;
        return libssh->sftp_get_error(sftp) == SSH_FX_NO_SUCH_FILE ? Taken::No : Taken::Unknown;
    }

    // The partial file of a failed upload goes while the session lives; a
    // cut session leaves it under its temporary name.
    void UploadFailed(const std::string& part, int error, const std::string& text) {
        // The unlink's result is not checked; the failure reported is the one passed in.
        if (!ChannelLost()) libssh->sftp_unlink(sftp, part.c_str());
        Failed(error, text);
    }

    // Removes the temporary files that cut uploads left in `folder` (see
    // the header), dated by the server at least kStaleUploadSeconds before
    // `part`, the new one. Failures are passed over: the upload goes on.
    void RemoveStaleParts(const std::string& folder, const std::string& part,
                          const std::string& prefix) {
        // The new part's server-set mtime serves as "now", so the client's clock plays no part.
        // Example: part dated 10000; a leftover dated 6400 is removed, one dated 6401 is kept. The
        // unlinks run after closedir.
        if (prefix.empty()) return;
        sftp_attributes own = libssh->sftp_lstat(sftp, part.c_str());
        if (own == nullptr) return;
        const std::uint64_t now = own->mtime;
        libssh->sftp_attributes_free(own);
        sftp_dir dir = libssh->sftp_opendir(sftp, folder.c_str());
        if (dir == nullptr) return;
        std::vector<std::string> stale;
        while (sftp_attributes entry = libssh->sftp_readdir(sftp, dir)) {
            const std::string name = entry->name != nullptr ? entry->name : "";
            if (entry->type == SSH_FILEXFER_TYPE_REGULAR && IsOwnUploadPart(name, prefix) &&
                entry->mtime + kStaleUploadSeconds <= now)
                stale.push_back(JoinRemote(folder, name));
            libssh->sftp_attributes_free(entry);
        }
        libssh->sftp_closedir(dir);
        for (const std::string& path : stale) libssh->sftp_unlink(sftp, path.c_str());
    }

    void DoUpload(const std::string& local, const std::string& folder, bool numberIfTaken,
                  const std::string& stalePrefix) {
        if (!NeedConnection()) return;
        const int fd = ::open(local.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return RaiseDone(kSftpErrorLocal, "Cannot read " + local);
        struct stat info {};
        ::fstat(fd, &info);
        const std::int64_t total = info.st_size;
        const std::string name = LastComponent(local);
        const std::string remote = JoinRemote(folder, name);
        // The upload is written to ".<name>.<uuid>.part" in the target folder, created with
        // O_EXCL, and renamed only once it is complete.
        const std::string part = JoinRemote(folder, "." + name + "." + NewUuidText() + ".part");
        sftp_file file = libssh->sftp_open(sftp, part.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0660);
        if (file == nullptr) {
            ::close(fd);
            return Failed(kSftpErrorRemote, RemoteError("Cannot write " + remote));
        }
        // Runs after the new part exists, because its mtime supplies the server's time.
        RemoveStaleParts(folder, part, stalePrefix);
        std::vector<char> buffer(kChunk);
        std::int64_t position = 0;
        bool ok = true;
        int error = kSftpErrorRemote;
        std::string text;
        for (;;) {
            const ssize_t got = ::read(fd, buffer.data(), buffer.size());
            if (got < 0) {
                ok = false;
                error = kSftpErrorLocal;
                text = "Cannot read " + local;
                break;
            }
            if (got == 0) break;
            if (libssh->sftp_write(file, buffer.data(), static_cast<size_t>(got)) != got) {
                ok = false;
                text = RemoteError("Cannot write " + remote);
                break;
            }
            position += got;
            if (position < total) RaiseProgress(position, total);
        }
        ::close(fd);
        // The close result is checked as well, since write errors may show only when the file is
        // closed.
        if (libssh->sftp_close(file) != SSH_NO_ERROR && ok) {
            ok = false;
            text = RemoteError("Cannot write " + remote);
        }
        if (!ok) return UploadFailed(part, error, text);
        // The whole file takes its name; a name that is taken stays with
        // what holds it.
        std::string chosen = remote;
        // Tries `remote`, then, when numberIfTaken, name_2 up to name_99. A rename is asked only
        // for a name just seen free. Example: "scan.pdf" taken and "scan_2.pdf" free gives
        // scan_2.pdf, reported in Done.path. With numberIfTaken false, a taken name fails at once
        // with kSftpErrorExists.
        for (int number = 2;; ++number) {
            Taken taken = RemoteTaken(chosen);
            if (taken == Taken::No) {
                if (libssh->sftp_rename(sftp, part.c_str(), chosen.c_str()) == 0) break;
                if (ChannelLost())
                    // The server may have named the file before the answer was lost.
                    return Failed(kSftpErrorRemote, RemoteError("Cannot name " + chosen),
                                  "The connection to the server was lost while the file was "
                                  "given the name " +
                                      chosen + "; it may be on the server under that name",
                                  chosen);
                // The rename was refused on a live connection. If the name has been taken since,
                // the loop moves to the next number; if it is still free, the refusal has another
                // cause and the upload fails.
                taken = RemoteTaken(chosen);
                if (taken == Taken::No)
                    return UploadFailed(part, kSftpErrorRemote,
                                        RemoteError("Cannot name " + chosen));
            }
            if (taken == Taken::Unknown)
                // A rename asked for here was answered with a refusal: the
                // file is not under `chosen` by this upload.
                return UploadFailed(part, kSftpErrorRemote,
                                    RemoteError("Cannot tell whether " + chosen + " is taken"));
            // `number` is the suffix for the next try: once name_99 is found taken, number is 100
            // and the upload fails.
            if (!numberIfTaken || number > kMaxUploadNumber)
                return UploadFailed(part, kSftpErrorExists, chosen + " is already on the server");
            chosen = JoinRemote(folder, NumberedName(name, number));
        }
        RaiseProgress(position, position);
        SftpEvent done;
        done.kind = SftpEvent::Kind::Done;
        // The chosen name goes back to the owner, since numbering may have changed it.
        done.path = chosen;
        Raise(std::move(done));
    }

    void DoMakeDirectory(const std::string& remote) {
        if (!NeedConnection()) return;
        std::string path = remote;
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        if (libssh->sftp_mkdir(sftp, path.c_str(), 0770) != 0)
            return Failed(kSftpErrorRemote, RemoteError("Cannot make the folder " + remote));
        RaiseDone(0, "");
    }

    // Compares the remote file with the local one, byte for byte.
    void DoCheck(const std::string& local, const std::string& remote) {
        if (!NeedConnection()) return;
        SftpEvent done;
        done.kind = SftpEvent::Kind::Done;
        std::string mine;
        std::string theirs;
        if (!ReadFileContents(local, mine))
            return RaiseDone(kSftpErrorLocal, "Cannot read " + local);
        sftp->errnum = SSH_FX_OK;
        sftp_attributes info = libssh->sftp_lstat(sftp, remote.c_str());
        if (info == nullptr) {
            if (ChannelLost()) return Failed(kSftpErrorConnectionLost, "");
            done.found = libssh->sftp_get_error(sftp) == SSH_FX_NO_SUCH_FILE ? RemoteFound::Absent
                                                                             : RemoteFound::Unknown;
            return Raise(std::move(done));
        }
        const bool sameSize = info->type == SSH_FILEXFER_TYPE_REGULAR &&
                              info->size == static_cast<std::uint64_t>(mine.size());
        libssh->sftp_attributes_free(info);
        if (!sameSize) {
            done.found = RemoteFound::Different;
            return Raise(std::move(done));
        }
        sftp_file file = libssh->sftp_open(sftp, remote.c_str(), O_RDONLY, 0);
        bool whole = file != nullptr;
        std::vector<char> buffer(kChunk);
        // Stops once the remote data exceeds the local size, so a file that grew after the lstat
        // is judged Different without reading it all.
        while (whole && theirs.size() <= mine.size()) {
            const ssize_t got = libssh->sftp_read(file, buffer.data(), buffer.size());
            if (got < 0) whole = false;
            if (got <= 0) break;
            theirs.append(buffer.data(), static_cast<std::size_t>(got));
        }
        if (file != nullptr) libssh->sftp_close(file);
        // On a lost channel Failed uses its own default text, so the empty text is never shown.
        if (!whole && ChannelLost()) return Failed(kSftpErrorConnectionLost, "");
        done.found = !whole ? RemoteFound::Unknown
                            : (theirs == mine ? RemoteFound::Same : RemoteFound::Different);
        Raise(std::move(done));
    }

    void DoDelete(const std::string& remote) {
        if (!NeedConnection()) return;
        if (libssh->sftp_unlink(sftp, remote.c_str()) != 0)
            return Failed(kSftpErrorRemote, RemoteError("Cannot delete " + remote));
        RaiseDone(0, "");
    }
};

SftpClient::SftpClient() : worker_(std::make_unique<Worker>()) {}

SftpClient::~SftpClient() {
    // Wipes a stored password that Connect never used; worker_ is destroyed after this body, which
    // joins the thread.
    std::fill(password_.begin(), password_.end(), '\0');
}

void SftpClient::SetEventWindow(HWND window, unsigned message) {
    // Both values are set under the worker's lock, so Raise always reads a matching pair.
    std::lock_guard<std::mutex> lock(worker_->mutex);
    worker_->window = window;
    worker_->message = message;
}

// One event per call, in the order raised.
std::optional<SftpEvent> SftpClient::TakeEvent() {
    std::lock_guard<std::mutex> lock(worker_->mutex);
    if (worker_->events.empty()) return std::nullopt;
    SftpEvent event = std::move(worker_->events.front());
    worker_->events.pop_front();
    return event;
}

bool SftpClient::IsConnected() const {
    std::lock_guard<std::mutex> lock(worker_->mutex);
    return worker_->connected;
}

bool SftpClient::Connect(const std::string& host, int port) {
    Worker* w = worker_.get();
    // Login, password and known-hosts file are copied when the call is made; the worker's copy is
    // wiped inside the job.
    const bool queued = w->Queue(
        [w, host, port, login = login_, password = password_, known = knownHosts_]() mutable {
            w->DoConnect(host, port, login, std::move(password), known);
            std::fill(password.begin(), password.end(), '\0');
        });
    // The stored password is wiped and cleared whether or not the job was queued, so a later
    // Connect needs it set again.
    std::fill(password_.begin(), password_.end(), '\0');
    password_.clear();
    return queued;
}

bool SftpClient::Disconnect() {
    Worker* w = worker_.get();
    return w->Queue([w] { w->DoDisconnect(); });
}

bool SftpClient::ListDirectory(const std::string& remoteFolder) {
    Worker* w = worker_.get();
    return w->Queue([w, remoteFolder] { w->DoList(remoteFolder); });
}

bool SftpClient::Download(const std::string& localPath, const std::string& remotePath) {
    Worker* w = worker_.get();
    return w->Queue([w, localPath, remotePath] { w->DoDownload(localPath, remotePath); });
}

bool SftpClient::Upload(const std::string& localPath, const std::string& remoteFolder,
                        bool numberIfTaken) {
    Worker* w = worker_.get();
    // The stale prefix is copied when the call is made; a later change does not affect uploads
    // already queued.
    return w->Queue([w, localPath, remoteFolder, numberIfTaken, prefix = stalePrefix_] {
        w->DoUpload(localPath, remoteFolder, numberIfTaken, prefix);
    });
}

bool SftpClient::CheckUpload(const std::string& localPath, const std::string& remotePath) {
    Worker* w = worker_.get();
    return w->Queue([w, localPath, remotePath] { w->DoCheck(localPath, remotePath); });
}

bool SftpClient::MakeDirectory(const std::string& remotePath) {
    Worker* w = worker_.get();
    return w->Queue([w, remotePath] { w->DoMakeDirectory(remotePath); });
}

bool SftpClient::DeleteFile(const std::string& remotePath) {
    Worker* w = worker_.get();
    return w->Queue([w, remotePath] { w->DoDelete(remotePath); });
}

void SftpClient::Shutdown() {
    // Refuses further calls and drops the queued ones; the running job finishes, and the thread
    // ends after it. The session stays open until the client is destroyed.
    std::lock_guard<std::mutex> lock(worker_->mutex);
    worker_->stopping = true;
    worker_->jobs.clear();
    worker_->wake.notify_all();
}

}  // namespace platform
