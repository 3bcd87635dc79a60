// The refund vendor web client against the refund vendor service on loopback
// (a CA made at test time), with buffers of exactly the caller's sizes so
// that the address checker sees any write past them.
#include "Quillon/Quillon.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/devices/comports.h"
#include "platform/os/registry.h"
#include "tests/support/hostrun.h"
#include "tests/support/testsupport.h"

namespace {

using testsupport::RefundVendorPeer;

constexpr const char kPrefix[] = "Refund Vendor List GET failed Error Message: ";

struct Answer {
    int result = -1;
    std::string json, error, status;
};

class QuillonTest : public testsupport::RegistryTempDirTest {
  protected:
    void SetUp() override {
        RegistryTempDirTest::SetUp();
        peer_ = std::make_unique<RefundVendorPeer>(Dir());
        ASSERT_TRUE(peer_->Ready());
    }
    void TearDown() override {
        peer_.reset();
        RegistryTempDirTest::TearDown();
    }

    // One call with heap buffers of 300, 1000 and 200 bytes, each holding a
    // marker text beforehand.
    static Answer Get(const std::string& url) {
        std::vector<char> json(quillon::kJsonBufferSize), error(quillon::kErrorBufferSize),
            status(quillon::kStatusBufferSize);
        Mark(json, "json before");
        Mark(error, "error before");
        Mark(status, "status before");
        Answer answer;
        answer.result = GetRefundVendorList(url.c_str(), json.data(), error.data(), status.data());
        answer.json = json.data();
        answer.error = error.data();
        answer.status = status.data();
        return answer;
    }
    static void Mark(std::vector<char>& buffer, const std::string& text) {
        std::copy(text.begin(), text.end(), buffer.begin());
        buffer[text.size()] = '\0';
    }
    static bool StartsWith(const std::string& text, const std::string& start) {
        return text.compare(0, start.size(), start) == 0;
    }

    std::unique_ptr<RefundVendorPeer> peer_;
};

TEST_F(QuillonTest, AnswersOfStatus200AreFlattenedAndCutToTheBuffer) {
    struct Case {
        std::string path, json;
    } cases[] = {
        {RefundVendorPeer::kServicePath, "[Visa,Amex]"},
        {"/null", ""},
        // ["a\\b","c\"d"]: an escaped backslash stays single, an escaped quote goes.
        {"/escaped", "[a\\b,cd]"},
        // 5,004 bytes: 299 of them and the NUL.
        {"/long", "[" + std::string(298, 'V')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Answer answer = Get(peer_->Url(c.path));
        EXPECT_EQ(answer.result, 1);
        EXPECT_EQ(answer.status, "200");
        EXPECT_EQ(answer.json, c.json);
    }
    // Each was one plain GET of its path.
    auto lines = peer_->Transcript();
    ASSERT_EQ(lines.size(), std::size(cases));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_NE(lines[i].find("\"path\": \"" + cases[i].path + "\""), std::string::npos);
        EXPECT_NE(lines[i].find(R"("checks": {"get": true, "no_body": true})"), std::string::npos)
            << lines[i];
    }
}

TEST_F(QuillonTest, OtherAnswersAndFailuresGiveZeroAndLeaveTheJsonText) {
    const std::string service = RefundVendorPeer::kServicePath;
    struct Case {
        std::string url, status;
        std::string errorStart;  // "" : the error text is empty
        bool prefixed;           // the error text starts with the GET failure's prefix
        int requests;            // requests the service saw
    } cases[] = {
        {peer_->Url("/missing"), "404", "", false, 1},
        // Not followed: the service sees the one request only.
        {peer_->Url("/redirect"), "302", "", false, 1},
        {peer_->Url("/text"), "400", kPrefix + std::string("Incorrect Content-Type"), true, 1},
        {peer_->Url("/bad-json"), "400", "*", false, 1},
        {peer_->WrongNameUrl(service), "400", kPrefix, true, 0},
        {"http://127.0.0.1:1" + service, "400", kPrefix + std::string("only https"), true, 0},
        {"HTTP://127.0.0.1:1" + service, "400", kPrefix + std::string("only https"), true, 0},
        {"ftp://127.0.0.1:1" + service, "400", kPrefix + std::string("only https"), true, 0},
        {"", "400", kPrefix + std::string("only https"), true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const std::size_t before = peer_->Transcript().size();
        Answer answer = Get(c.url);
        EXPECT_EQ(answer.result, 0);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.json, "json before");
        if (c.errorStart.empty()) {
            EXPECT_EQ(answer.error, "");
        } else if (c.errorStart == "*") {
            EXPECT_FALSE(answer.error.empty());
        } else {
            EXPECT_TRUE(StartsWith(answer.error, c.errorStart)) << answer.error;
        }
        EXPECT_EQ(StartsWith(answer.error, kPrefix), c.prefixed) << answer.error;
        EXPECT_EQ(peer_->Transcript().size() - before, static_cast<std::size_t>(c.requests));
    }
}

TEST_F(QuillonTest, WithoutTheTestCaAsTrustStoreTheServiceIsRefused) {
    ASSERT_EQ(platform::RegDeleteValue(platform::HKEY_LOCAL_MACHINE, platform::kHttpsKey, "CAFile"),
              platform::RegStatus::Ok);
    Answer answer = Get(peer_->Url(RefundVendorPeer::kServicePath));
    EXPECT_EQ(answer.result, 0);
    EXPECT_EQ(answer.status, "400");
    EXPECT_TRUE(StartsWith(answer.error, kPrefix)) << answer.error;
    // A CA file that cannot be read trusts nobody.
    const std::string missing = PathOf("no-such-ca.pem");
    platform::RegSetValue(platform::HKEY_LOCAL_MACHINE, platform::kHttpsKey, "CAFile",
                          platform::REG_SZ, missing.c_str(), missing.size() + 1);
    answer = Get(peer_->Url(RefundVendorPeer::kServicePath));
    EXPECT_EQ(answer.status, "400");
    EXPECT_TRUE(peer_->Transcript().empty());
}

TEST_F(QuillonTest, AClosedPortIsAFailedGet) {
    const std::string url = peer_->Url(RefundVendorPeer::kServicePath);
    peer_.reset();
    Answer answer = Get(url);
    EXPECT_EQ(answer.result, 0);
    EXPECT_EQ(answer.status, "400");
    EXPECT_TRUE(StartsWith(answer.error, kPrefix)) << answer.error;
    EXPECT_GT(answer.error.size(), sizeof kPrefix - 1);
    EXPECT_EQ(answer.json, "json before");
}

TEST_F(QuillonTest, AnErrorTextLongerThanItsBufferIsCut) {
    // A URL that does not parse: its text is part of the failure's.
    Answer answer = Get("https://bad host/" + std::string(2000, 'x'));
    EXPECT_EQ(answer.result, 0);
    EXPECT_EQ(answer.status, "400");
    EXPECT_EQ(answer.error.size(), quillon::kErrorBufferSize - 1) << answer.error;
}

TEST_F(QuillonTest, ANullArgumentGivesZeroAndWritesNothing) {
    const std::string url = peer_->Url(RefundVendorPeer::kServicePath);
    for (int which = 0; which < 4; ++which) {
        SCOPED_TRACE(which);
        char json[300] = "json before", error[1000] = "error before", status[200] = "status before";
        EXPECT_EQ(
            GetRefundVendorList(which == 0 ? nullptr : url.c_str(), which == 1 ? nullptr : json,
                                which == 2 ? nullptr : error, which == 3 ? nullptr : status),
            0);
        EXPECT_STREQ(json, "json before");
        EXPECT_STREQ(error, "error before");
        EXPECT_STREQ(status, "status before");
    }
    EXPECT_TRUE(peer_->Transcript().empty());
}

// A body over the limit, announced or not, is refused with its text, and
// its reading stops there: the service cannot send the rest (64 MiB).
TEST_F(QuillonTest, ABodyOverTheLimitIsRefusedAndNoMoreOfItIsRead) {
    const std::string refused = kPrefix + std::string(
                                              "the answer is larger than 1048576 bytes "
                                              "and was refused");
    for (const std::string path : {"/huge", "/huge-unsized"}) {
        SCOPED_TRACE(path);
        const std::size_t before = peer_->Transcript().size();
        Answer answer = Get(peer_->Url(path));
        EXPECT_EQ(answer.result, 0);
        EXPECT_EQ(answer.status, "400");
        EXPECT_EQ(answer.error, refused);
        EXPECT_EQ(answer.json, "json before");
        // The service's line of what it sent, once the client stopped (a
        // real-time guard only).
        std::string sent;
        for (int i = 0; i < 600 && sent.empty(); ++i) {
            const auto lines = peer_->Transcript();
            for (std::size_t at = before; at < lines.size(); ++at)
                if (lines[at].find("\"sent\": ") != std::string::npos) sent = lines[at];
            if (sent.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_FALSE(sent.empty()) << "the service still sends";
        const long long bytes = std::atoll(sent.substr(sent.find("\"sent\": ") + 8).c_str());
        EXPECT_LT(bytes, 16LL << 20) << sent;
    }
}

// An old server that speaks TLS 1.1 at most is refused even where the
// OpenSSL configuration allows TLS 1.0 and weak ciphers (the driver is a
// new process, so it reads the configuration named for it).
class QuillonTlsTest : public testsupport::RegistryTempDirTest {};

TEST_F(QuillonTlsTest, ATls11ServerIsRefusedUnderAPermissiveOpenSslConfiguration) {
    const std::string conf = PathOf("permissive.cnf");
    testsupport::WriteFileBytes(conf,
                                "openssl_conf = default_conf\n[default_conf]\nssl_conf = ssl_sect\n"
                                "[ssl_sect]\nsystem_default = system_default_sect\n"
                                "[system_default_sect]\nMinProtocol = TLSv1\n"
                                "CipherString = DEFAULT@SECLEVEL=0\n");
    ::setenv("OPENSSL_CONF", conf.c_str(), 1);
    RefundVendorPeer old(Dir(), {"--max-tls", "1.1"});
    ASSERT_TRUE(old.Ready());
    auto scratch = testsupport::MakeHostScratch(Dir());
    const std::string url = old.Url(RefundVendorPeer::kServicePath);
    auto run = testsupport::RunHost(
        scratch, {"--library", TEKRA_QUILLON_LIBRARY, "GetRefundVendorList", url});
    ::unsetenv("OPENSSL_CONF");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("\"400\") = 0\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(kPrefix), std::string::npos) << run.out;
    EXPECT_TRUE(old.Transcript().empty()) << "no request went over TLS 1.1";
}

// The host driver fetches through libQuillon.so, loaded by itself or as the
// import of libQN_TEKRA.so, and unloads the library: the REST library's
// threads outlive the unload, and the run stays clean under the address
// checker. The driver guards its output buffers (one answer is cut to 299
// bytes).
TEST_F(QuillonTest, TheHostDriverFetchesAndUnloadsCleanly) {
    auto scratch = testsupport::MakeHostScratch(Dir());
    const std::string url = peer_->Url(RefundVendorPeer::kServicePath);
    const std::string longUrl = peer_->Url("/long");
    const std::string fetched = "GetRefundVendorList(\"" + url +
                                "\", \"[Visa,Amex]\", \"\", \"200\") = 1\n" +
                                "GetRefundVendorList(\"" + longUrl + "\", \"[" +
                                std::string(298, 'V') + "\", \"\", \"200\") = 1\n";
    auto alone = testsupport::RunHost(
        scratch, {"--library", TEKRA_QUILLON_LIBRARY, "--unload", "GetRefundVendorList", url, "--",
                  "GetRefundVendorList", longUrl});
    EXPECT_EQ(alone.exitCode, 0) << alone.err;
    EXPECT_EQ(alone.out, fetched);
    EXPECT_EQ(alone.err, "");
    auto imported = testsupport::RunHost(
        scratch, {"--unload", "GetRefundVendorList", url, "--", "GetRefundVendorList", longUrl});
    EXPECT_EQ(imported.exitCode, 0) << imported.err;
    EXPECT_EQ(imported.out, fetched);
    EXPECT_EQ(imported.err, "");
    EXPECT_EQ(peer_->Transcript().size(), 4u);
}

}  // namespace
