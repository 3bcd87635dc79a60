// The trust store and the TLS floor of HTTPS posts, against a real
// `openssl s_server` on loopback with CAs made at test time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/network/https.h"
#include "platform/os/registry.h"
#include "tests/support/testsupport.h"

namespace {

constexpr const char kHttpsKey[] = "Software\\Calvora\\TEKRA\\Https";

// Runs a program with standard input from /dev/null and its output dropped;
// its exit code (-1 when it did not exit).
int RunQuiet(const std::vector<std::string>& argv) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// `openssl s_server` on 127.0.0.1 at a free port, telling its handshake
// states; ended by its pid.
class TlsServer {
  public:
    explicit TlsServer(std::vector<std::string> arguments) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        std::vector<std::string> words{"openssl",     "s_server", "-accept",
                                       "127.0.0.1:0", "-www",     "-state"};
        words.insert(words.end(), arguments.begin(), arguments.end());
        pid_ = ::fork();
        if (pid_ == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(out[1], 1);
            ::dup2(out[1], 2);  // the handshake states
            std::vector<char*> args;
            for (auto& word : words) args.push_back(word.data());
            args.push_back(nullptr);
            ::execvp("openssl", args.data());
            ::_exit(127);
        }
        ::close(out[1]);
        std::string line;
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < guard) {
            pollfd item{out[0], POLLIN, 0};
            if (::poll(&item, 1, 100) <= 0) continue;
            char c;
            if (::read(out[0], &c, 1) != 1) break;
            if (c != '\n') {
                line += c;
                continue;
            }
            if (line.rfind("ACCEPT ", 0) == 0) {
                host_ = line.substr(7);
                break;
            }
            line.clear();
        }
        out_ = out[0];
    }
    ~TlsServer() { Stop(); }
    // Ends the server; true when a client finished a handshake with it
    // (the client accepted its certificate and protocol version).
    bool Stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        if (out_ >= 0) {
            char buffer[4096];
            ssize_t n;
            while ((n = ::read(out_, buffer, sizeof buffer)) > 0) said_.append(buffer, n);
            ::close(out_);
            out_ = -1;
        }
        return said_.find("SSL_accept:SSLv3/TLS read finished") != std::string::npos;
    }
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;
    // "127.0.0.1:<port>", empty when the server did not start.
    const std::string& Host() const { return host_; }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string host_;
    std::string said_;
};

class HttpsTrustTest : public testsupport::RegistryTempDirTest {
  protected:
    void SetUp() override {
        RegistryTempDirTest::SetUp();
        MakeCa("ca1");
        MakeCa("ca2");
        // The server's certificate for 127.0.0.1, issued by CA2.
        ASSERT_EQ(
            RunQuiet({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                      "-nodes", "-keyout", PathOf("server.key"), "-out", PathOf("server.csr"),
                      "-subj", "/CN=127.0.0.1"}),
            0);
        testsupport::WriteFileBytes(PathOf("server.ext"), "subjectAltName=IP:127.0.0.1\n");
        ASSERT_EQ(
            RunQuiet({"openssl", "x509", "-req", "-in", PathOf("server.csr"), "-CA",
                      PathOf("ca2.pem"), "-CAkey", PathOf("ca2.key"), "-CAcreateserial", "-out",
                      PathOf("server.pem"), "-days", "2", "-extfile", PathOf("server.ext")}),
            0);
        // A system-style CA folder that trusts CA2: hashed names, as
        // /etc/ssl/certs has them; OpenSSL's own default places point there too.
        std::filesystem::create_directory(PathOf("system-certs"));
        std::filesystem::copy_file(PathOf("ca2.pem"), PathOf("system-certs/ca2.pem"));
        ASSERT_EQ(RunQuiet({"openssl", "rehash", PathOf("system-certs")}), 0);
        platform::SetSystemCaFolderForTests(PathOf("system-certs"));
        ::setenv("SSL_CERT_DIR", PathOf("system-certs").c_str(), 1);
        ::setenv("SSL_CERT_FILE", PathOf("ca2.pem").c_str(), 1);
    }
    void TearDown() override {
        platform::SetSystemCaFolderForTests("");
        ::unsetenv("SSL_CERT_DIR");
        ::unsetenv("SSL_CERT_FILE");
        RegistryTempDirTest::TearDown();
    }
    void MakeCa(const std::string& name) {
        ASSERT_EQ(
            RunQuiet({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                      "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", PathOf(name + ".key"),
                      "-out", PathOf(name + ".pem"), "-days", "2", "-subj", "/CN=Test " + name}),
            0);
    }
    void SetCaFile(const std::string& path) {
        platform::RegCreateKey(platform::HKEY_LOCAL_MACHINE, kHttpsKey);
        platform::RegSetValue(platform::HKEY_LOCAL_MACHINE, kHttpsKey, "CAFile", platform::REG_SZ,
                              path.c_str(), path.size() + 1);
    }
    std::vector<std::string> ServerFiles() const {
        return {"-cert", PathOf("server.pem"), "-key", PathOf("server.key")};
    }
    // Posts to a new server with `extra` arguments. True when the TLS
    // handshake went through (`s_server -www` answers no post: the answer is
    // not waited for).
    bool HandshakeAccepted(const std::vector<std::string>& extra = {}) {
        auto arguments = ServerFiles();
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        TlsServer server(arguments);
        EXPECT_FALSE(server.Host().empty());
        platform::HttpsRequest request;
        request.host = server.Host();
        request.path = "/";
        request.agent = "test";
        request.body = "x=1";
        request.connectTimeoutMs = 120000;
        request.sendIdleMs = 120000;
        request.receiveIdleMs = 200;
        lastError_ = platform::HttpsPost(request).error;
        return server.Stop();
    }
    std::string lastError_;
};

TEST_F(HttpsTrustTest, TheCaFileIsTheOnlyTrustAnchorWhenSet) {
    // Without a CA file the system's folder decides: CA2 is trusted there.
    EXPECT_TRUE(HandshakeAccepted()) << lastError_;
    // A CA file naming CA1 leaves the system folder out: CA2's server is refused.
    SetCaFile(PathOf("ca1.pem"));
    EXPECT_FALSE(HandshakeAccepted());
    EXPECT_NE(lastError_.find("certificate"), std::string::npos) << lastError_;
    // The CA file naming CA2 is trusted.
    SetCaFile(PathOf("ca2.pem"));
    EXPECT_TRUE(HandshakeAccepted()) << lastError_;
}

// An OpenSSL configuration that lets every protocol version and weak cipher
// through, for the server, a control client and the process under test.
constexpr const char kPermissiveConf[] =
    "openssl_conf = default_conf\n"
    "[default_conf]\n"
    "ssl_conf = ssl_sect\n"
    "[ssl_sect]\n"
    "system_default = system_default_sect\n"
    "[system_default_sect]\n"
    "MinProtocol = None\n"
    "CipherString = DEFAULT:@SECLEVEL=0\n";

TEST_F(HttpsTrustTest, TlsBelowOneDotTwoIsRefusedWhateverTheOpenSslConfiguration) {
    testsupport::WriteFileBytes(PathOf("permissive.cnf"), kPermissiveConf);
    ::setenv("OPENSSL_CONF", PathOf("permissive.cnf").c_str(), 1);
    SetCaFile(PathOf("ca2.pem"));
    // A fresh process for each post, so OpenSSL starts under the
    // configuration.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const char* version : {"-tls1", "-tls1_1"}) {
        SCOPED_TRACE(version);
        {
            // The configuration does let the version through: a plain
            // client under it connects.
            auto arguments = ServerFiles();
            arguments.push_back(version);
            TlsServer server(arguments);
            ASSERT_FALSE(server.Host().empty());
            EXPECT_EQ(RunQuiet({"openssl", "s_client", version, "-connect", server.Host(),
                                "-CAfile", PathOf("ca2.pem"), "-verify_return_error"}),
                      0);
        }
        EXPECT_EXIT(std::exit(HandshakeAccepted({version}) ? 1 : 0), ::testing::ExitedWithCode(0),
                    "");
    }
    // TLS 1.2 under the same configuration goes through.
    EXPECT_EXIT(std::exit(HandshakeAccepted({"-tls1_2"}) ? 0 : 1), ::testing::ExitedWithCode(0),
                "");
    ::unsetenv("OPENSSL_CONF");
}

TEST_F(HttpsTrustTest, AKeyLogFileSetGetsNoSessionSecret) {
    SetCaFile(PathOf("ca2.pem"));
    const std::string keyLog = PathOf("keys.log");
    ::setenv("SSLKEYLOGFILE", keyLog.c_str(), 1);
    // A fresh process, so libcurl starts with the setting in place; it
    // looks at the file once the session is over.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        std::exit(HandshakeAccepted() && testsupport::ReadFileBytes(keyLog).empty() ? 0 : 1),
        ::testing::ExitedWithCode(0), "");
    ::unsetenv("SSLKEYLOGFILE");
}

}  // namespace
