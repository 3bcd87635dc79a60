#pragma once
// The EFT tests' setting: the settings fixture (log in the test's folder,
// registry store of its own), a fixed clock, and the SFTP server of
// tools/peers/sftp_server.py (rclone, or OpenSSH's sftp-server behind the
// peer that can cut sessions, on loopback; password login, a host key made
// at start) serving the test's "server" folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "QN_TEKRA/data/FieldCipher.h"
#include "QN_TEKRA/eft/SftpComponent.h"
#include "platform/os/clock.h"
#include "platform/os/registry.h"
#include "platform/window/headless.h"
#include "tests/settings/settings_fixture.h"
#include "tests/support/testsupport.h"

namespace efttest {

using namespace tekra;

constexpr const char kUser[] = "clinic";
constexpr const char kPassword[] = "s3cret-Pass";

// The server and its files; the known-hosts file the library reads (the
// default one under the test's XDG_CONFIG_HOME) is written by the test.
class SftpPeer {
  public:
    SftpPeer(const std::string& root, const std::string& work, const std::string& port = "",
             bool openssh = false)
        : work_(work) {
        std::vector<std::string> args{root, work, kUser, kPassword};
        if (!port.empty()) args.insert(args.end(), {"--port", port});
#ifdef TEKRA_SFTP_PEER
        if (openssh) args.insert(args.end(), {"--openssh", TEKRA_SFTP_PEER});
#endif
        // The server's keys are made once a test program: the peer makes
        // them only where its work folder has none.
        KeyCache& keys = Keys();
        const bool cached = !keys.folder.empty();
        if (cached) keys.CopyInto(work_);
        peer_ = std::make_unique<testsupport::PeerProcess>("sftp_server.py", args);
        if (peer_->Ready()) port_ = peer_->ReadyWords().at(0);
        if (!cached && peer_->Ready()) keys.Keep(work_);
    }
    bool Ready() const {
        return peer_ && peer_->Ready();
    }
    const std::string& Port() const {
        return port_;
    }
    std::string Host() const {
        return "127.0.0.1:" + port_;
    }
    // A known-hosts line of the server's key, or of a key that is not its.
    std::string KnownHostsLine(bool serverKey = true) const {
        std::string key =
            testsupport::ReadFileBytes(work_ + (serverKey ? "/hostkey.pub" : "/otherkey.pub"));
        return "[127.0.0.1]:" + port_ + " " + key;
    }
    std::string AccessLog() const {
        return testsupport::ReadFileBytes(work_ + "/sftp.log");
    }
    // OpenSSH server only: the next session that logs in is dropped at the
    // n-th request of a kind ("write", "remove", "rename" ...), before it
    // reaches the server or after it is carried out, its answer unsent;
    // with `channelOnly` only its SFTP channel is closed there.
    void CutAt(const std::string& request, int n, bool after, bool channelOnly = false) {
        CutSessions({CutLine(request, n, after, channelOnly)});
    }
    // One cut a session, in the order the sessions log in.
    static std::string CutLine(const std::string& request, int n, bool after,
                               bool channelOnly = false) {
        return request + " " + std::to_string(n) + (after ? " after" : " before") +
               (channelOnly ? " channel" : "");
    }
    void CutSessions(const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& line : lines) text += line + "\n";
        testsupport::WriteFileBytes(work_ + "/cut", text);
    }
    // OpenSSH server only: the next session that logs in holds its n-th
    // request of a kind (and all after it) until `Release`: the transfer
    // waits part way, `Paused` once it does.
    void HoldAt(const std::string& request, int n) {
        CutSessions({request + " " + std::to_string(n) + " hold"});
    }
    bool Paused() const {
        return std::filesystem::exists(work_ + "/paused");
    }
    void Release() {
        testsupport::WriteFileBytes(work_ + "/release", "");
    }
    // OpenSSH server only: the requests of a kind the server was sent.
    int Requests(const std::string& request) const {
        const std::string log = AccessLog();
        const std::string mark = "op " + request + " ";
        int count = 0;
        for (std::size_t at = 0; (at = log.find(mark, at)) != std::string::npos; ++at) ++count;
        return count;
    }
    void Stop() {
        peer_->Stop();
    }

  private:
    // The host key and the key that is not the server's, as the first
    // server of the program made them (its folder removed as the program
    // ends).
    struct KeyCache {
        static constexpr const char* kFiles[] = {"hostkey", "hostkey.pub", "otherkey",
                                                 "otherkey.pub"};
        std::string folder;
        ~KeyCache() {
            if (!folder.empty()) {
                std::error_code error;
                std::filesystem::remove_all(folder, error);
            }
        }
        void Keep(const std::string& work) {
            const std::string made = testsupport::MakeTestFolder();
            if (made.empty()) return;
            std::error_code error;
            for (const char* name : kFiles)
                if (!std::filesystem::copy_file(work + "/" + name, made + "/" + name, error)) {
                    std::filesystem::remove_all(made, error);
                    return;
                }
            folder = made;
        }
        // Into a work folder without keys of its own (a restarted server's
        // keeps its).
        void CopyInto(const std::string& work) const {
            std::error_code error;
            if (std::filesystem::exists(work + "/hostkey", error)) return;
            std::filesystem::create_directories(work, error);
            for (const char* name : kFiles)
                std::filesystem::copy_file(folder + "/" + name, work + "/" + name, error);
        }
    };
    static KeyCache& Keys() {
        static KeyCache keys;
        return keys;
    }

    std::string work_;
    std::string port_;
    std::unique_ptr<testsupport::PeerProcess> peer_;
};

class EftTest : public settingstest::SettingsTest {
  protected:
    void SetUp() override {
        SettingsTest::SetUp();
        // 28 February 2024, 09:15 local time: a leap year's February.
        clock_ = platform::FakeClock(platform::MakeLocalTime(2024, 2, 28, 9, 15, 0), 0);
        platform::SetClock(&clock_);
        std::filesystem::create_directories(PathOf("server"));
        std::filesystem::create_directories(PathOf("sftp"));
    }
    void TearDown() override {
        platform::Headless().SetGuardMs(platform::HeadlessBackend::kDefaultGuardMs);
        SettingsTest::TearDown();
    }

    void SetToday(int year, int month, int day, int hour = 9, int minute = 15) {
        clock_.Set(platform::MakeLocalTime(year, month, day, hour, minute, 0));
    }
    std::string KnownHostsPath() const { return PathOf("user/Calvora/Velmor/known_hosts"); }
    void WriteKnownHosts(const std::string& lines) {
        std::filesystem::create_directories(PathOf("user/Calvora/Velmor"));
        testsupport::WriteFileBytes(KnownHostsPath(), lines);
    }
    // Starts the server and trusts its key.
    void StartServer(bool openssh = false) {
        server_ = std::make_unique<SftpPeer>(PathOf("server"), PathOf("sftp"), "", openssh);
        ASSERT_TRUE(server_->Ready());
        WriteKnownHosts(server_->KnownHostsLine());
    }
    std::string ServerFile(const std::string& name) { return FileBytes("server/" + name); }
    bool OnServer(const std::string& name) {
        return std::filesystem::exists(PathOf("server/" + name));
    }
    std::vector<platform::RecordEntry> Entries(platform::RecordEntry::Kind kind) const {
        std::vector<platform::RecordEntry> found;
        for (const auto& entry : platform::Headless().Record())
            if (entry.kind == kind) found.push_back(entry);
        return found;
    }
    // Logins the server saw (rclone's access log names the user on each).
    int ServerLogins() const {
        const std::string log = server_->AccessLog();
        int count = 0;
        for (std::size_t at = 0; (at = log.find("login", at)) != std::string::npos; ++at) ++count;
        return count;
    }

    platform::FakeClock clock_;
    std::unique_ptr<SftpPeer> server_;
};

}  // namespace efttest
